// The settings file object: typed reads and writes of one INI file over the private-profile layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonvell {

// Reads an integer as the settings file stores it: decimal text with an optional sign, or
// hexadecimal after "0x"/"0X" (up to eight digits, taken as the 32-bit pattern, so 0xFFFFFFFF is -1).
// Anything else, including a decimal value outside 32 bits, is not a number.
std::optional<int32_t> parseIniInteger(std::string_view text);

class TIniFile {
public:
  explicit TIniFile(std::string path) : path_(std::move(path)) {}

  const std::string& FileName() const { return path_; }
  // False when the file is there but cannot be read (errorNumber: why); its reads then give the
  // defaults and its writes refuse.
  bool Readable(int* errorNumber = nullptr) const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Each write returns false when the file could not be written; the file is then unchanged.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);

private:
  std::string path_;
};

}  // namespace tonvell
