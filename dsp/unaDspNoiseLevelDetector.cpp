/*
 * Estimates the background noise of each channel by following a smoothed envelope of |x|: the
 * estimate drops at once to a lower envelope but climbs slowly towards a higher one, so short loud
 * passages barely lift it. State carries over between blocks and is cleared by setFormat().
 * getFloatValue() turns the estimate into a threshold once a channel has seen samples.
 */
#include "unaDspNoiseLevelDetector.h"

#include <algorithm>
#include <cmath>

namespace {
// The envelope the floor follows: a 20 ms release keeps the floor from dropping into the gaps
// between the cycles of a low tone.
constexpr float envelopeReleaseMs = 20.0f;

float coefficient(float ms, float samplingRate) {
  const float samples = ms * samplingRate / 1000.0f;
  return samples >= 1.0f ? std::exp(-1.0f / samples) : 0.0f;
}
}  // namespace

void unaDspNoiseLevelDetector::setFormat(uint32_t samplesPerSec, uint32_t channels) {
  unaDspProcessor::setFormat(samplesPerSec, channels);
  envelope_.assign(channels, 0.0f);
  noise_.assign(channels, 0.0f);
  primed_.assign(channels, false);
}

bool unaDspNoiseLevelDetector::setParamFloat(uint32_t id, float value) {
  switch (id) {
    case unadspp_riseMs:
      if (!(value > 0)) return false;
      riseMs_ = value;
      return true;
    case unadspp_marginRatio:
      if (!(value >= 1)) return false;
      marginRatio_ = value;
      return true;
    case unadspp_floorLevel:
      if (!(value >= 0)) return false;
      floorLevel_ = value;
      return true;
    default:
      return unaDspProcessor::setParamFloat(id, value);
  }
}

bool unaDspNoiseLevelDetector::getFloatValue(uint32_t channel, float& value) const {
  if (channel >= noise_.size() || !primed_[channel]) return false;
  // With a ratio of 2 and a floor of 0.01, noise of 0.02 gives 0.04, while noise of 0.001 gives
  // the floor, 0.01.
  value = std::max(noise_[channel] * marginRatio_, floorLevel_);
  return true;
}

void unaDspNoiseLevelDetector::run(uint32_t channel, const float* input, uint32_t frames, float* output) {
  const float envRelease = coefficient(envelopeReleaseMs, samplingRate_);
  // The fraction of the gap closed per sample; a rise time shorter than one sample gives 1, so the
  // estimate equals the envelope.
  const float rise = 1.0f - coefficient(riseMs_, samplingRate_);
  float env = envelope_[channel];
  float noise = noise_[channel];
  // An empty block leaves the channel unprimed, as it has no input[0] to start from.
  if (!primed_[channel] && frames > 0) {
    // Start from the first block's quietest envelope rather than from 0.
    noise = std::fabs(input[0]);
    primed_[channel] = true;
  }
  for (uint32_t i = 0; i < frames; ++i) {
    const float x = std::fabs(input[i]);
    env = x > env ? x : env * envRelease;
    // With noise 0.1, envelope 0.5 and rise 0.01 the estimate moves to 0.104.
    noise = env < noise ? env : noise + (env - noise) * rise;
    output[i] = noise;
  }
  envelope_[channel] = env;
  noise_[channel] = noise;
}
