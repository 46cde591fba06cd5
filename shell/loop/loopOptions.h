// The command line of tonvell-loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "soundQuality.h"

namespace tonvell {

// Which input the card's recording selector is switched to; unchanged leaves the mixer alone.
enum class LoopInput { unchanged, microphone, line };

// Whether status lines are printed: on a terminal only (automatic), always or never.
enum class StatusLines { automatic, always, never };

struct LoopOptions {
  std::string device;  // as given: a number, a card name or "default"; empty: the system default
  LoopInput input = LoopInput::unchanged;
  LatencyMode latency = LatencyMode::standard;
  uint32_t sampleRate = kDefaultSampleRate;  // 0: the device's own rate
  bool feedbackGuard = true;
  uint32_t volumePercent = 100;  // monitor volume, 0..100
  double seconds = 0;            // run time; 0: until stopped
  StatusLines status = StatusLines::automatic;
  bool listCards = false;
  bool help = false;
  bool version = false;
};

struct LoopOptionsResult {
  LoopOptions options;
  std::string error;  // empty when the command line is valid
};

// Parses the arguments after the program name.
LoopOptionsResult parseLoopOptions(const std::vector<std::string>& arguments);

// `text` safe to print on a terminal: control characters (C0, DEL and the C1 range in UTF-8, which
// terminals take as commands) and bytes that are no UTF-8 become C-style escapes ("\n", "\e",
// "\x7f", "\u009b"), and so does the backslash itself, so that what is shown reads back to what
// was given. Other characters stay as they are.
std::string printableArgument(const std::string& text);

// The text --help prints.
std::string loopUsage();

// Exit codes.
inline constexpr int kLoopExitOk = 0;
inline constexpr int kLoopExitDeviceFailed = 1;  // a device could not be opened or failed while running
inline constexpr int kLoopExitUsage = 2;         // bad command line or unknown device

}  // namespace tonvell
