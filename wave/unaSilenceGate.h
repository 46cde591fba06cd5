// The silence gate of a stream device: decides per block whether it passes, by the measured channel
// levels (unasdm_VC) or by a level and a noise level detector (unasdm_DSP), and reports each change
// of its verdict through onThreshold.
#pragma once

#include <atomic>
#include <cstdint>

#include "unaDeviceCallback.h"
#include "unaDspLibRoot.h"

class unaMsAcmStreamDevice;

enum unaWaveInSDMehtods : uint32_t {
  unasdm_none = 0,  // every block passes
  unasdm_VC = 1,    // volume comparison with minVolumeLevel and a hang time of minActiveTime
  unasdm_DSP = 2,   // level against noise level, per block, no hang time
};

// sender: the device; passThrough: whether the block that caused the report passes (in and out).
using unaWaveInOnThresholdEvent = unaDeviceCallback<unaMsAcmStreamDevice*, bool&>;

class unaSilenceGate {
public:
  static constexpr uint32_t maxChannels = 256;

  unaSilenceGate();
  unaSilenceGate(const unaSilenceGate&) = delete;
  unaSilenceGate& operator=(const unaSilenceGate&) = delete;

  // Settings: written by any thread, taking effect at the next block.
  std::atomic<uint32_t> minActiveTime{100};
  std::atomic<uint32_t> mode{unasdm_none};
  unaWaveInOnThresholdEvent onThreshold;

  // At every open (before the worker runs): silent, a report pending, detectors set to the format.
  void reset(uint32_t samplesPerSec, uint32_t bitsPerSample, uint32_t channels, bool haveFormat);

  // The verdict for one block (worker thread). volume holds the levels just measured.
  bool verdict(unaMsAcmStreamDevice* sender, const void* data, uint32_t len, uint32_t channels, bool calcVolume,
               uint32_t minVolumeLevel, const std::atomic<uint32_t>* volume);

  bool isSilent() const { return isSilent_.load(std::memory_order_relaxed); }

  // Millisecond tick count, wrapping at 32 bits.
  static uint32_t tickCount();
  // The clock the hang time is measured with (tests give their own); tickCount by default.
  void setClock(uint32_t (*tick)()) { tick_.store(tick ? tick : &tickCount); }

private:
  bool volumeComparison(unaMsAcmStreamDevice* sender, uint32_t channels, bool calcVolume, uint32_t minVolumeLevel,
                        const std::atomic<uint32_t>* volume);
  bool detectors(unaMsAcmStreamDevice* sender, const void* data, uint32_t len, uint32_t channels);
  bool report(unaMsAcmStreamDevice* sender);

  std::atomic<uint32_t (*)()> tick_{&tickCount};
  std::atomic<bool> isSilent_{true};
  bool lastReportedSilent_ = false;
  bool reportPending_ = true;
  bool timerRunning_ = false;
  uint32_t timerStart_ = 0;

  unaDspLibRoot dspRoot_;
  unaDspChain* levelChain_;
  unaDspChain* noiseChain_;
  unaDspProcessor* noiseDetector_;
  bool outputsFetched_ = false;
  const unaDspOutput* levelOut_[maxChannels] = {};
  const unaDspOutput* noiseOut_[maxChannels] = {};
};
