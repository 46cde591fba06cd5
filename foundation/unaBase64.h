// Standard base64 (RFC 4648 alphabet, "=" padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The text of the bytes; the last group is completed with "=" or "==".
std::string encodeBase64(const void* data, size_t size);

// The bytes of a text; characters outside the alphabet (line breaks, blanks) are skipped and
// decoding ends at the first "=".
std::vector<uint8_t> decodeBase64(const std::string& text);
