/*
 * Converts between numbers and text and between UTF-8 and wide strings, and keeps the locale's
 * group separator in two globals. A static object fills them at start-up through
 * readGroupSeparator, which hands the locale's string to chooseSeparator; numberToText later reads
 * the narrow one when asked to group with a space. Unusable input gives the caller's default or
 * replacement characters.
 */
#include "unaText.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

// Constant-initialised, so code running before the start-up read sees a comma. There is no lock,
// so rereading the locale must not overlap with use.
char groupSeparator = ',';
wchar_t groupSeparatorW = L',';

namespace {

// Picks a one-character separator from the locale's (UTF-8) thousands separator: a non-ASCII
// no-break or thin space counts as a plain space, a typographic apostrophe as "'".
void chooseSeparator(const std::string& sep) {
  // Set first, so that the early returns leave a matching pair.
  groupSeparator = ',';
  groupSeparatorW = L',';
  if (sep.empty()) return;
  const std::wstring wide = utf8ToWide(sep);
  if (wide.empty()) return;
  const wchar_t c = wide[0];
  groupSeparatorW = c;
  if (c > 0 && c < 0x80) {
    groupSeparator = static_cast<char>(c);
  } else if (c == 0xA0 || c == 0x202F || c == 0x2009 || c == 0x2007) {
    groupSeparator = ' ';
  } else if (c == 0x2019) {
    groupSeparator = '\'';
  } else {
    // The narrow separator is still ',' here, so the wide one goes back to match it.
    groupSeparatorW = L',';
  }
}

struct StartUp {
  StartUp() { readGroupSeparator(); }
} startUp;

template <class Text>
Text trimAny(const Text& text, bool left, bool right) {
  // A negative char converts to a large unsigned value, so UTF-8 bytes from 0x80 up are not
  // trimmed. Three blanks trimmed at both ends: begin stops at 2, then end drops to 2, giving an
  // empty text.
  size_t begin = 0;
  size_t end = text.size();
  if (left) {
    while (begin + 1 < end && static_cast<uint32_t>(text[begin]) <= 32) ++begin;
  }
  if (right) {
    while (end > begin && static_cast<uint32_t>(text[end - 1]) <= 32) --end;
  }
  return text.substr(begin, end - begin);
}

// 0-15 for 0-9, A-F, a-f; -1 for anything else.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void readGroupSeparator() {
  // Queries a separate locale object, leaving the process's global locale unchanged.
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) {
    chooseSeparator("");
    return;
  }
  const char* sep = nl_langinfo_l(THOUSEP, loc);
  // The text is copied before freelocale, because sep may point into loc's data.
  chooseSeparator(sep ? std::string(sep) : std::string());
  freelocale(loc);
}

std::string numberToText(int64_t value, uint32_t base, uint32_t groupSize, char groupChar) {
  // The digit loop produces nothing for zero, so its text is set here.
  std::string text = value == 0 ? "0" : "";
  if (base >= 2 && base <= 67) {
    // Magnitude as unsigned so that the most negative value has one too.
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits;
    while (v != 0) {
      // Digits come out lowest first: 26 in base 16 yields 'A', then '1', and is reversed to "1A".
      digits.push_back(numberDigits[v % base]);
      v /= base;
    }
    if (!digits.empty()) text.assign(digits.rbegin(), digits.rend());
  }
  if (groupSize > 0 && !text.empty()) {
    const char sep = groupChar == ' ' ? groupSeparator : groupChar;
    // Insert from the right so earlier positions stay valid; 0-based index len - k*g.
    int64_t pos = static_cast<int64_t>(text.size()) - groupSize;
    // For "1234567" in threes, pos 4 gives "1234,567", pos 1 gives "1,234,567" and -2 ends the
    // loop. With six digits pos reaches 0, so no separator leads.
    while (pos > 0) {
      text.insert(static_cast<size_t>(pos), 1, sep);
      pos -= groupSize;
    }
  }
  // Added after grouping, so that the sign is not counted as a digit.
  if (value < 0) text.insert(text.begin(), '-');
  return text;
}

int64_t textToNumber(const std::string& text, int64_t defaultValue, uint32_t base, bool skipBadDigits) {
  const std::string t = trimText(text, true, true);
  if (t.empty() || base < 2 || base > 256) return defaultValue;
  size_t end = t.size();  // exclusive, 0-based
  int64_t sign = 1;
  size_t i = 0;
  if (t[end - 1] == 'H' || t[end - 1] == 'h') {
    if (base == 10) base = 16;
    --end;
  }
  // Prefix characters; the last character is always read as a digit. "0" is skipped here.
  while (base <= 16 && i + 1 < end && hexDigit(t[i]) <= 0) {
    // For "-0x1F", '-' sets the sign, '0' is passed over, 'x' selects base 16 and '1' ends the
    // prefix, giving -31.
    const char c = t[i];
    if (c == '0') {
    } else if (c == '$' || c == 'X' || c == 'x') {
      if (base == 10) base = 16;
    } else if (c == '+') {
      sign = 1;
    } else if (c == '-') {
      sign = -1;
    } else {
      return defaultValue;
    }
    ++i;
  }
  // Unsigned arithmetic wraps on overflow, which keeps it defined and lets the most negative value
  // convert.
  uint64_t value = 0;
  uint64_t weight = 1;
  for (size_t k = end; k > i; --k) {
    const unsigned char c = static_cast<unsigned char>(t[k - 1]);
    int digit = base <= 16 ? hexDigit(static_cast<char>(c)) : static_cast<int>(c);
    if (digit < 0) {
      if (!skipBadDigits) return defaultValue;
      // The weight stays put, so a skipped character takes no digit place: "12,345" gives 12345.
      continue;
    }
    value += static_cast<uint64_t>(digit) * weight;
    weight *= base;
  }
  return static_cast<int64_t>(value * static_cast<uint64_t>(sign));
}

std::string boolToText(bool value) { return value ? "true" : "false"; }

std::string trimText(const std::string& text, bool left, bool right) { return trimAny(text, left, right); }

std::wstring trimText(const std::wstring& text, bool left, bool right) { return trimAny(text, left, right); }

std::string padText(const std::string& text, int32_t width, char fill, bool rightJustify, bool truncate) {
  // Widened before negation, because the most negative int32_t has no positive counterpart.
  const size_t w = width < 0 ? static_cast<size_t>(-static_cast<int64_t>(width)) : static_cast<size_t>(width);
  std::string result = text;
  if (text.size() < w) {
    const std::string pad(w - text.size(), fill);
    result = rightJustify ? pad + text : text + pad;
  }
  // Reached with excess only when the text itself is too long: "abcdef" at width 4 becomes "cdef"
  // right-justified, else "abcd".
  if (truncate && result.size() > w) {
    result = rightJustify ? result.substr(result.size() - w) : result.substr(0, w);
  }
  return result;
}

int32_t copyTextToArray(const std::wstring& text, wchar_t* dest, int32_t maxChars) {
  if (dest == nullptr) return 0;
  // Signed 64-bit, so a negative maxChars stays below 1 instead of turning into a huge count.
  int64_t n = maxChars;
  if (static_cast<int64_t>(text.size()) < n) n = static_cast<int64_t>(text.size());
  if (n < 1) {
    dest[0] = 0;
    return 0;
  }
  text.copy(dest, static_cast<size_t>(n));
  dest[n] = 0;
  return static_cast<int32_t>(n);
}

std::string wideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    // Surrogates and values past the Unicode range have no valid UTF-8 form; a negative wchar_t
    // also lands here after the cast.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC, for example, becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::wstring utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // These defaults stand for a byte that cannot start a sequence.
    uint32_t c = 0xFFFD;
    size_t len = 1;
    // Smallest code that needs this length; it rejects overlong forms such as C0 80, which decodes
    // to 0.
    uint32_t min = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07, min = 0x10000;
    }
    if (len > 1) {
      // Checked before the continuation bytes are read, so a cut-off sequence never indexes past
      // the end.
      bool ok = i + len <= text.size();
      for (size_t k = 1; ok && k < len; ++k) {
        const unsigned char cb = static_cast<unsigned char>(text[i + k]);
        if ((cb & 0xC0) != 0x80)
          ok = false;
        else
          c = (c << 6) | (cb & 0x3F);
      }
      if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
        // Only the lead byte is consumed, so decoding resumes at the next one: E2 41 gives U+FFFD
        // and then 'A'.
        len = 1;
      }
    } else if (b >= 0x80) {
      c = 0xFFFD;
    }
    out.push_back(static_cast<wchar_t>(c));
    i += len;
  }
  return out;
}
