/*
 * Converts bytes to base64 text and back by regrouping bits: three bytes form a 24-bit group that
 * is written as four 6-bit characters, and decoding collects 6 bits per character and emits a byte
 * whenever 8 are there.
 */
#include "unaBase64.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encodeBase64(const void* data, size_t size) {
  std::string out;
  if (data == nullptr || size == 0) return out;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Each started group of three takes four characters, so 4 bytes need 8.
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const size_t n = size - i < 3 ? size - i : 3;
    // Missing bytes count as zero bits: the single byte 0x4D gives the values 19 and 16, hence
    // "TQ==".
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    out.push_back(alphabet[(group >> 18) & 63]);
    out.push_back(alphabet[(group >> 12) & 63]);
    out.push_back(n > 1 ? alphabet[(group >> 6) & 63] : '=');
    out.push_back(n > 2 ? alphabet[group & 63] : '=');
  }
  return out;
}

std::vector<uint8_t> decodeBase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = valueOf(c);
    if (v < 0) continue;
    group = (group << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      // For "TQ" the group is 19 * 64 + 16 = 1232 with 12 bits; 4 remain, and 1232 >> 4 is 0x4D
      // again. Bits left over at the end are dropped.
      bits -= 8;
      out.push_back(static_cast<uint8_t>((group >> bits) & 0xFF));
    }
  }
  return out;
}
