#include "volumeCommand.h"

namespace tonvell {

std::optional<ProgramCall> volumeCommandFor(VolumeView view, const std::function<bool(const std::string&)>& installed) {
  const bool playback = view == VolumeView::Playback;
  if (installed("pavucontrol")) return ProgramCall{"pavucontrol", {playback ? "--tab=3" : "--tab=4"}};
  if (!installed("alsamixer")) return std::nullopt;
  // Debian's x-terminal-emulator points at the user's chosen terminal; xterm is the last resort.
  for (const char* terminal : {"x-terminal-emulator", "xterm"}) {
    if (installed(terminal))
      return ProgramCall{terminal, {"-e", "alsamixer", playback ? "--view=playback" : "--view=capture"}};
  }
  return std::nullopt;
}

}  // namespace tonvell
