// Reads and writes the fixed head of a wave format record held as bytes (little-endian, unaligned).
// The codec layer sees formats only as byte blocks of a size the driver gives, so it does not lean
// on a struct of the wave engine.
#pragma once

#include <cstdint>
#include <cstring>

namespace acmWaveFormatBytes {

enum offset : size_t {
  formatTagAt = 0,
  channelsAt = 2,
  samplesPerSecAt = 4,
  avgBytesPerSecAt = 8,
  blockAlignAt = 12,
  bitsPerSampleAt = 14,
  cbSizeAt = 16
};

template <class T>
T get(const uint8_t* record, size_t at) {
  T value;
  std::memcpy(&value, record + at, sizeof value);
  return value;
}
template <class T>
void put(uint8_t* record, size_t at, T value) {
  std::memcpy(record + at, &value, sizeof value);
}

inline uint16_t formatTag(const uint8_t* r) { return get<uint16_t>(r, formatTagAt); }
inline uint16_t channels(const uint8_t* r) { return get<uint16_t>(r, channelsAt); }
inline uint32_t samplesPerSec(const uint8_t* r) { return get<uint32_t>(r, samplesPerSecAt); }
inline uint32_t avgBytesPerSec(const uint8_t* r) { return get<uint32_t>(r, avgBytesPerSecAt); }
inline uint16_t blockAlign(const uint8_t* r) { return get<uint16_t>(r, blockAlignAt); }
inline uint16_t bitsPerSample(const uint8_t* r) { return get<uint16_t>(r, bitsPerSampleAt); }
inline uint16_t cbSize(const uint8_t* r) { return get<uint16_t>(r, cbSizeAt); }

inline void setFormatTag(uint8_t* r, uint16_t v) { put(r, formatTagAt, v); }
inline void setChannels(uint8_t* r, uint16_t v) { put(r, channelsAt, v); }
inline void setSamplesPerSec(uint8_t* r, uint32_t v) { put(r, samplesPerSecAt, v); }
inline void setBitsPerSample(uint8_t* r, uint16_t v) { put(r, bitsPerSampleAt, v); }
inline void setCbSize(uint8_t* r, uint16_t v) { put(r, cbSizeAt, v); }

inline void setHead(uint8_t* r, uint16_t tag, uint16_t ch, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits) {
  put(r, formatTagAt, tag);
  put(r, channelsAt, ch);
  put(r, samplesPerSecAt, rate);
  put(r, avgBytesPerSecAt, avg);
  put(r, blockAlignAt, align);
  put(r, bitsPerSampleAt, bits);
}

}  // namespace acmWaveFormatBytes
