/*
 * Converts text between UTF-8 and the fixed-size character fields of mixer records. Writing to a
 * field goes through decodeUtf8 one character at a time, so a cut falls between characters, and
 * the unused rest is filled with zeros. Reading stops at the first zero or at the field's
 * capacity, whichever comes first.
 */
#include "unaMixerText.h"

#include <cstdint>

namespace {

constexpr char32_t replacementChar = 0xFFFD;

// Decodes one UTF-8 character at pos and advances pos; malformed input yields U+FFFD.
char32_t decodeUtf8(std::string_view s, size_t& pos) {
  // The lead byte is consumed before it is checked, so each call advances and the callers' loops
  // end even on malformed text.
  const auto lead = static_cast<unsigned char>(s[pos++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return replacementChar;
  }
  for (int i = 0; i < extra; ++i) {
    // A byte that does not continue the character is left unread and starts the next one: E2 41
    // gives U+FFFD and then "A".
    if (pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80) return replacementChar;
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos++]) & 0x3F);
  }
  // Smallest value that needs this many extra bytes. C0 80 decodes to 0, below 0x80, and is
  // refused as an overlong form.
  static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return replacementChar;
  return cp;
}

// Example: U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void unaMixerCopyToWide(char16_t* field, size_t capacity, std::string_view utf8) {
  // Without this check capacity - 1 would wrap around to a huge limit.
  if (capacity == 0) return;
  size_t out = 0;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = decodeUtf8(utf8, pos);
    const size_t units = cp >= 0x10000 ? 2 : 1;
    if (out + units > capacity - 1) break;
    if (units == 2) {
      // Surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
      field[out++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      field[out++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      field[out++] = static_cast<char16_t>(cp);
    }
  }
  for (size_t i = out; i < capacity; ++i) field[i] = 0;
}

std::string unaMixerWideToUtf8(const char16_t* field, size_t capacity) {
  std::string out;
  for (size_t i = 0; i < capacity && field[i] != 0; ++i) {
    char32_t cp = field[i];
    // Both halves must lie within capacity; a lone half becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < capacity && field[i + 1] >= 0xDC00 && field[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (field[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = replacementChar;
    }
    appendUtf8(out, cp);
  }
  return out;
}

void unaMixerCopyToNarrow(char* field, size_t capacity, std::string_view utf8) {
  if (capacity == 0) return;
  size_t out = 0;
  size_t pos = 0;
  while (pos < utf8.size()) {
    std::string encoded;
    // Encoding the decoded character again turns a malformed byte into the three bytes EF BF BD,
    // so the size check uses the encoded length.
    appendUtf8(encoded, decodeUtf8(utf8, pos));
    if (out + encoded.size() > capacity - 1) break;
    for (char c : encoded) field[out++] = c;
  }
  for (size_t i = out; i < capacity; ++i) field[i] = 0;
}

// The bytes are taken as they are, with no check that they are UTF-8.
std::string unaMixerNarrowToString(const char* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n] != 0) ++n;
  return std::string(field, n);
}
