/*
 * Counts the frames of consecutive loud blocks and signals once when they reach the hold time. A
 * block whose peak is under the threshold sets the count back to zero. The count, the hold time
 * and the fired flag are atomics because other threads may change them while inspect() runs.
 */
#include "feedbackGuard.h"

#include <cmath>
#include <cstring>

namespace tonvell {

// -1 dBFS gives 32768 * 10^(-1/20), rounded to 29205. Zero channels count as one, which keeps the
// division in inspect() from dividing by zero.
FeedbackGuard::FeedbackGuard(uint32_t samplesPerSec, uint32_t channels)
    : threshold_(uint32_t(std::lround(32768.0 * std::pow(10.0, kThresholdDbfs / 20.0)))),
      holdFrames_(uint64_t(samplesPerSec) * kHoldMs / 1000),
      frameBytes_(2 * (channels == 0 ? 1 : channels)) {}

uint32_t FeedbackGuard::peak(const void* data, uint32_t len) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t highest = 0;
  for (uint32_t i = 0; i + 1 < len; i += 2) {
    int16_t s;
    std::memcpy(&s, bytes + i, 2);
    // Widened before negating, since 32768, the magnitude of -32768, does not fit 16 bits.
    const int32_t magnitude = s < 0 ? -int32_t(s) : int32_t(s);
    if (magnitude > highest) highest = magnitude;
  }
  return uint32_t(highest);
}

bool FeedbackGuard::inspect(const void* data, uint32_t len) {
  if (data == nullptr || len == 0 || fired_.load(std::memory_order_relaxed)) return false;
  if (peak(data, len) < threshold_) {
    loudFrames_.store(0, std::memory_order_relaxed);
    return false;
  }
  const uint64_t loud = loudFrames_.load(std::memory_order_relaxed) + len / frameBytes_;
  loudFrames_.store(loud, std::memory_order_relaxed);
  if (loud < holdFrames_.load(std::memory_order_relaxed)) return false;
  // exchange: a rearm() racing with this block cannot make the guard fire twice for one howl.
  return !fired_.exchange(true, std::memory_order_acq_rel);
}

void FeedbackGuard::rearm() {
  loudFrames_.store(0, std::memory_order_relaxed);
  fired_.store(false, std::memory_order_release);
}

}  // namespace tonvell
