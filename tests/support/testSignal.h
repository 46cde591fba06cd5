// The test signal of the wave backend tests and the pass-through checks: 16-bit stereo noise at
// 22050 Hz that is found again, sample for sample, in what a sink recorded.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

constexpr uint32_t kRate = 22050;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrameBytes = 4;
constexpr uint32_t kChunkBytes = 3528;  // 40 ms at 22050 Hz, 16 bits, stereo

// A noise-like test signal: 16-bit stereo frames that do not repeat within 2^31 frames, so any
// stretch of it is found at exactly one place. Kept below full scale.
inline std::vector<char> testSignal(size_t frames, uint32_t seed = 12345) {
  std::vector<char> out(frames * kFrameBytes);
  uint32_t x = seed;
  for (size_t i = 0; i < frames * kChannels; ++i) {
    x = x * 1103515245u + 12345u;
    const int16_t s = int16_t(int32_t((x >> 16) & 0x7fff) - 0x4000);
    std::memcpy(&out[i * 2], &s, 2);
  }
  return out;
}

// Byte offset of the first occurrence of needle in hay (frame-aligned), or -1.
inline long findSignal(const std::vector<char>& hay, const char* needle, size_t len) {
  if (len < kFrameBytes || hay.size() < len) return -1;
  uint32_t first = 0;
  std::memcpy(&first, needle, sizeof first);
  for (size_t off = 0; off + len <= hay.size(); off += kFrameBytes) {
    uint32_t frame = 0;
    std::memcpy(&frame, hay.data() + off, sizeof frame);
    if (frame == first && std::memcmp(hay.data() + off, needle, len) == 0) return long(off);
  }
  return -1;
}

// The signal cut into pieces of pieceBytes (the tail shorter than a piece left out), and how many of
// them the recording holds unchanged: each one found is sound that crossed sample for sample.
struct signalPieces {
  size_t pieces = 0;
  size_t found = 0;
};
inline signalPieces findSignalPieces(const std::vector<char>& recorded, const std::vector<char>& signal,
                                     size_t pieceBytes) {
  signalPieces p;
  for (size_t at = 0; at + pieceBytes <= signal.size(); at += pieceBytes, ++p.pieces)
    if (findSignal(recorded, signal.data() + at, pieceBytes) >= 0) ++p.found;
  return p;
}
