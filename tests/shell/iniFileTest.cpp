/*
 * Checks how integers are parsed from settings text, then how typed reads and writes behave on a
 * real file. The parser runs through a table without any file, while the file tests share a
 * fixture that gives each one an empty directory. Reads cover defaults and odd spellings; writes
 * are read back as strings to see the stored text itself.
 */
#include "iniFile.h"
#include "rowName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// One text and its parsed number; nullopt means that the text must be rejected, which differs from
// a parsed 0.
struct IntegerCase {
  const char* name;
  const char* text;
  std::optional<int32_t> value;
};

// Hexadecimal is taken as a 32-bit pattern, so 0xFFFFFFFF is -1, and only a ninth significant
// digit overflows. Decimal has to fit the signed range: 2147483647 passes and 2147483648 does not.
const IntegerCase kIntegers[] = {
    {"zero", "0", 0},
    {"seven", "7", 7},
    {"minusOne", "-1", -1},
    {"plusSign", "+5", 5},
    {"minusFive", "-5", -5},
    {"hex", "0x10", 16},
    {"hexUpperX", "0X1f", 31},
    {"hexAllOnesIsMinusOne", "0xFFFFFFFF", -1},
    {"hexMax", "0x7fffffff", INT32_MAX},
    {"hexLeadingZeros", "0x000000001", 1},  // leading zeros do not count
    {"decimalMax", "2147483647", INT32_MAX},
    {"decimalMin", "-2147483648", INT32_MIN},
    {"decimalOverflow", "2147483648", std::nullopt},
    {"decimalUnderflow", "-2147483649", std::nullopt},
    {"manyDigits", "99999999999999999999", std::nullopt},
    {"hexOverflow", "0x100000000", std::nullopt},
    {"hexPrefixAlone", "0x", std::nullopt},  // "0x" alone is not more than two characters: decimal
    {"hexBadDigit", "0xg", std::nullopt},
    {"empty", "", std::nullopt},
    {"letters", "abc", std::nullopt},
    {"fraction", "1.5", std::nullopt},
    {"twoNumbers", "1 2", std::nullopt},
    {"signAlone", "-", std::nullopt},
    {"twoSigns", "--1", std::nullopt},
    {"negativeHex", "-0x10", std::nullopt},
    {"dollarPrefix", "$10", std::nullopt},
    {"trailingLetters", "10abc", std::nullopt},
};

class IniInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniInteger, ParsesDecimalAndHexadecimal) {
  EXPECT_EQ(tonvell::parseIniInteger(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, IniInteger, ::testing::ValuesIn(kIntegers), rowName);

class IniFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory;
    // leftovers under the same id are removed first.
    dir_ = fs::temp_directory_path() / ("tonvell-ini-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Tonvellset.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a test
  // opens the file.
  void put(const char* text) { std::ofstream(path_, std::ios::binary) << text; }
  fs::path dir_;
  std::string path_;
};

TEST_F(IniFileTest, ReadsTypedValuesWithDefaults) {
  put("[Common]\nOpenDevice=0x0\nSelectDevice=junk\nSoundCardID= 0x2 \nFlag=-3\n");
  tonvell::TIniFile ini(path_);
  EXPECT_FALSE(ini.ReadBool("Common", "OpenDevice", true));
  EXPECT_TRUE(ini.ReadBool("Common", "Flag", false));  // any non-zero value is true
  EXPECT_TRUE(ini.ReadBool("Common", "Missing", true));
  EXPECT_EQ(ini.ReadInteger("Common", "SelectDevice", 0), 0);  // not a number: default
  EXPECT_EQ(ini.ReadInteger("Common", "SoundCardID", -1), 2);
  EXPECT_TRUE(ini.ReadBool("Common", "SelectDevice", true));
}

TEST_F(IniFileTest, WritesDecimalText) {
  tonvell::TIniFile ini(path_);
  // SetUp creates only the directory, so this first write has to succeed without an existing file.
  ASSERT_TRUE(ini.WriteBool("Common", "OpenDevice", true));
  ASSERT_TRUE(ini.WriteInteger("Common", "SelectDevice", -1));
  ASSERT_TRUE(ini.WriteBool("Common", "Other", false));
  EXPECT_EQ(ini.ReadString("Common", "OpenDevice", ""), "1");
  EXPECT_EQ(ini.ReadString("Common", "SelectDevice", ""), "-1");
  EXPECT_EQ(ini.ReadString("Common", "Other", ""), "0");
}

}  // namespace
