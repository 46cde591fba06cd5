/*
 * Computes a channel's RMS by stepping through the interleaved block one frame at a time, widening
 * each sample to 64 bits and summing integer squares, so floating point enters only after the
 * loop.
 */
#include "unaChannelLevel.h"

#include <cmath>
#include <cstring>

namespace {

int64_t readSample(const uint8_t* p, uint32_t bitsPerSample) {
  switch (bitsPerSample) {
    case 8:
      // Byte 0 gives -32768, 128 gives 0 and 255 gives 32512.
      return (int64_t(*p) - 128) * 256;
    case 16: {
      int16_t v;
      // Copied bytewise because p need not be aligned for the sample type.
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    // Only 32 arrives here, since channelLevel rejects other widths first.
    default: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
}

}  // namespace

uint32_t channelLevel(const void* data, uint32_t frames, uint32_t bitsPerSample, bool deltaMode, uint32_t channel,
                      uint32_t channels) {
  if (!data || frames == 0 || channels == 0 || channel >= channels) return 0;
  if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32) return 0;
  const uint32_t sampleBytes = bitsPerSample / 8;
  const auto* p = static_cast<const uint8_t*>(data) + size_t(channel) * sampleBytes;
  const size_t frameBytes = size_t(channels) * sampleBytes;
  // 128-bit sum: full-scale 32-bit samples would overflow a 64-bit one after two frames.
  unsigned __int128 sum = 0;
  // Starting from 0 makes the first delta the first sample's own magnitude: 100, 103, 101 yields
  // 100, 3, 2.
  int64_t previous = 0;
  for (uint32_t i = 0; i < frames; ++i, p += frameBytes) {
    int64_t raw = readSample(p, bitsPerSample);
    int64_t v = raw;
    if (deltaMode) {
      // Opposite 32-bit extremes lie 4294967295 apart, which needs the 64-bit type.
      v = raw > previous ? raw - previous : previous - raw;
      previous = raw;
    }
    const uint64_t magnitude = uint64_t(v < 0 ? -v : v);
    sum += (unsigned __int128)magnitude * magnitude;
  }
  const long double mean = (long double)sum / (long double)frames;
  const long double level = std::nearbyint(std::sqrt(mean));  // default rounding: nearest, ties to even
  // The clamp keeps the conversion within uint32_t's range.
  return level >= 4294967295.0L ? 0xFFFFFFFFu : uint32_t(level);
}
