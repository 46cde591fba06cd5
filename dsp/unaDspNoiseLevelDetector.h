// Noise level detector: follows the floor of each channel's envelope. The floor drops at once to a
// quieter envelope and rises slowly towards a louder one, so speech or music barely lifts it while a
// steady noise does within a few seconds. The reported noise level is the floor times a margin, never
// below a least level, so that digital silence and a steady hiss both count as quiet.
#pragma once

#include "unaDspProcessor.h"

class unaDspNoiseLevelDetector : public unaDspProcessor {
public:
  unaDspNoiseLevelDetector() : unaDspProcessor(unadspk_noiseLevelDetector) {}

  void setFormat(uint32_t samplesPerSec, uint32_t channels) override;
  bool setParamFloat(uint32_t id, float value) override;
  bool getFloatValue(uint32_t channel, float& value) const override;

protected:
  void run(uint32_t channel, const float* input, uint32_t frames, float* output) override;

private:
  float riseMs_ = 3000.0f;
  float marginRatio_ = 2.0f;  // 6 dB above the floor
  float floorLevel_ = 1e-4f;  // -80 dB of full scale
  std::vector<float> envelope_;
  std::vector<float> noise_;
  std::vector<bool> primed_;
};
