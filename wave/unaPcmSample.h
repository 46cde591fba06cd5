// One PCM sample read and written as a signed value of its own width: 8 bits (unsigned on the wire,
// centred on 0x80), 16, 24 (packed, 3 bytes) and 32 bits, little-endian. Shared by the playback
// path's gain and splices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

inline bool pcmSampleBitsSupported(uint32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

inline int64_t readPcmSample(const uint8_t* p, uint32_t bits) {
  switch (bits) {
    case 8:
      return int64_t(p[0]) - 0x80;
    case 16:
      return int16_t(uint16_t(p[0] | p[1] << 8));
    case 24: {
      const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
      return v >> 8;
    }
    case 32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

// Writes a value, saturated to the sample's range.
inline void writePcmSample(uint8_t* p, uint32_t bits, int64_t v) {
  switch (bits) {
    case 8:
      p[0] = uint8_t(std::clamp<int64_t>(v, -128, 127) + 0x80);
      break;
    case 16: {
      const auto s = uint16_t(int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)));
      p[0] = uint8_t(s);
      p[1] = uint8_t(s >> 8);
      break;
    }
    case 24: {
      const auto s = uint32_t(int32_t(std::clamp<int64_t>(v, -8388608, 8388607)));
      p[0] = uint8_t(s);
      p[1] = uint8_t(s >> 8);
      p[2] = uint8_t(s >> 16);
      break;
    }
    case 32: {
      const auto s = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
      std::memcpy(p, &s, 4);
      break;
    }
    default:
      break;
  }
}
