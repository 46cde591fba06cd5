/*
 * Turns a wave format header into the libpulse sample spec and frame size, accepting only integer
 * PCM and 32-bit float whose layout both sides count alike.
 */
#include "pulseSampleFormat.h"

#include "unaWaveService.h"

namespace {
constexpr uint16_t kFormatTagIeeeFloat = 3;
}

MMRESULT pulseSampleFormatFrom(const WAVEFORMATEX* wfx, pulseSampleFormat& out) {
  // Cleared before any check and filled only at the end, so a failed call leaves no half-set
  // format.
  out = {};
  if (!wfx) return MMSYSERR_INVALPARAM;
  const unsigned bits = wfx->wBitsPerSample;
  pa_sample_format_t format = PA_SAMPLE_INVALID;
  if (wfx->wFormatTag == WAVE_FORMAT_PCM) {
    switch (bits) {
      case 8:
        format = PA_SAMPLE_U8;
        break;
      case 16:
        format = PA_SAMPLE_S16LE;
        break;
      case 24:
        format = PA_SAMPLE_S24LE;
        break;
      case 32:
        format = PA_SAMPLE_S32LE;
        break;
      default:
        return WAVERR_BADFORMAT;
    }
  } else if (wfx->wFormatTag == kFormatTagIeeeFloat && bits == 32) {
    format = PA_SAMPLE_FLOAT32LE;
  } else {
    return WAVERR_BADFORMAT;
  }
  // Checked before the cast to uint8_t below, which would turn 258 channels into 2.
  if (wfx->nChannels < 1 || wfx->nChannels > PA_CHANNELS_MAX) return WAVERR_BADFORMAT;
  const pa_sample_spec sampleSpec{format, wfx->nSamplesPerSec, uint8_t(wfx->nChannels)};
  if (!pa_sample_spec_valid(&sampleSpec)) return WAVERR_BADFORMAT;
  const unsigned frameBytes = unsigned(pa_frame_size(&sampleSpec));
  // Packed 24-bit stereo has 6-byte frames; a header with 24 bits in 4-byte slots says 8 and is
  // refused.
  if (wfx->nBlockAlign != frameBytes) return WAVERR_BADFORMAT;
  out.sampleSpec = sampleSpec;
  out.frameBytes = frameBytes;
  return MMSYSERR_NOERROR;
}
