// The wave format record in libpulse's terms.
#pragma once

#include <pulse/sample.h>

#include "unaTypes.h"

struct WAVEFORMATEX;

struct pulseSampleFormat {
  pa_sample_spec sampleSpec{PA_SAMPLE_INVALID, 0, 0};
  unsigned frameBytes = 0;
};

// Checks a wave format record and translates it: PCM with 8 (unsigned), 16, 24 (packed) or 32 bits,
// or IEEE float with 32 bits; 1..PA_CHANNELS_MAX channels; a rate the server accepts; a block
// alignment of one frame. WAVERR_BADFORMAT for anything else, MMSYSERR_INVALPARAM for no record.
MMRESULT pulseSampleFormatFrom(const WAVEFORMATEX* wfx, pulseSampleFormat& out);

// The byte that fills silence in this format: unsigned 8-bit is centred on 0x80, the rest on 0.
inline int pulseSilenceByte(const pa_sample_spec& sample) { return sample.format == PA_SAMPLE_U8 ? 0x80 : 0; }
