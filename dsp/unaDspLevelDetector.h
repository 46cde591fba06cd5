// Level detector: the envelope of each channel, |x| with an instant attack and an exponential release.
#pragma once

#include "unaDspProcessor.h"

class unaDspLevelDetector : public unaDspProcessor {
public:
  unaDspLevelDetector() : unaDspProcessor(unadspk_levelDetector) {}

  void setFormat(uint32_t samplesPerSec, uint32_t channels) override;
  bool setParamFloat(uint32_t id, float value) override;

protected:
  void run(uint32_t channel, const float* input, uint32_t frames, float* output) override;

private:
  float releaseCoefficient() const;

  float releaseMs_ = 10.0f;
  std::vector<float> envelope_;
};
