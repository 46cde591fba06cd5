// Text conversions between the mixer records (UTF-16 wide names, single-byte item names) and the
// UTF-8 text the rest of the program and ALSA use. UTF-8 is this system's code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Copies utf8 into a wide record field of `capacity` characters, cut so that a terminator fits and no
// character is split. Malformed bytes become U+FFFD.
void unaMixerCopyToWide(char16_t* field, size_t capacity, std::string_view utf8);

// The text of a wide record field up to its terminator (at most `capacity` characters), as UTF-8.
std::string unaMixerWideToUtf8(const char16_t* field, size_t capacity);

// Copies utf8 into a single-byte record field of `capacity` bytes, cut so that a terminator fits and
// no multi-byte character is split.
void unaMixerCopyToNarrow(char* field, size_t capacity, std::string_view utf8);

// The text of a single-byte record field up to its terminator (at most `capacity` bytes).
std::string unaMixerNarrowToString(const char* field, size_t capacity);
