// CRC-32 checksum (reflected polynomial 0xEDB88320) without the final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

// For each byte b: crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF], crc starting at the seed.
// Absent data or length 0 return the seed. Callers pass 0xFFFFFFFF and compare results only
// with earlier results (the standard CRC-32 is the inverse of this value).
uint32_t checksum32(const void* data, size_t length, uint32_t seed = 0xFFFFFFFFu);
