// Names cross between UTF-8 and the records' wide and single-byte fields without overrunning them.
#include <gtest/gtest.h>

#include "unaMixerText.h"

namespace {

TEST(unaMixerText, wideFieldsKeepTheirTerminatorAndWholeCharacters) {
  struct wideCase {
    const char* what;
    std::string text;
    size_t capacity;
    std::string expected;
  };
  const wideCase cases[] = {
      {"fits", "HDA Intel PCH", 32, "HDA Intel PCH"},
      {"cut to leave room for the terminator", "0123456789abcdefXYZ", 16, "0123456789abcde"},
      {"accented letters", "Caf\xC3\xA9", 32, "Caf\xC3\xA9"},
      {"a pair is not split", "abc\xF0\x9F\x8E\xA4", 5, "abc"},
      {"a pair that fits", "abc\xF0\x9F\x8E\xA4", 6, "abc\xF0\x9F\x8E\xA4"},
      {"malformed bytes",
       "a\xFF"
       "b",
       8,
       "a\xEF\xBF\xBD"
       "b"},
      {"empty", "", 4, ""},
  };
  for (const wideCase& c : cases) {
    std::u16string field(c.capacity + 1, u'#');  // one guard character past the field
    unaMixerCopyToWide(field.data(), c.capacity, c.text);
    EXPECT_EQ(field[c.capacity - 1], u'\0') << c.what;
    EXPECT_EQ(field[c.capacity], u'#') << c.what;
    EXPECT_EQ(unaMixerWideToUtf8(field.data(), c.capacity), c.expected) << c.what;
  }
}

TEST(unaMixerText, narrowFieldsDoNotSplitMultiByteCharacters) {
  char field[6];
  unaMixerCopyToNarrow(field, sizeof field, "Fr\xC3\xB6nt");  // F r ö n t: 6 bytes
  EXPECT_EQ(unaMixerNarrowToString(field, sizeof field), "Fr\xC3\xB6n");
  unaMixerCopyToNarrow(field, sizeof field, "abcd\xC3\xB6");
  EXPECT_EQ(unaMixerNarrowToString(field, sizeof field), "abcd");
  const char full[4] = {'a', 'b', 'c', 'd'};  // no terminator: read up to the field's end
  EXPECT_EQ(unaMixerNarrowToString(full, sizeof full), "abcd");
}

TEST(unaMixerText, wideTextWithoutTerminatorStopsAtTheFieldsEnd) {
  const char16_t full[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(unaMixerWideToUtf8(full, 3), "abc");
  const char16_t lone[2] = {0xD800, u'x'};  // a lone surrogate
  EXPECT_EQ(unaMixerWideToUtf8(lone, 2), "\xEF\xBF\xBDx");
}

}  // namespace
