/*
 * Turns a volume percentage into a fixed-point factor and multiplies PCM samples by it in place.
 */
#include "unaPcmGain.h"

#include <algorithm>
#include <cstring>

#include "unaPcmSample.h"

uint32_t pcmGainOfPercent(uint32_t percent) { return std::min<uint32_t>(percent, 100) * unaPcmUnityGain / 100; }

void scalePcm(void* data, uint32_t len, uint32_t bits, uint32_t gain) {
  if (gain == unaPcmUnityGain || !data) return;
  const uint32_t bytes = bits / 8;
  if (!pcmSampleBitsSupported(bits)) return;
  auto* p = static_cast<uint8_t*>(data);
  for (uint32_t at = 0; at + bytes <= len; at += bytes) {
    const int64_t s = readPcmSample(p + at, bits);
    // The 64-bit product cannot overflow, and the division truncates toward zero: at 50 percent,
    // -3 becomes -1.
    writePcmSample(p + at, bits, s * int64_t(gain) / int64_t(unaPcmUnityGain));
  }
}
