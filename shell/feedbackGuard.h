// Watches what passes from the input to the output for the sign of acoustic feedback: a level held
// at or near full scale. A monitor that feeds back into its own microphone howls within moments and
// the howl drives the input into full scale; a second of it is enough to be sure and short enough
// to spare ears and speakers.
//
// The level is the block's peak, not its RMS: a howl is close to a sine, whose RMS stays at -3 dBFS
// even when it clips the converter, while its peaks sit at full scale.
#pragma once

#include <atomic>
#include <cstdint>

namespace tonvell {

class FeedbackGuard {
public:
  static constexpr double kThresholdDbfs = -1.0;
  static constexpr uint32_t kHoldMs = 1000;

  // The format of the blocks: 16-bit signed samples, interleaved.
  FeedbackGuard(uint32_t samplesPerSec, uint32_t channels);

  // Looks at one block that passes through (on the capture thread; no allocation, no lock). True for
  // the block at which the level has stayed above the threshold for the hold time: the caller mutes
  // the monitor and says so. After that it stays quiet until rearm().
  bool inspect(const void* data, uint32_t len);

  // Whether the guard has fired since it was last armed.
  bool fired() const { return fired_.load(std::memory_order_acquire); }
  // The rate of the blocks from the next one on (the devices were opened at another); any thread.
  void setSampleRate(uint32_t samplesPerSec) {
    holdFrames_.store(uint64_t(samplesPerSec) * kHoldMs / 1000, std::memory_order_relaxed);
  }
  // Arms the guard again (the user has unmuted); the hold time starts over. Any thread.
  void rearm();

  // The peak of a block of 16-bit samples, 0 .. 32768.
  static uint32_t peak(const void* data, uint32_t len);

private:
  const uint32_t threshold_;  // peak at -1 dBFS
  std::atomic<uint64_t> holdFrames_;
  const uint32_t frameBytes_;
  std::atomic<uint64_t> loudFrames_{0};  // frames in a row in blocks above the threshold
  std::atomic<bool> fired_{false};
};

}  // namespace tonvell
