// The volume control programs: pavucontrol on its output or input devices tab; without it,
// alsamixer in a terminal with its playback or capture view. Always an argument list, never a shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tonvell {

enum class VolumeView { Playback, Recording };

struct ProgramCall {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const ProgramCall&) const = default;
};

// `installed` tells whether a program of that name can be started; nullopt when no tool is there.
std::optional<ProgramCall> volumeCommandFor(VolumeView view, const std::function<bool(const std::string&)>& installed);

}  // namespace tonvell
