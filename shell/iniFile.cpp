/*
 * Reads and writes typed values of an ini file, all of them as text through the private-profile
 * functions. ReadBool() rests on ReadInteger() and that on ReadString(), so the parsing rules here
 * hold for both; the typed writes end in WriteString().
 */
#include "iniFile.h"

#include "privateProfile.h"

namespace tonvell {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes up to eight digits after leading zeros as a 32-bit pattern, so "FFFFFFFF" gives -1.
std::optional<int32_t> parseHex(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : digits) {
    int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

std::optional<int32_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Stopping here keeps a long row of digits from overflowing v. 2^31 itself must pass, because
    // with a minus sign it is INT32_MIN; without one the range check below refuses it.
    if (v > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace

std::optional<int32_t> parseIniInteger(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return parseHex(text.substr(2));
  return parseDecimal(text);
}

bool TIniFile::Readable(int* errorNumber) const { return profileReadable(path_, errorNumber); }

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  return GetPrivateProfileStringA(section, key, defaultValue, path_);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
  // Text that is not wholly a number in range, blanks included, gives defaultValue, not an error
  // or a partial value.
  return parseIniInteger(ReadString(section, key, "")).value_or(defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  // Any number but 0 is true; a word such as "yes" is no number and gives the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  return WritePrivateProfileStringA(section, key, value, path_);
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

}  // namespace tonvell
