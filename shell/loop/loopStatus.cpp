/*
 * Formats LoopStats figures and card names as text: numbers go through snprintf into fixed
 * buffers, which cuts a line rather than overrun, and the chunk and mute parts are appended when
 * they apply.
 */
#include "loopStatus.h"

#include <cstdio>

#include "loopOptions.h"

namespace tonvell {
namespace {

std::string levelText(double dbfs) {
  char text[32];
  // The smallest nonzero RMS, 1, is about -90.3 dBFS, so of the levels LoopSession computes just
  // silence, at -200, falls under this limit.
  if (dbfs <= -120.0)
    std::snprintf(text, sizeof text, " -inf");
  else
    std::snprintf(text, sizeof text, "%5.1f", dbfs);
  return text;
}

}  // namespace

// The chunk is rounded to whole microseconds, so 2.6667 ms is passed on as 2667; at 0 its part is
// left out.
std::string statusLine(const LoopStats& s) {
  char text[200];
  std::snprintf(text, sizeof text, "level %s dBFS  delay %3.0f ms  dropouts %llu  catch-ups %llu  repeats %llu",
                levelText(s.levelDbfs).c_str(), s.delayMs, static_cast<unsigned long long>(s.dropouts),
                static_cast<unsigned long long>(s.catchUps), static_cast<unsigned long long>(s.repeats));
  // The chunk as the devices opened it: in the lowest latency the server's period.
  const std::string chunk = s.chunkMs > 0 ? "  chunk " + chunkMsText(uint32_t(s.chunkMs * 1000 + 0.5)) + " ms" : "";
  return std::string(text) + chunk + (s.feedbackMuted ? "  MUTED (feedback)" : "");
}

std::string summaryLine(double seconds, const LoopStats& s) {
  char text[240];
  std::snprintf(text, sizeof text,
                "ran %.1f s; passed %.1f s of sound; dropouts %llu; catch-ups %llu; repeats %llu; last delay %.0f ms",
                seconds, s.passedSeconds, static_cast<unsigned long long>(s.dropouts),
                static_cast<unsigned long long>(s.catchUps), static_cast<unsigned long long>(s.repeats), s.delayMs);
  return text;
}

std::string cardListText(const std::vector<std::string>& cards) {
  std::string text = "-1: default (the system's default device)\n";
  for (size_t i = 0; i < cards.size(); ++i) text += std::to_string(i) + ": " + printableArgument(cards[i]) + "\n";
  return text;
}

}  // namespace tonvell
