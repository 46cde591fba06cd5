/*
 * Builds, measures, copies and prints wave format records. The size rule in formatSize() is what
 * keeps the copying within bounds: a PCM record may end before cbSize, so that field is read only
 * for other tags. The text functions build on each other, from tag name and PCM parameters to the
 * full line.
 */
#include "unaWaveFormat.h"

#include <cstring>

#include "unaText.h"

// Pairs with the calloc in copyFormat(); a record allocated with new must not end up here.
void freeFormat(WAVEFORMATEX* format) { std::free(format); }

WAVEFORMATEX& fillPcmFormat(WAVEFORMATEX& format, uint32_t samplesPerSec, uint32_t bitsPerSample,
                            uint32_t numChannels) {
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = uint16_t(numChannels);
  format.nSamplesPerSec = samplesPerSec;
  format.wBitsPerSample = uint16_t(bitsPerSample);
  // Bytes per sample frame: 2 channels of 16 bits give 32 / 8 = 4. Bits that don't fill a byte are
  // cut off, so 1 channel of 12 bits gives 1.
  format.nBlockAlign = uint16_t((uint32_t(format.nChannels) * format.wBitsPerSample) / 8);
  // Uses the block size just computed, so the order matters: 4 bytes at 44100 Hz give 176400 bytes
  // per second.
  format.nAvgBytesPerSec = uint32_t(format.nBlockAlign) * samplesPerSec;
  return format;
}

uint32_t formatSize(const WAVEFORMATEX& format) {
  return format.wFormatTag == WAVE_FORMAT_PCM ? PCM_FORMAT_SIZE : uint32_t(sizeof(WAVEFORMATEX)) + format.cbSize;
}

unaWaveFormatPtr copyFormat(const WAVEFORMATEX* source, uint32_t* size) {
  if (size) *size = 0;
  if (!source) return nullptr;
  const uint32_t bytes = formatSize(*source);
  // calloc: a PCM copy gets a zero cbSize instead of two bytes of whatever the heap held.
  auto* copy = static_cast<WAVEFORMATEX*>(std::calloc(1, bytes < sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : bytes));
  if (!copy) return nullptr;
  // Copies only the bytes the source is sure to have. Reading sizeof(WAVEFORMATEX) from a 16-byte
  // PCM record would run past its end.
  std::memcpy(copy, source, bytes);
  // Reports the record's size, not the allocation's: 16 for PCM, although the copy has room for
  // 18.
  if (size) *size = bytes;
  return unaWaveFormatPtr(copy);
}

std::string formatTagName(uint32_t tag) {
  switch (tag) {
    case 1:
      return "PCM";
    case 2:
      return "ADPCM";
    case 3:
      return "IEEEF";
    case 6:
      return "ALaw";
    case 7:
      return "MuLaw";
    case 8:
      return "DTS";
    case 17:
      return "IMA";
    case 34:
      return "DSP.TS";
    case 49:
      return "GSM";
    case 66:
      return "G.723";
    case 80:
      return "MPEG";
    case 85:
      return "MP3";
    case 112:
    case 113:
    case 114:
    case 115:
      return "VOXW";
    case 304:
    case 305:
    case 306:
      return "ACELP";
    case 352:
      return "MSA";
    default:
      return "#" + std::to_string(tag);
  }
}

std::string pcmParamsToText(uint32_t samplesPerSec, uint32_t bitsPerSample, uint32_t numChannels) {
  std::string channels;
  if (numChannels == 1)
    channels = "Mono";
  else if (numChannels == 2)
    channels = "Stereo";
  else
    channels = std::to_string(numChannels) + " channels";
  return numberToText(int64_t(samplesPerSec), 10, 3, ' ') + " Hz; " + std::to_string(bitsPerSample) + " Bit; " +
         channels;
}

std::string formatToText(const WAVEFORMATEX* format) {
  if (!format) return {};
  return formatTagName(format->wFormatTag) + ": " +
         pcmParamsToText(format->nSamplesPerSec, format->wBitsPerSample, format->nChannels);
}
