// The sound card list as the program's routine gives it (GetSoundCardList: one card per line, CR LF
// after each), read back in tests.
#pragma once

#include <cstdint>
#include <string>

// The number of the card with this description in the list, or -1.
inline int32_t soundCardNumber(const std::string& list, const std::string& description) {
  int32_t line = 0;
  for (size_t at = 0; at < list.size(); ++line) {
    const size_t end = list.find("\r\n", at);
    if (end == std::string::npos) break;
    if (list.compare(at, end - at, description) == 0) return line;
    at = end + 2;
  }
  return -1;
}
