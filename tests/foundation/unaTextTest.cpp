/*
 * Checks the conversions between numbers and text and the small text helpers. Most cases are table
 * rows: a row holds the arguments and the expected result, and a parameterised test hands the
 * arguments to the function and compares. Plain tests cover what does not fit a row. The group
 * separator is process-wide state taken from the locale, so the test that changes LC_ALL must put
 * it back and read the separator again before it ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "rowName.h"
#include "unaUtils.h"

namespace {

struct NumberCase {
  const char* name;
  int64_t value;
  uint32_t base;
  uint32_t groupSize;
  char groupChar;
  const char* expected;
};

// Groups count from the right and the sign is no digit: -1234 in threes gives "-1.234", and 123456
// gives "123.456" with no separator in front. Bases 1 and 68 produce no digits, so 5 gives an
// empty text and -5 only its sign, while zero still gives "0". In base 67 the highest digit, 66,
// is '&'.
const NumberCase numberCases[] = {
    {"zero", 0, 10, 0, ' ', "0"},
    {"negative", -42, 10, 0, ' ', "-42"},
    {"thousandGrouped", 1000, 10, 3, '.', "1.000"},
    {"millionGrouped", 1234567, 10, 3, ',', "1,234,567"},
    {"sixDigitsGrouped", 123456, 10, 3, '.', "123.456"},
    {"negativeGrouped", -1234, 10, 3, '.', "-1.234"},
    {"shorterThanAGroup", 12, 10, 3, '.', "12"},
    {"hex", 255, 16, 0, ' ', "FF"},
    {"binary", 5, 2, 0, ' ', "101"},
    {"base67", 66, 67, 0, ' ', "&"},
    {"zeroInBase1", 0, 1, 0, ' ', "0"},
    {"base1", 5, 1, 0, ' ', ""},
    {"base68", -5, 68, 0, ' ', "-"},
    {"int64Min", INT64_MIN, 10, 0, ' ', "-9223372036854775808"},
    {"hexGroupsOfFour", 0xFFFFFFFFll, 16, 4, '_', "FFFF_FFFF"},
};

class NumberToText : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberToText, givesTheExpectedText) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(numberToText(c.value, c.base, c.groupSize, c.groupChar), c.expected) << c.value << " base " << c.base;
}

INSTANTIATE_TEST_SUITE_P(Table, NumberToText, testing::ValuesIn(numberCases), rowName);

TEST(NumberToTextGrouping, blankGroupCharStandsForTheLocaleSeparator) {
  // Built from the variable, not written out, because the separator depends on the locale the
  // tests run in.
  const std::string expected = std::string("1") + groupSeparator + "000";
  EXPECT_EQ(numberToText(1000, 10, 3, ' '), expected);
}

TEST(GroupSeparator, isACommaWhenTheLocaleHasNone) {
  const char* old = std::getenv("LC_ALL");
  // Copied before setenv, which may invalidate the text getenv returned; afterwards old serves
  // only as a null test.
  const std::string saved = old ? old : "";
  setenv("LC_ALL", "C", 1);
  readGroupSeparator();
  EXPECT_EQ(groupSeparator, ',');
  EXPECT_EQ(groupSeparatorW, L',');
  // A variable that was not set is removed again, since unset and empty are different states.
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  // Without this second read, later tests in the process would keep the separator of the "C"
  // locale.
  readGroupSeparator();
}

struct ParseCase {
  const char* name;
  const char* text;
  int64_t defaultValue;
  uint32_t base;
  bool skipBadDigits;
  int64_t expected;
};

// Letters count as digits even above the base: "12a3" in base 10 is 1000 + 200 + 10 * 10 + 3 =
// 1303, whereas 'z' is a bad digit. Base 256 takes character codes as digits, so "AB" is 65 * 256
// + 66 = 16706. Bases 1 and 257 give the default.
const ParseCase parseCases[] = {
    {"hexPrefixOverridesBase", " 0x1F ", 7, 10, false, 31},
    {"hexSuffix", "12h", 0, 10, false, 18},
    {"hexSuffixUpper", "12H", 0, 10, false, 18},
    {"negative", "-25", 0, 10, false, -25},
    {"plusSign", "+25", 0, 10, false, 25},
    {"badDigitGivesDefault", "12z3", 7, 10, false, 7},
    {"badDigitSkipped", "12z3", 7, 10, true, 123},
    {"letterDigitInBase10", "12a3", 7, 10, false, 1303},
    {"emptyGivesDefault", "", 7, 10, false, 7},
    {"blanksGiveDefault", " \t ", 7, 10, false, 7},
    {"dollarHex", "$ff", 0, 10, false, 255},
    {"leadingZeros", "007", 1, 10, false, 7},
    {"zeroNotDefault", "0", 3, 10, false, 0},
    {"signAlone", "-", 3, 10, false, 3},
    {"questionMark", "?5", 3, 10, false, 3},
    {"binary", "101", 0, 2, false, 5},
    {"base1", "5", 3, 1, false, 3},
    {"base257", "5", 3, 257, false, 3},
    {"base256", "AB", 0, 256, false, 'A' * 256 + 'B'},
    {"wrapsLikeUnsigned", "18446744073709551615", 0, 10, false, -1},  // wraps like 64-bit unsigned arithmetic
};

class TextToNumber : public testing::TestWithParam<ParseCase> {};

TEST_P(TextToNumber, givesTheExpectedValue) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(textToNumber(c.text, c.defaultValue, c.base, c.skipBadDigits), c.expected) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, TextToNumber, testing::ValuesIn(parseCases), rowName);

struct PadCase {
  const char* name;
  const char* text;
  // A negative width counts by its size: -4 pads "ab" to "__ab".
  int32_t width;
  char fill;
  // Also decides which end survives truncation: "12345" cut to 3 is "345" when true and "123" when
  // false.
  bool rightJustify;
  bool truncate;
  const char* expected;
};

const PadCase padCases[] = {
    {"zerosOnTheLeft", "7", 3, '0', true, false, "007"},
    {"dotsOnTheRight", "7", 3, '.', false, false, "7.."},
    {"truncatedKeepsTheEnd", "12345", 3, ' ', true, true, "345"},
    {"truncatedKeepsTheStart", "12345", 3, ' ', false, true, "123"},
    {"longerKept", "12345", 3, ' ', true, false, "12345"},
    {"negativeWidth", "ab", -4, '_', true, false, "__ab"},
    {"empty", "", 2, '0', true, false, "00"},
};

class PadText : public testing::TestWithParam<PadCase> {};

TEST_P(PadText, givesTheExpectedText) {
  const PadCase& c = GetParam();
  EXPECT_EQ(padText(c.text, c.width, c.fill, c.rightJustify, c.truncate), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PadText, testing::ValuesIn(padCases), rowName);

TEST(TrimText, removesControlsAndBlanksFromTheChosenEnds) {
  EXPECT_EQ(trimText(" \t a b \r\n", true, true), "a b");
  EXPECT_EQ(trimText(" \t a b \r\n", true, false), "a b \r\n");
  EXPECT_EQ(trimText(" \t a b \r\n", false, true), " \t a b");
  EXPECT_EQ(trimText(std::wstring(L"  x  "), true, true), L"x");
}

TEST(TrimText, leftTrimKeepsTheLastCharacterOfABlankText) {
  EXPECT_EQ(trimText("   ", true, true), "");
  // A left trim alone stops at the last character, even a blank one; only a right trim can empty
  // the text.
  EXPECT_EQ(trimText("   ", true, false), " ");
  EXPECT_EQ(trimText("   ", false, true), "");
  EXPECT_EQ(trimText("", true, true), "");
}

TEST(BoolToText, namesBothValues) {
  EXPECT_EQ(boolToText(true), "true");
  EXPECT_EQ(boolToText(false), "false");
}

TEST(CopyTextToArray, copiesAtMostMaxCharsAndTerminates) {
  const std::wstring forty(40, L'x');
  wchar_t dest[41];
  std::fill(std::begin(dest), std::end(dest), L'#');
  EXPECT_EQ(copyTextToArray(forty, dest, 31), 31);
  EXPECT_EQ(std::wstring(dest), std::wstring(31, L'x'));
  // The 31 characters fill 0 to 30 and the terminator 31, so the mark at 32 must be untouched.
  EXPECT_EQ(dest[32], L'#');

  EXPECT_EQ(copyTextToArray(L"abc", dest, 31), 3);
  EXPECT_EQ(std::wstring(dest), L"abc");

  dest[0] = L'#';
  EXPECT_EQ(copyTextToArray(L"abc", dest, 0), 0);
  // Zero characters still cost one element for the terminator, so an array needs room for maxChars
  // + 1.
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(copyTextToArray(L"abc", nullptr, 5), 0);
}

TEST(Utf8, roundTripsAndReplacesMalformedBytes) {
  // These characters take one, two, three and four bytes in UTF-8.
  const std::wstring wide = L"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(utf8ToWide(wideToUtf8(wide)), wide);
  // The literal is split because a hex escape takes every hex digit that follows, and 'b' is one.
  EXPECT_EQ(utf8ToWide("a\xff"
                       "b"),
            L"a\uFFFDb");
  // A sequence cut short gives one replacement character for each of its bytes, not one for the
  // whole.
  EXPECT_EQ(utf8ToWide("\xe2\x82"), L"\uFFFD\uFFFD");
}

}  // namespace
