#include "unaPlaybackCatchUp.h"

#include <algorithm>
#include <cstring>

#include "unaTimeMark.h"

void unaPlaybackCatchUp::reset(const unaPcmLayout& layout, uint32_t rate, uint32_t chunkBytes, uint32_t roomBytes,
                               const std::atomic<uint32_t>* targetBytes, uint32_t inputLimitBytes) {
  layout_ = layout;
  valid_ = layout.valid() && rate > 0 && chunkBytes >= 4 * layout.frameBytes();
  rate_ = rate;
  chunkBytes_ = chunkBytes;
  roomBytes_ = roomBytes;
  inputLimit_ = inputLimitBytes;
  target_ = targetBytes;
  relearn();
}

void unaPlaybackCatchUp::relearn() {
  aboveSince_ = belowSince_ = 0;
  raised_ = 0;
  recoveringSince_ = windowSince_ = 0;
  windowCount_ = 0;
  steady_ = 0;
  startedAt_ = 0;
  highSeconds_ = 0;
  trimmed_ = false;
}

void unaPlaybackCatchUp::restartedDry() {
  recoveringSince_ = readTimeMark() | 1;
  aboveSince_ = 0;
}

bool unaPlaybackCatchUp::noteSteady(uint64_t delayBytes, uint64_t now, uint64_t settle) {
  // The delay of the last quiet second (two settling times in bounds, nothing spliced): where a
  // stall's recovery aims. The learnt target is only a bound (never below the pre-fill, plus what a
  // server added for good); the flow itself may run below it, and after a stall it should run where
  // it ran before. Its median, not its lowest: a buffer whose input came late (the capture side
  // woke a few ms after its time) reads that much low, and a recovery aimed at such a reading
  // would cut the flow below where it ran.
  if (windowSince_ == 0) {
    windowSince_ = now;
    windowCount_ = 0;
  }
  if (windowCount_ < window_.size()) window_[windowCount_++] = uint32_t(std::min<uint64_t>(delayBytes, UINT32_MAX));
  if (msSinceMark64(windowSince_) < 2 * settle) return false;
  steady_ = windowMedian();
  windowSince_ = 0;
  return true;
}

uint64_t unaPlaybackCatchUp::slowTrim(uint64_t fits, uint64_t room) {
  // Compared with where the flow ran at first, not with the learnt target (its lowest reading): the
  // aim is the same latency at the end of a long run as at its start.
  if (startedAt_ == 0) {
    startedAt_ = steady_;
    return 0;
  }
  constexpr uint32_t kSeconds = 5;  // a step, not a wobble
  const uint32_t fb = layout_.frameBytes();
  const uint64_t fine = atLeastMs(chunkBytes_ / 8, 5);
  if (steady_ <= startedAt_ + fine) {
    highSeconds_ = 0;
    trimmed_ = false;
    return 0;
  }
  if (++highSeconds_ < kSeconds) return 0;
  highSeconds_ = 0;
  if (trimmed_) {
    // The trim did not take: the service holds the step itself, and cutting on would only throw
    // sound away. The flow runs here now.
    startedAt_ = steady_;
    trimmed_ = false;
    return 0;
  }
  const uint64_t excess = std::min({(steady_ - startedAt_) / fb * fb, fits, room});
  trimmed_ = excess > 0;
  return excess;
}

uint64_t unaPlaybackCatchUp::windowMedian() {
  const auto mid = window_.begin() + windowCount_ / 2;
  std::nth_element(window_.begin(), mid, window_.begin() + windowCount_);
  return *mid;
}

uint32_t unaPlaybackCatchUp::fadeFrames() const {
  const uint32_t quarter = chunkBytes_ / layout_.frameBytes() / 4;
  return std::clamp<uint32_t>(framesOfMs(fadeMs.load()), 1, std::max<uint32_t>(quarter, 1));
}

unaCatchUpStep unaPlaybackCatchUp::decide(uint64_t delayBytes, uint32_t inputBytes) {
  const uint32_t learnt = target_ ? target_->load() : 0;
  if (!valid_ || !enabled.load() || learnt == 0) return {};
  const uint64_t target = uint64_t(learnt) + raised_;
  const uint32_t fb = layout_.frameBytes();
  const uint64_t settle = settleMs.load();
  const uint64_t upper = target + atLeastMs(chunkBytes_, 20);
  // Below by more than half a chunk, and by no more than a chunk, is drift (see below). No floor of
  // 10 ms: with 10 ms chunks that would leave no room between the two, and a playback clock running
  // ahead would take the delay down until the service ran dry. Chunks under 20 ms: a quarter chunk,
  // at least 2 ms. A 10 ms flow at its pre-fill leaves a sound server about 5 ms before the next
  // chunk is due, and a sink that runs ahead (500 ppm beside other clients at 10 ms) holds the flow
  // at the lower margin: 5 ms below left nothing to spare (an underrun a minute).
  const uint64_t twentyMs = atLeastMs(0, 20);
  const uint64_t lowerMargin = chunkBytes_ < twentyMs ? atLeastMs(chunkBytes_ / 4, 2) : atLeastMs(chunkBytes_ / 2, 5);
  const uint64_t lower = target - std::min<uint64_t>(target, lowerMargin);
  const uint64_t now = readTimeMark() | 1;  // never 0, which means "within bounds"
  const uint32_t fadeBytes = fadeFrames() * fb;
  const uint64_t fits = inputBytes > fadeBytes + fb ? (inputBytes - fadeBytes - fb) / fb * fb : 0;
  const uint64_t room = (roomBytes_ > chunkBytes_ ? roomBytes_ - chunkBytes_ : 0) / fb * fb;
  if (recoveringSince_ != 0 && msSinceMark64(recoveringSince_) > 4 * settle) recoveringSince_ = 0;
  // Where the flow ran before a stall, if known; above the target too, up to where the flow ran at
  // its start: a flow that runs a chunk above the target inside the margin would come back below
  // where it had run if aimed at the target. Never above where it started: stalls that come one
  // after another each leave their step in the flow, and aimed at the last one the recoveries would
  // climb with them.
  const uint64_t ceiling = std::max<uint64_t>(target, startedAt_);
  const uint64_t before = steady_ != 0 ? std::min(steady_, ceiling) : target;
  // Only a quiet stretch (in bounds, not recovering) tells where the flow runs.
  const bool quiet = recoveringSince_ == 0 && delayBytes >= lower && delayBytes <= upper;
  if (!quiet) {
    windowSince_ = 0;
    highSeconds_ = 0;
  }

  if (recoveringSince_ != 0 && delayBytes <= upper) {
    // For a few settling times after a stall (or a start after running dry) the delay is brought
    // back to where it ran before, not just within the margin: the late buffers a service restarts
    // with would otherwise keep it up to a chunk higher for good. One splice per settling time,
    // since the delay a splice leaves shows only by the next buffers. Within a quarter chunk (at
    // least 3 ms) is where it ran: with 10 ms chunks a floor of 10 ms would let a restart leave the
    // flow a whole chunk higher until the slow trim, while the delay at each decision varies by
    // less than a millisecond.
    if (delayBytes <= before + atLeastMs(chunkBytes_ / 4, 3)) {
      aboveSince_ = 0;
      return {};
    }
    if (aboveSince_ == 0) aboveSince_ = now;
    if (msSinceMark64(aboveSince_) < settle) return {};
    aboveSince_ = 0;
    const uint64_t excess = std::min({(delayBytes - before) / fb * fb, fits, room});
    return excess > 0 ? unaCatchUpStep{uint32_t(excess), 0} : unaCatchUpStep{};
  }

  if (delayBytes > upper) {
    belowSince_ = 0;
    if (aboveSince_ == 0) aboveSince_ = now;
    // Once settled, every buffer cuts while the delay stays above: a backlog that did not fit in the
    // input at once is gone within the next chunks. A backlog far beyond any jitter (two chunks, at
    // least 60 ms, past the margin, or an input at most a chunk short of its limit) is the late sound
    // of a stall - the process or the machine stopped and the sound of that time arrived at once - and
    // is cut at once: waiting the settling time would only play it late, and a stall has made its
    // dropout already. (The input's limit bounds what a stall can bring: the first look after a
    // stall may find the input nearly full yet the delay short of the first bound, which 10 ms
    // chunks never reach.)
    const bool inputFull = inputLimit_ > 0 && uint64_t(inputBytes) + chunkBytes_ >= inputLimit_;
    const bool afterStall = inputFull || delayBytes > upper + atLeastMs(2 * uint64_t(chunkBytes_), 60);
    if (!afterStall && msSinceMark64(aboveSince_) < settle) return {};
    if (msSinceMark64(aboveSince_) > 3 * settle) {
      // Cutting for this long has not brought the delay down: the excess is not in the input but in
      // the service, whose own delay has grown (a sound server raises its latency after underruns).
      // Cutting on would only throw sound away; the delay it insists on becomes the target.
      raised_ = delayBytes - learnt;
      startedAt_ = 0;  // the flow starts anew at the raised delay
      aboveSince_ = 0;
      return {};
    }
    uint64_t excess = (delayBytes - (afterStall ? before : target)) / fb * fb;
    excess = std::min({excess, fits, room});
    if (excess == 0) return {};
    if (afterStall) recoveringSince_ = now;
    return unaCatchUpStep{uint32_t(excess), 0};
  }
  aboveSince_ = 0;
  // A deficit of more than a chunk is no clock drift but a gap in the input (capture paused or
  // closed): stretching would only smear it. The device runs dry and starts again with the pre-fill.
  if (delayBytes < lower && delayBytes + chunkBytes_ >= target) {
    if (belowSince_ == 0) belowSince_ = now;
    if (msSinceMark64(belowSince_) < settle || inputBytes < chunkBytes_) return {};
    const uint64_t most = std::min<uint64_t>(framesOfMs(repeatMs.load()), chunkBytes_ / fb / 4) * fb;
    const uint64_t deficit = (target - delayBytes) / fb * fb;
    const uint64_t amount = std::min(most, deficit);
    return amount > 0 ? unaCatchUpStep{0, uint32_t(amount)} : unaCatchUpStep{};
  }
  belowSince_ = 0;
  if (!quiet || !noteSteady(delayBytes, now, settle)) return {};
  const uint64_t trim = slowTrim(fits, room);
  return trim > 0 ? unaCatchUpStep{uint32_t(trim), 0} : unaCatchUpStep{};
}

uint32_t unaPlaybackCatchUp::copyAsIs(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes) const {
  const uint32_t n = std::min(inBytes, outBytes);
  if (n > 0) std::memcpy(out, in, n);
  return n;
}

uint32_t unaPlaybackCatchUp::cut(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                                 uint32_t cutBytes) const {
  if (!valid_) return copyAsIs(in, inBytes, out, outBytes);
  const uint32_t fb = layout_.frameBytes();
  const uint32_t inFrames = inBytes / fb, fade = fadeFrames();
  if (inFrames <= fade) return copyAsIs(in, inBytes, out, outBytes);
  const uint32_t cut = std::min(cutBytes / fb, inFrames - fade);
  if (cut == 0 || inFrames - cut > outBytes / fb) return copyAsIs(in, inBytes, out, outBytes);
  const uint32_t k = quietestSpliceFrame(in, inFrames, layout_, 0, inFrames - cut - fade, fade, int64_t(cut));
  return spliceCut(in, inFrames, out, outBytes / fb, layout_, k, cut, fade) * fb;
}

uint32_t unaPlaybackCatchUp::repeat(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                                    uint32_t repeatBytes) const {
  if (!valid_) return copyAsIs(in, inBytes, out, outBytes);
  const uint32_t fb = layout_.frameBytes();
  const uint32_t inFrames = inBytes / fb, fade = fadeFrames(), again = repeatBytes / fb;
  if (again == 0 || again + fade > inFrames || inFrames + again > outBytes / fb)
    return copyAsIs(in, inBytes, out, outBytes);
  const uint32_t k = quietestSpliceFrame(in, inFrames, layout_, again, inFrames - fade, fade, -int64_t(again));
  return spliceRepeat(in, inFrames, out, outBytes / fb, layout_, k, again, fade) * fb;
}
