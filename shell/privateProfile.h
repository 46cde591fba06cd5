// The private-profile layer: INI files read and written one key at a time, with the rules the
// settings file has always relied on. Section and key names compare without regard to ASCII case,
// keys and values are trimmed, a value wrapped in matching quotes loses them, and a missing file,
// section or key reads as the caller's default. The first section of a name and the first key of
// a name within it win. A write changes only the line of its key (or adds it) and keeps every
// other byte; the new content goes to a temporary file that then replaces the old one, so a crash
// or a full disk never leaves a truncated file behind.
#pragma once

#include <string>
#include <string_view>

namespace tonvell {

// Returns the value of `key` in `section` of the file at `path`, or `defaultValue`.
std::string GetPrivateProfileStringA(std::string_view section, std::string_view key, std::string_view defaultValue,
                                     const std::string& path);

// Whether the file at `path` can be read. A missing file can (it reads as the defaults); a file that
// is there but cannot be read (no permission, a read error) cannot: its reads give the defaults and
// every write refuses, so that it is never replaced by a file of defaults. `errorNumber` gets the
// reason (an errno value) when it cannot.
bool profileReadable(const std::string& path, int* errorNumber = nullptr);

// Sets `key` in `section` to `value`, creating the file, its folder and the section as needed.
// Returns false (and leaves the file as it was) when the file cannot be read or written (a read-only
// file, one without a write permission bit, is not replaced even where its folder would allow it) or
// when a name or value could not be stored as one INI line.
bool WritePrivateProfileStringA(std::string_view section, std::string_view key, std::string_view value,
                                const std::string& path);

// The text form of the same rules, for callers that hold the content already.
std::string profileLookup(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view defaultValue);
// Returns `content` with `key` of `section` set to `value` (names and value already checked).
std::string profileUpdate(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view value);

}  // namespace tonvell
