/*
 * Computes a CRC-32 bytewise from a table built at compile time. As the result is not inverted, it
 * can be passed as the seed for the next block, which gives the same value as one call over both
 * blocks.
 */
#include "unaChecksum.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // One step per bit, lowest first: 128 is shifted down to 1 in seven steps, and the eighth
    // yields 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> crcTable = makeTable();

}  // namespace

uint32_t checksum32(const void* data, size_t length, uint32_t seed) {
  if (data == nullptr || length == 0) return seed;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t crc = seed;
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ crcTable[(crc ^ bytes[i]) & 0xFF];
  return crc;
}
