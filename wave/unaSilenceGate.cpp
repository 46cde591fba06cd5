/*
 * Each block enters through verdict(), which sends it to a volume comparison or to the two
 * detector chains. Both ways update isSilent_, and a changed result goes through report(), where
 * the handler may overrule the answer for that one block. The hang timer, the last reported state
 * and the cached detector outputs carry over from block to block without a lock, so verdict()
 * belongs to one thread at a time. reset() has to come first, because it sets the format of the
 * chains.
 */
#include "unaSilenceGate.h"

#include <chrono>

uint32_t unaSilenceGate::tickCount() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the count starts over after about 49.7 days. Only
  // differences between two counts are meaningful.
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

unaSilenceGate::unaSilenceGate() : levelChain_(dspRoot_.createChain()), noiseChain_(dspRoot_.createChain()) {
  levelChain_->addProcessor(unadspk_levelDetector);
  noiseDetector_ = noiseChain_->addProcessor(unadspk_noiseLevelDetector);
}

void unaSilenceGate::reset(uint32_t samplesPerSec, uint32_t bitsPerSample, uint32_t channels, bool haveFormat) {
  isSilent_.store(true);
  // Forces a report of the first verdict after an open, even when it equals the state reported
  // last.
  reportPending_ = true;
  timerRunning_ = false;
  if (haveFormat) {
    levelChain_->setFormat(samplesPerSec, bitsPerSample, channels);
    noiseChain_->setFormat(samplesPerSec, bitsPerSample, channels);
    noiseDetector_->setParamFloat(unadspp_samplingRate, float(samplesPerSec));
  }
  // The output pointers are looked up again once the first block in the new format has gone
  // through the chains.
  outputsFetched_ = false;
}

bool unaSilenceGate::verdict(unaMsAcmStreamDevice* sender, const void* data, uint32_t len, uint32_t channels,
                             bool calcVolume, uint32_t minVolumeLevel, const std::atomic<uint32_t>* volume) {
  const uint32_t m = mode.load();
  if (channels == 0 || (m != unasdm_VC && m != unasdm_DSP)) {
    isSilent_.store(false);
    return true;
  }
  // levelOut_ and noiseOut_ have maxChannels entries, so a higher count would index past their
  // end.
  if (channels > maxChannels) channels = maxChannels;
  if (m == unasdm_VC) return volumeComparison(sender, channels, calcVolume, minVolumeLevel, volume);
  return detectors(sender, data, len, channels);
}

bool unaSilenceGate::volumeComparison(unaMsAcmStreamDevice* sender, uint32_t channels, bool calcVolume,
                                      uint32_t minVolumeLevel, const std::atomic<uint32_t>* volume) {
  if (!calcVolume || minVolumeLevel == 0) {
    // Detection is off: the device is never silent; a handler told "silent" last hears it is over.
    timerRunning_ = false;
    isSilent_.store(false);
    if (lastReportedSilent_) {
      if (auto h = onThreshold.get()) {
        lastReportedSilent_ = false;
        bool passThrough = true;
        (*h)(sender, passThrough);
      }
    }
    return true;
  }
  // The clock is read once, so that the hang time test and a newly started timer use the same
  // instant.
  const uint32_t now = tick_.load()();
  // Within the hang time every block passes unexamined (unsigned difference: wrap-around is harmless).
  if (timerRunning_ && now - timerStart_ <= minActiveTime.load()) return true;

  bool quiet = true;
  for (uint32_t k = 0; k < channels && quiet; ++k)
    if (volume[k].load(std::memory_order_relaxed) >= minVolumeLevel) quiet = false;

  const bool silent = isSilent_.load();
  // One channel at or above the minimum is enough to end silence, and it does so without any
  // delay.
  if (silent && !quiet) {
    timerRunning_ = false;
    isSilent_.store(false);
  } else if (!silent && quiet) {
    // Silence needs two quiet readings. With minActiveTime 100, a quiet block at tick 1000 only
    // starts the timer, blocks up to tick 1100 pass unexamined, and a quiet block at tick 1101
    // turns the device silent.
    if (!timerRunning_) {
      timerRunning_ = true;
      timerStart_ = now;
    } else {
      timerRunning_ = false;
      isSilent_.store(true);
    }
  }
  return report(sender);
}

bool unaSilenceGate::detectors(unaMsAcmStreamDevice* sender, const void* data, uint32_t len, uint32_t channels) {
  levelChain_->process(data, len);
  noiseChain_->process(data, len);
  if (!outputsFetched_) {
    for (uint32_t k = 0; k < channels; ++k) {
      levelOut_[k] = levelChain_->output(k);
      noiseOut_[k] = noiseChain_->output(k);
    }
    outputsFetched_ = true;
  }
  bool silent = true;
  const uint32_t levelLen = levelOut_[0] ? levelOut_[0]->length : 0;
  const uint32_t noiseLen = noiseOut_[0] ? noiseOut_[0]->length : 0;
  if (levelLen == noiseLen) {
    for (uint32_t k = 0; k < channels; ++k) {
      float noise = 0;
      bool active = true;
      // A channel for which the detector has no noise value counts as active, so a missing
      // estimate lets the block pass.
      if (noiseDetector_->getFloatValue(k, noise)) {
        float peak = 0.0f;
        if (const unaDspOutput* out = levelOut_[k])
          for (uint32_t i = 0; i < out->length; ++i)
            if (out->samples[i] > peak) peak = out->samples[i];
        // The comparison is strict: a peak equal to the noise level is still quiet. With noise
        // 0.05, a peak of 0.05 stays silent and 0.06 opens the gate.
        active = peak > noise;
      }
      if (active) {
        silent = false;
        break;
      }
    }
  }
  isSilent_.store(silent);
  return report(sender);
}

bool unaSilenceGate::report(unaMsAcmStreamDevice* sender) {
  const bool silent = isSilent_.load();
  if (reportPending_ || silent != lastReportedSilent_) {
    if (auto h = onThreshold.get()) {
      // The state is noted before the call, so a handler that throws is not called again for the
      // same change. Without a handler nothing is noted, and one set later still hears of the
      // difference.
      reportPending_ = false;
      lastReportedSilent_ = silent;
      bool passThrough = !silent;
      (*h)(sender, passThrough);
      // The handler's choice holds for this block only. isSilent_ keeps the measured state, and
      // following blocks without a report go by that.
      return passThrough;
    }
  }
  return !silent;
}
