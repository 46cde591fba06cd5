/*
 * Tracks the peak level of each channel, jumping to a louder |x| and otherwise decaying by a
 * per-sample factor, with the envelope carried from block to block.
 */
#include "unaDspLevelDetector.h"

#include <cmath>

void unaDspLevelDetector::setFormat(uint32_t samplesPerSec, uint32_t channels) {
  unaDspProcessor::setFormat(samplesPerSec, channels);
  envelope_.assign(channels, 0.0f);
}

bool unaDspLevelDetector::setParamFloat(uint32_t id, float value) {
  if (id == unadspp_releaseMs) {
    // Negated so that NaN is rejected as well.
    if (!(value >= 0)) return false;
    releaseMs_ = value;
    return true;
  }
  return unaDspProcessor::setParamFloat(id, value);
}

float unaDspLevelDetector::releaseCoefficient() const {
  // 10 ms at 22050 Hz is 220.5 samples, a factor of about 0.9955; below one sample 0 is returned,
  // which also avoids dividing by zero.
  const float samples = releaseMs_ * samplingRate_ / 1000.0f;
  return samples >= 1.0f ? std::exp(-1.0f / samples) : 0.0f;
}

void unaDspLevelDetector::run(uint32_t channel, const float* input, uint32_t frames, float* output) {
  const float release = releaseCoefficient();
  float env = envelope_[channel];
  for (uint32_t i = 0; i < frames; ++i) {
    const float x = std::fabs(input[i]);
    env = x > env ? x : env * release;
    output[i] = env;
  }
  envelope_[channel] = env;
}
