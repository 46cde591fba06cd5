/*
 * Checks free helper functions for checksums, Base64, heap blocks, time marks, files, date text
 * and logging, mostly against fixed expected values. Tests that write files work in a temporary
 * folder which their fixture creates before and removes after each one. The log settings outlast
 * the call that changes them and are shared by the whole process, so the tests that touch them
 * clear the file name and switch the flags off at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "unaUtils.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. Binary mode keeps line ends as they were
// written.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder per test, removed afterwards.
class TempFolder : public testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart, and the test name separates
    // tests within one. The removal clears what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("tonvell-utils-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The result is the raw CRC-32 register. For "123456789" its inversion gives the well-known check
// value CBF43926; for "abc" the finished CRC is 352441C2, and CADBBE3D is its inversion.
TEST(Checksum32, matchesTheStandardCrcBeforeItsFinalInversion) {
  EXPECT_EQ(checksum32("abc", 3, 0xFFFFFFFFu), 0xCADBBE3Du);
  EXPECT_EQ(~checksum32("123456789", 9, 0xFFFFFFFFu), 0xCBF43926u);
}

TEST(Checksum32, returnsTheSeedForNoData) {
  // A null pointer counts as no data even with a length of 10.
  EXPECT_EQ(checksum32(nullptr, 10, 0x1234u), 0x1234u);
  EXPECT_EQ(checksum32("abc", 0, 0x1234u), 0x1234u);
}

// Chaining works because no final inversion is applied: the result for "hello" is the very state
// from which " world" goes on.
TEST(Checksum32, chainsAcrossPieces) {
  const uint32_t whole = checksum32("hello world", 11);
  EXPECT_EQ(checksum32(" world", 6, checksum32("hello", 5)), whole);
}

// A zero on either side gives 1, where mathematics would give the other number, so the result can
// be used as a divisor. The order of the arguments does not matter.
TEST(GreatestCommonDivisor, table) {
  struct Case {
    const char* name;
    uint32_t a, b, expected;
  } cases[] = {{"halfRate", 44100, 22050, 22050},
               {"swapped", 22050, 44100, 22050},
               {"zeroFirst", 0, 5, 1},
               {"zeroSecond", 5, 0, 1},
               {"common6", 12, 18, 6},
               {"equal", 7, 7, 7},
               {"coprime", 17, 5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(greatestCommonDivisor(c.a, c.b), c.expected) << c.a << "," << c.b;
  }
}

TEST(PickValue, choosesByCondition) {
  EXPECT_EQ(pickValue(true, 1, 2), 1);
  EXPECT_EQ(pickValue(false, 1, 2), 2);
  EXPECT_EQ(pickValue(false, "a", "b"), "b");
  int x = 0, y = 0;
  EXPECT_EQ(pickValue(true, &x, &y), &x);
}

// Three bytes become four characters, and a shorter last group is padded. The 8 bits of "f"
// (01100110) split into 011001, which is Z, and 10 filled up to 100000, which is g; two equal
// signs complete the group.
TEST(Base64, encodesTheStandardVectors) {
  struct Case {
    const char* name;
    const char* plain;
    const char* encoded;
  } cases[] = {{"empty", "", ""},
               {"oneByte", "f", "Zg=="},
               {"twoBytes", "fo", "Zm8="},
               {"threeBytes", "foo", "Zm9v"},
               {"fourBytes", "foob", "Zm9vYg=="},
               {"sixBytes", "foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeBase64(c.plain, std::strlen(c.plain)), c.encoded);
    const auto bytes = decodeBase64(c.encoded);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.plain);
  }
}

// Line breaks and blanks are dropped before grouping, so wrapped text decodes as if it were in one
// piece.
TEST(Base64, decodingSkipsCharactersOutsideTheAlphabet) {
  const auto bytes = decodeBase64("Zm9v\r\nYm Fy");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "foobar");
}

// The data holds a zero byte, so the length has to come from the size and not from a terminator.
// 256 is 85 groups of three plus one byte, so padding is covered too.
TEST(Base64, roundTripsEveryByteValue) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(decodeBase64(encodeBase64(all.data(), all.size())), all);
}

TEST(HeapBlocks, allocBlockFillsOnRequestAndGivesNoneForZero) {
  EXPECT_EQ(allocBlock(0), nullptr);
  auto* block = static_cast<uint8_t*>(allocBlock(100, true, 0xAB));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0xAB);
  // The size reported is the one asked for, without rounding.
  EXPECT_EQ(blockSize(block), 100u);
  freeBlock(block);
}

TEST(HeapBlocks, allocCopyCopiesWhenASourceIsGiven) {
  auto* copy = static_cast<char*>(allocCopy(4, "abcd"));
  // The copy has no terminating zero, so its length must be given.
  EXPECT_EQ(std::string(copy, 4), "abcd");
  freeBlock(copy);
  void* empty = allocCopy(4, nullptr);
  EXPECT_NE(empty, nullptr);
  freeBlock(empty);
}

// The pointer is passed by reference and updated in place. Sizes round up to a multiple of 512: 1,
// 300 and 512 all need 512 bytes and keep the same block, while 513 needs 1024 and carries the old
// contents over.
TEST(HeapBlocks, resizeBlockGrowsIn512ByteStepsAndKeepsABlockOfTheRightSize) {
  void* block = nullptr;
  resizeBlock(block, 1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(blockSize(block), 512u);
  std::memset(block, 0x5A, 512);
  void* const first = block;
  resizeBlock(block, 512);
  EXPECT_EQ(block, first) << "a block of the rounded size must not be reallocated";
  resizeBlock(block, 300);
  EXPECT_EQ(block, first);
  resizeBlock(block, 513);
  EXPECT_EQ(blockSize(block), 1024u);
  EXPECT_EQ(static_cast<uint8_t*>(block)[511], 0x5A) << "contents are kept";
  // Size zero frees the block and clears the pointer, so there is nothing left to free at the end.
  EXPECT_EQ(resizeBlock(block, 0), nullptr);
  EXPECT_EQ(block, nullptr);
}

TEST(ReleaseObject, clearsTheReferenceThenDestroys) {
  // Refers to the caller's own pointer variable, so its destructor can record what that variable
  // holds at the moment of destruction.
  struct Probe {
    Probe** seen;
    Probe*& ref;
    ~Probe() { *seen = ref; }
  };
  // A non-null marker that is never dereferenced. Finding null in its place proves both that the
  // destructor ran and that the reference was cleared first.
  Probe* seenAtDestruction = reinterpret_cast<Probe*>(1);
  Probe* object = nullptr;
  object = new Probe{&seenAtDestruction, object};
  EXPECT_TRUE(releaseObject(object));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(seenAtDestruction, nullptr);
}

TEST(TimeMarks, measureElapsedMillisecondsMonotonically) {
  const uint64_t mark = readTimeMark();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint64_t ms = msSinceMark64(mark);
  EXPECT_GE(ms, 30u);
  EXPECT_LT(ms, 10000u);
  EXPECT_GE(msSinceMark32(mark), 30u);
  EXPECT_GE(readTimeMark(), mark);
}

TEST(TimeMarks, aMarkFromTheFutureCountsAsNoTime) {
  // The mark lies 60 seconds ahead. A plain unsigned subtraction would wrap round to a huge time,
  // so the functions have to answer zero.
  EXPECT_EQ(msSinceMark64(readTimeMark() + 60ull * timeMarkFrequency()), 0u);
  EXPECT_EQ(msSinceMark32(UINT64_MAX), 0u);
}

using Files = TempFolder;

TEST_F(Files, writeFileAtWithAnEmptyNameFailsAndCreatesNothing) {
  EXPECT_EQ(writeFileAt(std::wstring(), "x", 1), unafw_noName);
  EXPECT_EQ(writeFileAt(std::string(), "x", 1), unafw_noName);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Files, writeFileAtWithNoDataCreatesAnEmptyFile) {
  const fs::path file = dir_ / "empty.bin";
  EXPECT_FALSE(fileIsPresent(file.string()));
  // Null data counts as nothing to write despite the length of 5, yet the file is created and the
  // call succeeds.
  EXPECT_EQ(writeFileAt(file.wstring(), nullptr, 5), unafw_ok);
  EXPECT_TRUE(fileIsPresent(file.wstring()));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(Files, writesAppendAtTheEndAndOverwriteFromTheBeginning) {
  const fs::path file = dir_ / "log.txt";
  EXPECT_EQ(writeTextFileAt(file.string(), "one\n"), unafw_ok);
  EXPECT_EQ(writeTextFileAt(file.wstring(), "two\n", 0, unafo_end), unafw_ok);
  EXPECT_EQ(readAll(file), "one\ntwo\n");
  // Writing from the beginning replaces three bytes and does not cut the file off, so the rest of
  // the text survives.
  EXPECT_EQ(writeFileAt(file.string(), "ONE", 3, 0, unafo_begin), unafw_ok);
  EXPECT_EQ(readAll(file), "ONE\ntwo\n");
}

TEST_F(Files, aFolderIsPresentButCannotBeWritten) {
  EXPECT_TRUE(fileIsPresent(dir_.string()));
  EXPECT_FALSE(fileIsPresent(std::string()));
  EXPECT_EQ(writeFileAt(dir_.string(), "x", 1), unafw_notOpened);
  // Missing parent folders are not created; the write fails just as it does for a folder.
  EXPECT_EQ(writeFileAt((dir_ / "missing" / "f").string(), "x", 1), unafw_notOpened);
}

// The extension is given without its dot. The path is compared with the link to the running
// program, so just the extension may differ.
TEST(ModulePath, replacesTheProgramExtension) {
  const std::wstring path = modulePathWithExtension(L"log");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), L'/');
  const fs::path p(path);
  EXPECT_EQ(p.extension(), ".log");
  EXPECT_EQ(p.stem(), fs::read_symlink("/proc/self/exe").stem());
  EXPECT_EQ(p.parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(DateTimeText, followsTheFormatPicture) {
  // The fields are year, month, day of the week, day, hour, minute, second and millisecond:
  // Tuesday, 5 March 2024, 07:08:09.010. Capital M is the month and small m the minute, and text
  // in single quotes is copied as it stands.
  const SYSTEMTIME t{2024, 3, 2, 5, 7, 8, 9, 10};
  EXPECT_EQ(formatDateText(&t, L"dd.MM.yyyy"), L"05.03.2024");
  EXPECT_EQ(formatDateText(&t, L"d/M/yy"), L"5/3/24");
  EXPECT_EQ(formatTimeText(&t, L"HH:mm:ss"), L"07:08:09");
  EXPECT_EQ(formatTimeText(&t, L"'at' H'h'"), L"at 7h");
  EXPECT_EQ(formatTimeText(&t, L"hh tt"), L"07 AM");
}

TEST(DateTimeText, usesTheLocaleDefaultWithoutAPictureAndRejectsBadTimes) {
  EXPECT_FALSE(formatDateText().empty());
  EXPECT_FALSE(formatTimeText().empty());
  // Month 13 and day 0 do not exist, and the answer is an empty text.
  const SYSTEMTIME bad{2024, 13, 0, 5, 7, 8, 9, 10};
  EXPECT_EQ(formatDateText(&bad), L"");
}

TEST(InfoMessageMode, namesTheLogFileAndKeepsOrSetsFlags) {
  EXPECT_EQ(setInfoMessageMode(L""), modulePathWithExtension(L"log"));
  EXPECT_EQ(setInfoMessageMode(L"<>"), modulePathWithExtension(L"log"));
  // Blanks around the name and the case of the letters are ignored.
  EXPECT_EQ(setInfoMessageMode(L"  <NoNe> "), L"");
  EXPECT_EQ(setInfoMessageMode(L" /tmp/x.log ", 0x1F, 1, 1), L"/tmp/x.log");
  // "<>" keeps the current name and -1 keeps a setting: 0x1F and the screen flag survive from the
  // call above, while the last argument switches the file flag off.
  EXPECT_EQ(setInfoMessageMode(L"<>", -1, -1, 0), L"/tmp/x.log");
  const unaLogMode mode = infoMessageMode();
  EXPECT_TRUE(mode.toScreen);
  EXPECT_FALSE(mode.toFile);
  EXPECT_EQ(mode.logProc, 0x1F);
  // Put back for the next test, which expects no file name and both flags off.
  setInfoMessageMode(L"<none>", 0, 0, 0);
}

TEST(InfoMessageMode, startsWithNoLogFileAndBothFlagsOff) {
  const unaLogMode mode = infoMessageMode();
  EXPECT_EQ(mode.fileName, L"");
  EXPECT_FALSE(mode.toFile);
  EXPECT_FALSE(mode.toScreen);
  EXPECT_FALSE(mode.writerOn);
}

using LogLines = TempFolder;

TEST_F(LogLines, areWrittenOnlyWhenForcedOrSwitchedOn) {
  const fs::path file = dir_ / "diag.log";
  // The file is named but the writer is off, so the plain line is dropped and not even an empty
  // file appears.
  setLogWriter(false, file.wstring());
  writeLogLine("quiet");
  EXPECT_FALSE(fs::exists(file));
  writeLogLine("forced", true);
  setLogWriter(true, file.wstring());
  setInfoMessageMode(L"<none>", 0xAB, 0, 0);
  setLogWriter(false, L"");
  const std::string text = readAll(file);
  // The time of writing can't be known beforehand, so just its shape is checked: date, time and
  // milliseconds.
  const std::regex stamp(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} )");
  EXPECT_TRUE(std::regex_search(text, stamp)) << text;
  EXPECT_NE(text.find(" forced\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("quiet"), std::string::npos);
  EXPECT_NE(text.find("LOGFILE    =\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("LOGPROC    =AB\r\n"), std::string::npos) << text;
}

}  // namespace
