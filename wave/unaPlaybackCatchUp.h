// The playback catch-up rule: keeps the delay from capture to loudspeaker at its target after a
// stall, and keeps the device from running dry when the playback clock is the faster one.
//
// The target is the pre-fill (2 chunks; a chunk and the service's margin where the service needs
// less than a chunk beyond the chunk) plus the service's own delay at start, as the device learns it
// over the first second of playing (the lowest delay seen then). When the delay stays above it by
// more than a margin (one chunk, at least 20 ms) for the settling time, the oldest excess waiting in
// the input is cut out in one splice (at once, without settling, when it is two chunks or more
// beyond the margin, or the input is at most a chunk short of its limit: the late sound of a stall);
// when it stays below it by more than half a chunk (at least 5 ms; a quarter chunk, at least 2 ms,
// for chunks under 20 ms) but less than a whole one - the
// slow slide of two clocks apart, not a gap in the input - a few ms are played twice. Both splices
// are joined with a short linear crossfade, placed where the signal is quietest. Inside the margins
// nothing is touched: every sample arrives unchanged. When three settling times of cutting have not
// brought the delay down, the excess is in the service, not in the input, and that delay becomes the
// target. After a stall's cut, or after the device ran dry and started again (see restartedDry), the
// delay is brought back to where the flow ran before (the median of the last quiet second) for a
// while. A step inside the margin (a sound server that started again after running dry may hold
// 20 ms more than before, for good) is trimmed too, only slowly: when five quiet seconds in a row
// ran more than an eighth of a chunk (at least 5 ms) above where the flow ran in its first quiet second,
// the difference is cut, once; if the next five seconds still run that high, the service holds it
// and that is where the flow runs now. The device's queue limits stay the hard bound; this works
// below them.
//
// Used by the playback worker only (decide, cut, repeat); the settings may be changed while closed.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "unaPcmSplice.h"

struct unaCatchUpStep {
  uint32_t cutBytes = 0;     // drop this many bytes of the oldest input
  uint32_t repeatBytes = 0;  // play this many bytes twice
};

class unaPlaybackCatchUp {
public:
  std::atomic<bool> enabled{true};
  std::atomic<uint32_t> settleMs{500};  // how long the delay must stay out of bounds
  std::atomic<uint32_t> fadeMs{5};      // crossfade at a splice (at most a quarter chunk)
  std::atomic<uint32_t> repeatMs{5};    // most played twice in one splice (at most a quarter chunk)
  // The longest a start waits for the service to begin playing before queueing beyond the pre-fill
  // (the playback device's start hold); 0: four chunks, at least 100 ms.
  std::atomic<uint32_t> startHoldMs{0};

  // A new stream: its layout, rate, chunk size, the most one splice may hold (scratch room), where
  // the device keeps the target (0 while unknown) and the input's limit (0: none).
  void reset(const unaPcmLayout& layout, uint32_t rate, uint32_t chunkBytes, uint32_t roomBytes,
             const std::atomic<uint32_t>* targetBytes, uint32_t inputLimitBytes = 0);

  // The device started again after running dry. The late chunks of a stall tend to arrive in a burst
  // just after such a start, and a whole chunk more than the target would sit within the usual
  // margin for good; for a few settling times the delay is brought back to where the flow ran
  // before (within a quarter chunk, at least 3 ms), as after a stall's cut.
  void restartedDry();
  // The device learns its target afresh (the service ran dry at a floor it no longer keeps): where
  // the flow ran before tells nothing about where it runs now.
  void relearn();

  // What to do with the next buffer, given the delay now and the input waiting.
  unaCatchUpStep decide(uint64_t delayBytes, uint32_t inputBytes);

  // Writes in[0, inBytes) less cutBytes into out (at most outBytes): the cut joined by a crossfade
  // at the quietest place. Bytes written.
  uint32_t cut(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes, uint32_t cutBytes) const;
  // Writes in[0, inBytes) with repeatBytes played twice into out (at most outBytes). Bytes written.
  uint32_t repeat(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes, uint32_t repeatBytes) const;

private:
  uint32_t framesOfMs(uint32_t ms) const { return uint32_t(uint64_t(rate_) * ms / 1000); }
  // bytes, but never less than ms worth (short chunks would make a margin too fine for jitter).
  uint64_t atLeastMs(uint64_t bytes, uint32_t ms) const {
    return std::max<uint64_t>(bytes, uint64_t(framesOfMs(ms)) * layout_.frameBytes());
  }
  uint32_t fadeFrames() const;
  // Copies what fits when a splice cannot be made.
  uint32_t copyAsIs(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes) const;
  // Takes the delay of a quiet buffer; true when a quiet second has just been measured (steady_).
  bool noteSteady(uint64_t delayBytes, uint64_t now, uint64_t settle);
  uint64_t windowMedian();
  // After a quiet second: the cut that trims a lasting step inside the margin, or 0.
  uint64_t slowTrim(uint64_t fits, uint64_t room);

  unaPcmLayout layout_;
  bool valid_ = false;
  uint32_t rate_ = 0, chunkBytes_ = 0, roomBytes_ = 0, inputLimit_ = 0;
  const std::atomic<uint32_t>* target_ = nullptr;
  uint64_t aboveSince_ = 0, belowSince_ = 0;  // time marks; 0 while within bounds
  uint64_t recoveringSince_ = 0;              // time mark of the last stall cut or dry start; 0 none
  uint64_t windowSince_ = 0;                  // the quiet stretch being watched; 0 none
  // Its delays, one per buffer (a second at 100 buffers a second fits; beyond that the first ones tell).
  std::array<uint32_t, 128> window_{};
  uint32_t windowCount_ = 0;
  uint64_t steady_ = 0;       // the median delay of the last quiet stretch; 0 unknown
  uint64_t raised_ = 0;       // added to the target when the service's own delay has grown for good
  uint64_t startedAt_ = 0;    // the median delay of the first quiet second; 0 unknown
  uint32_t highSeconds_ = 0;  // quiet seconds in a row above it by more than the fine margin
  bool trimmed_ = false;      // the last of them ended in a trim, not yet shown to have worked
};
