// Number and text conversion, trimming and padding, and the locale facts they depend on.
#pragma once

#include <cstdint>
#include <string>

// The platform offers wide-character services; always so on Linux.
inline constexpr bool wideServices = true;

// The locale's thousands separator (first character), "," when the locale has none.
// Read once at start-up from the user's locale (LC_NUMERIC / LANG of the environment).
extern char groupSeparator;
extern wchar_t groupSeparatorW;

// Reads the thousands separator of the environment's locale again (start-up does this once).
void readGroupSeparator();

// Digits of every base from 2 to 67, digit 0 first.
inline constexpr char numberDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz[]<>&$#";

// Text of a number in a base from 2 to 67 (other bases give "0" for 0, else only the sign).
// groupSize > 0 inserts groupChar between groups of that many digits, counted from the right;
// a groupChar of ' ' stands for the locale's groupSeparator. Narrower integers widen to int64.
std::string numberToText(int64_t value, uint32_t base = 10, uint32_t groupSize = 0, char groupChar = ' ');

// Number from a text (trimmed at both ends). Bases up to 16 accept "0", "$", "x"/"X" and sign
// prefixes and a trailing "h"/"H" (these switch base 10 to 16), and letters A-F as digits 10-15;
// bases 17-256 take every character's code as its digit. Returns the default for an empty text,
// a base outside 2..256, or a bad character unless skipBadDigits is set (then it is skipped).
int64_t textToNumber(const std::string& text, int64_t defaultValue, uint32_t base = 10, bool skipBadDigits = false);

// "true" or "false".
std::string boolToText(bool value);

// Removes characters with codes up to 32 from the chosen ends. Trimming from the left keeps the
// last character, so an all-blank text keeps one character when only the left end is trimmed.
std::string trimText(const std::string& text, bool left = true, bool right = true);
std::wstring trimText(const std::wstring& text, bool left = true, bool right = true);

// Pads the text with fill to |width| characters, before it (rightJustify) or after it. With
// truncate, a longer result keeps its last (rightJustify) or first |width| characters.
std::string padText(const std::string& text, int32_t width, char fill = ' ', bool rightJustify = false,
                    bool truncate = false);

// Copies n = min(maxChars, text length) characters and a terminating 0 into dest, which must hold
// maxChars + 1 characters; stores only the 0 when n < 1. Returns n (0 when dest is null).
int32_t copyTextToArray(const std::wstring& text, wchar_t* dest, int32_t maxChars);

// UTF-8 <-> wide text (UCS-4 on Linux). Malformed bytes become U+FFFD.
std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);
