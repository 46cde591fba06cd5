/*
 * Looks a wave record's encoding up in a table of libpulse formats, then lets libpulse's own
 * validity check and frame size judge the rest.
 */
#include "pulseSampleFormat.h"

#include <iterator>

#include "unaWaveService.h"
#include "waveSampleEncoding.h"

namespace {
// libpulse's format of each sample encoding (waveSampleEncoding's order); it has no 64-bit float.
constexpr pa_sample_format_t kPulseFormats[] = {PA_SAMPLE_INVALID, PA_SAMPLE_U8,    PA_SAMPLE_S16LE,
                                                PA_SAMPLE_S24LE,   PA_SAMPLE_S32LE, PA_SAMPLE_FLOAT32LE,
                                                PA_SAMPLE_INVALID};
// Catches an encoding added without a table entry, which would index past the end; a changed order
// goes unnoticed.
static_assert(std::size(kPulseFormats) == size_t(waveSampleEncoding::count_));
}  // namespace

MMRESULT pulseSampleFormatFrom(const WAVEFORMATEX* wfx, pulseSampleFormat& out) {
  // Cleared first, so a refused record leaves an invalid spec and frameBytes 0.
  out = {};
  if (!wfx) return MMSYSERR_INVALPARAM;
  const pa_sample_format_t format = kPulseFormats[size_t(waveSampleEncodingOf(*wfx))];
  if (format == PA_SAMPLE_INVALID) return WAVERR_BADFORMAT;
  // Must precede the narrowing to uint8_t: 258 channels would wrap to 2.
  if (wfx->nChannels < 1 || wfx->nChannels > PA_CHANNELS_MAX) return WAVERR_BADFORMAT;
  const pa_sample_spec sampleSpec{format, wfx->nSamplesPerSec, uint8_t(wfx->nChannels)};
  if (!pa_sample_spec_valid(&sampleSpec)) return WAVERR_BADFORMAT;
  const unsigned frameBytes = unsigned(pa_frame_size(&sampleSpec));
  // 24-bit stereo must say 3 * 2 = 6; 8 (padded samples) is refused.
  if (wfx->nBlockAlign != frameBytes) return WAVERR_BADFORMAT;
  out.sampleSpec = sampleSpec;
  out.frameBytes = frameBytes;
  return MMSYSERR_NOERROR;
}
