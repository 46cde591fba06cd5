// tonvell-loop: the pass-through of Tonvell without a desktop, for small boxes and scripts.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cardChoice.h"
#include "cardList.h"
#include "loopOptions.h"
#include "loopSession.h"
#include "loopStatus.h"
#include "tonvellVersion.h"
#include "unaMixerRoutines.h"

namespace {

using namespace tonvell;
using clock_type = std::chrono::steady_clock;

int usageError(const std::string& message) {
  std::fprintf(stderr, "tonvell-loop: %s\nTry 'tonvell-loop --help' for more information.\n", message.c_str());
  return kLoopExitUsage;
}

// Waits up to `ms` for SIGINT or SIGTERM (blocked in every thread); true when one came.
bool waitForStopSignal(const sigset_t& stopSignals, long ms) {
  // The wait is split into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
  // sigtimedwait returns the signal's number, or -1 on a timeout or an interruption, and both of
  // those count as no stop signal.
  timespec wait{ms / 1000, (ms % 1000) * 1000000L};
  return sigtimedwait(&stopSignals, nullptr, &wait) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  const LoopOptionsResult parsed = parseLoopOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return usageError(parsed.error);
  const LoopOptions& options = parsed.options;
  if (options.help) {
    std::fputs(loopUsage().c_str(), stdout);
    return kLoopExitOk;
  }
  if (options.version) {
    std::printf("tonvell-loop %s\n", TONVELL_VERSION);
    return kLoopExitOk;
  }

  // Blocked before any device thread starts, so every thread inherits the mask and the signals wait
  // for the main loop's sigtimedwait: the devices close in order, not in a signal handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const std::vector<std::string> cards = splitCardList(GetSoundCardList());
  if (options.listCards) {
    std::fputs(cardListText(cards).c_str(), stdout);
    return kLoopExitOk;
  }
  int32_t device = kDefaultCard;
  if (!options.device.empty()) {
    const auto found = parseDeviceArgument(cards, options.device);
    if (!found)
      return usageError("no sound card '" + printableArgument(options.device) + "' (see tonvell-loop --list)");
    device = *found;
  }
  if (options.input != LoopInput::unchanged) {
    const int32_t type = options.input == LoopInput::microphone ? 4099 /* microphone */ : 4098 /* line */;
    // The default device's mixer is the first card's, as in the tray program.
    if (!SetMixerSource(device < 0 ? 0 : device, type, 0, 0))
      std::fprintf(stderr, "tonvell-loop: the card has no %s input to select; recording from its current input\n",
                   options.input == LoopInput::microphone ? "microphone" : "line");
  }

  LoopSession session;
  const std::string error =
      session.open({device, options.latency, options.volumePercent, options.feedbackGuard, options.sampleRate});
  if (!error.empty()) {
    // The backend's reason may quote what the server or the card calls itself: escaped like the rest.
    std::fprintf(stderr, "tonvell-loop: %s\n", printableArgument(error).c_str());
    return kLoopExitDeviceFailed;
  }

  const bool showStatus =
      options.status == StatusLines::always || (options.status == StatusLines::automatic && isatty(STDOUT_FILENO));
  const auto started = clock_type::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(clock_type::now() - started).count(); };
  auto nextStatus = started + std::chrono::seconds(1);
  int exitCode = kLoopExitOk;
  bool toldFeedback = false;
  for (;;) {
    auto until = nextStatus;
    if (options.seconds > 0)
      until = std::min(until, started + std::chrono::duration_cast<clock_type::duration>(
                                            std::chrono::duration<double>(options.seconds)));
    const long ms = std::max<long>(
        1, long(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now()).count()));
    if (waitForStopSignal(stopSignals, ms)) break;
    if (const std::string lost = session.deviceLost(); !lost.empty()) {
      std::fprintf(stderr, "tonvell-loop: %s\n", printableArgument(lost).c_str());
      exitCode = kLoopExitDeviceFailed;
      break;
    }
    if (options.seconds > 0 && elapsed() >= options.seconds) break;
    if (!toldFeedback && session.stats().feedbackMuted) {
      std::fprintf(stderr,
                   "tonvell-loop: the input stayed at full scale for a second (feedback?): the monitor is muted; "
                   "start again to listen\n");
      toldFeedback = true;
    }
    if (clock_type::now() >= nextStatus) {
      if (showStatus) {
        std::printf("%s\n", statusLine(session.stats()).c_str());
        std::fflush(stdout);
      }
      nextStatus += std::chrono::seconds(1);
    }
  }
  const LoopStats last = session.stats();
  session.close();
  std::printf("%s\n", summaryLine(elapsed(), last).c_str());
  return exitCode;
}
