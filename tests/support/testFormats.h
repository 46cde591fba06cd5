// Wave formats for tests and benchmarks.
#pragma once

#include <cstdint>

#include "unaWaveService.h"

// A PCM format record (22050 Hz, 16 bits, stereo unless asked otherwise).
inline WAVEFORMATEX pcmFormat(uint32_t rate = 22050, uint32_t bits = 16, uint32_t channels = 2) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = uint16_t(channels);
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = uint16_t(bits);
  f.nBlockAlign = uint16_t(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}
