// waveSampleEncoding: what the samples of a wave format record are, in the terms every backend
// translates to its sound system's own (an index into its table of formats). A format record is PCM
// with 8 (unsigned), 16, 24 (packed) or 32 bits, or IEEE float with 32 or 64 bits, and a block
// alignment of one frame; anything else is none. The channel and rate limits are each backend's.
//
// Header-only, like the service interface: a backend library needs wave/ for it, not the engine.
#pragma once

#include <cstdint>

#include "unaWaveService.h"

enum class waveSampleEncoding : uint8_t { none, u8, s16, s24packed, s32, float32, float64, count_ };

inline constexpr uint16_t kWaveFormatTagIeeeFloat = 3;

inline waveSampleEncoding waveSampleEncodingOf(const WAVEFORMATEX& wfx) {
  if (wfx.nBlockAlign != wfx.nChannels * wfx.wBitsPerSample / 8u) return waveSampleEncoding::none;
  if (wfx.wFormatTag == WAVE_FORMAT_PCM) {
    switch (wfx.wBitsPerSample) {
      case 8:
        return waveSampleEncoding::u8;
      case 16:
        return waveSampleEncoding::s16;
      case 24:
        return waveSampleEncoding::s24packed;
      case 32:
        return waveSampleEncoding::s32;
      default:
        return waveSampleEncoding::none;
    }
  }
  if (wfx.wFormatTag == kWaveFormatTagIeeeFloat && wfx.wBitsPerSample == 32) return waveSampleEncoding::float32;
  if (wfx.wFormatTag == kWaveFormatTagIeeeFloat && wfx.wBitsPerSample == 64) return waveSampleEncoding::float64;
  return waveSampleEncoding::none;
}
