// Shared pieces of the ALSA backend tests: test signals and buffer sets (the server guard and the
// formats come from tests/support).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testFormats.h"
#include "testSoundServer.h"
#include "unaEvent.h"
#include "unaWaveService.h"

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

// A set of caller-owned buffers.
struct testBuffers {
  std::vector<std::vector<char>> memory;
  std::vector<std::unique_ptr<WAVEHDR>> headers;

  testBuffers(size_t count, uint32_t bytes) {
    for (size_t i = 0; i < count; ++i) {
      memory.emplace_back(bytes, 0);
      auto h = std::make_unique<WAVEHDR>();
      h->lpData = memory.back().data();
      h->dwBufferLength = bytes;
      h->dwUser = i;
      headers.push_back(std::move(h));
    }
  }
  WAVEHDR* operator[](size_t i) { return headers[i].get(); }
  size_t size() const { return headers.size(); }
  bool allDone() const {
    for (auto& h : headers)
      if (h->dwFlags.load() & WHDR_INQUEUE) return false;
    return true;
  }
};

inline double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
