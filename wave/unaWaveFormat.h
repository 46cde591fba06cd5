// The wave format record: the PCM builder, copies, and the one-line text form.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "unaWaveService.h"

// Frees a copy made by copyFormat (none is allowed).
void freeFormat(WAVEFORMATEX* format);

struct unaWaveFormatDeleter {
  void operator()(WAVEFORMATEX* format) const { freeFormat(format); }
};
// An owned copy of a format record.
using unaWaveFormatPtr = std::unique_ptr<WAVEFORMATEX, unaWaveFormatDeleter>;

// Fills a 16-byte PCM record from rate, bits and channels (cbSize is left alone) and returns it.
WAVEFORMATEX& fillPcmFormat(WAVEFORMATEX& format, uint32_t samplesPerSec, uint32_t bitsPerSample, uint32_t numChannels);

// Size of a record: 16 for PCM, else 18 + cbSize.
uint32_t formatSize(const WAVEFORMATEX& format);

// A copy of the record (formatSize bytes of it). The copy always has room for cbSize, which reads 0
// in a PCM copy, so code that looks at cbSize of any copy stays within it. None for none.
unaWaveFormatPtr copyFormat(const WAVEFORMATEX* source, uint32_t* size = nullptr);

// Short name of a format tag ("PCM", "GSM", ...), "#<tag>" for tags without a name.
std::string formatTagName(uint32_t tag);

// "22,050 Hz; 16 Bit; Stereo" with the locale's thousands separator.
std::string pcmParamsToText(uint32_t samplesPerSec, uint32_t bitsPerSample, uint32_t numChannels);

// "PCM: 22,050 Hz; 16 Bit; Stereo"; the same three fields are printed for every tag. Empty for none.
std::string formatToText(const WAVEFORMATEX* format);
