/*
 * Checks how one value is read from and written to an ini-style settings text, first on strings
 * and then on real files. Two tables feed profileLookup and profileUpdate, which take the whole
 * text as an argument, so the rules of the format are tested without a disk. The ProfileFile tests
 * then go through GetPrivateProfileStringA and WritePrivateProfileStringA on a path in a folder
 * made for each test. Those about refusals set up an obstacle, expect the default or a failed
 * write, and where a regular file was there compare its bytes with what it held before.
 */
#include "ordinaryFileUser.h"
#include "privateProfile.h"
#include "rowName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using tonvell::profileLookup;
using tonvell::profileUpdate;

namespace {

// One lookup and its answer. An expected "DEF" means nothing was found, because that is the
// default the test passes in; an expected empty string means the key was found with no value, so
// the two outcomes stay apart.
struct LookupCase {
  const char* name;
  const char* content;
  const char* section;
  const char* key;
  const char* expected;
};

// In the last row the literal is split before A=5 because a hex escape takes every hex digit that
// follows: written together, \xBF and A would be read as the single escape \xBFA. The other rows
// with a mark need no split, as '[' or a backslash ends the escape.
const LookupCase kLookups[] = {
    {"plain", "[Common]\nOpenDevice=0\n", "Common", "OpenDevice", "0"},
    {"namesIgnoreCase", "[common]\nopendevice=0\n", "COMMON", "OpenDEVICE", "0"},  // names ignore case
    {"trimmedCrlf", "[Common]\r\nSelectDevice = 7 \r\n", "Common", "SelectDevice",
     "7"},  // values and keys trimmed, CRLF
    {"blanksAroundHeaderAndKey", "  [ Common ]  \n\t SelectDevice\t=\t1\n", "Common", "SelectDevice", "1"},
    {"quotesStripped", "[Common]\nSoundCardID=\"3\"\n", "Common", "SoundCardID", "3"},    // quotes stripped
    {"unmatchedQuoteKept", "[Common]\nSoundCardID='3\n", "Common", "SoundCardID", "'3"},  // unmatched quote kept
    {"missingSection", "[Other]\nOpenDevice=0\n", "Common", "OpenDevice", "DEF"},         // missing section
    {"missingKey", "[Common]\nOpen=0\n", "Common", "OpenDevice", "DEF"},                  // missing key
    {"emptyFile", "", "Common", "OpenDevice", "DEF"},                                     // empty file
    {"keyBeforeAnySection", "OpenDevice=0\n[Common]\n", "Common", "OpenDevice", "DEF"},   // key before any section
    {"firstSectionWins", "[Common]\nA=1\n[Common]\nA=2\nB=3\n", "Common", "A", "1"},      // first section wins
    {"laterDuplicateSectionNotRead", "[Common]\nA=1\n[Common]\nB=3\n", "Common", "B",
     "DEF"},                                                                      // later duplicates not read
    {"firstKeyWins", "[Common]\nA=1\nA=2\n", "Common", "A", "1"},                 // first key wins
    {"commentsSkipped", "[Common]\n;A=1\n#A=2\nA=3\n", "Common", "A", "3"},       // comments skipped
    {"valueKeepsLaterEquals", "[Common]\nA=x=y\n", "Common", "A", "x=y"},         // value keeps later '='
    {"presentButEmpty", "[Common]\nA=\n", "Common", "A", ""},                     // present but empty
    {"unclosedHeaderTolerated", "[Common\nA=5\n", "Common", "A", "5"},            // unclosed header tolerated
    {"noFinalLineBreak", "[Common]\nA=5", "Common", "A", "5"},                    // no final line break
    {"byteOrderMarkSkipped", "\xEF\xBB\xBF[Common]\nA=5\n", "Common", "A", "5"},  // UTF-8 byte-order mark skipped
    {"secondByteOrderMarkNotSkipped", "\xEF\xBB\xBF\xEF\xBB\xBF[Common]\nA=5\n", "Common", "A",
     "DEF"},  // only one, only at the start
    {"byteOrderMarkInsideFileNotSkipped",
     "[Common]\n\xEF\xBB\xBF"
     "A=5\n",
     "Common", "A", "DEF"},
};

class ProfileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ProfileLookup, FollowsTheProfileRules) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(profileLookup(c.content, c.section, c.key, "DEF"), c.expected) << c.content;
}

// rowName supplies each row's test name. Googletest requires these to be unique within the suite
// and made of letters, digits and underscores, which limits what a new row can be called.
INSTANTIATE_TEST_SUITE_P(Table, ProfileLookup, ::testing::ValuesIn(kLookups), rowName);

// One change and the whole text expected after it. The section is no field here: the test passes
// "Common" for every row.
struct UpdateCase {
  const char* name;
  const char* content;
  const char* key;
  const char* value;
  const char* expected;
};

// Whole texts are compared, so a stray change to any other byte fails. In onlyTheKeysLineChanges
// the line "opendevice = 0" becomes "OpenDevice=1", in the caller's spelling and without blanks,
// and keeps its CRLF, while the comment line keeps its bare LF. In addedAtSectionEnd the new key
// goes above the blank line that separates the sections, not below it.
const UpdateCase kUpdates[] = {
    {"emptyFile", "", "OpenDevice", "1", "[Common]\nOpenDevice=1\n"},
    {"existingKey", "[Common]\nOpenDevice=0\nSelectDevice=1\n", "OpenDevice", "1",
     "[Common]\nOpenDevice=1\nSelectDevice=1\n"},
    {"onlyTheKeysLineChanges", "; mine\n[Common]\r\nopendevice = 0\r\n[Other]\r\nX=y\r\n", "OpenDevice", "1",
     "; mine\n[Common]\r\nOpenDevice=1\r\n[Other]\r\nX=y\r\n"},  // only the key's line changes
    {"addedAtSectionEnd", "[Common]\nA=1\n\n[Other]\nX=y\n", "B", "2",
     "[Common]\nA=1\nB=2\n\n[Other]\nX=y\n"},  // added at section end
    {"addedAfterLastLine", "[Common]\nA=1", "B", "2", "[Common]\nA=1\nB=2\n"},
    {"sectionAdded", "[Other]\nX=y", "A", "1", "[Other]\nX=y\n[Common]\nA=1\n"},
    {"sectionAddedCrlf", "[Other]\r\nX=y\r\n", "A", "1", "[Other]\r\nX=y\r\n[Common]\r\nA=1\r\n"},
    {"byteOrderMarkKeptKeyChanged", "\xEF\xBB\xBF[Common]\nA=1\n", "A", "2",
     "\xEF\xBB\xBF[Common]\nA=2\n"},  // the mark stays, the section is found
    {"byteOrderMarkKeptKeyAdded", "\xEF\xBB\xBF[Common]\nA=1\n", "B", "2", "\xEF\xBB\xBF[Common]\nA=1\nB=2\n"},
    {"byteOrderMarkOnlySectionAdded", "\xEF\xBB\xBF", "A", "1", "\xEF\xBB\xBF[Common]\nA=1\n"},
};

class ProfileUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(ProfileUpdate, ChangesOnlyItsKey) {
  const UpdateCase& c = GetParam();
  EXPECT_EQ(profileUpdate(c.content, "Common", c.key, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileUpdate, ::testing::ValuesIn(kUpdates), rowName);

// Gives each test a path two levels below the temporary folder and creates neither level, so a
// test either lets the first write make them or builds them itself.
class ProfileFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run in parallel processes out of each
    // other's folder.
    dir_ = fs::temp_directory_path() / ("tonvell-profile-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same process id.
    fs::remove_all(dir_);
    path_ = (dir_ / "Tonvell" / "Tonvellset.ini").string();
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the link to /dev/zero
  // made below goes without touching the device.
  void TearDown() override { fs::remove_all(dir_); }
  // Returns the raw bytes, so line ends and a byte-order mark count in comparisons. A file that
  // cannot be opened gives an empty string.
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(ProfileFile, MissingFileReadsDefaultAndWriteCreatesFolderAndFile) {
  EXPECT_EQ(tonvell::GetPrivateProfileStringA("Common", "OpenDevice", "d", path_), "d");
  ASSERT_TRUE(tonvell::WritePrivateProfileStringA("Common", "OpenDevice", "1", path_));
  EXPECT_EQ(content(), "[Common]\nOpenDevice=1\n");
  EXPECT_EQ(tonvell::GetPrivateProfileStringA("common", "opendevice", "d", path_), "1");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Tonvell"), fs::directory_iterator()), 1);
}

TEST_F(ProfileFile, KeepsTheFileModeAndWritesThroughALink) {
  ASSERT_TRUE(tonvell::WritePrivateProfileStringA("Common", "A", "1", path_));
  // Narrower than the mode a new file commonly gets, so a replacement file created with default
  // permissions would show up in the last check.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path link = dir_ / "link.ini";
  fs::create_symlink(path_, link);
  ASSERT_TRUE(tonvell::WritePrivateProfileStringA("Common", "B", "2", link.string()));
  // Renaming a new file over the link's own name would turn the link into a regular file and leave
  // the target without B.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(content(), "[Common]\nA=1\nB=2\n");
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ProfileFile, AFileThatCannotBeReadGivesTheDefaultsSaysWhyAndIsNeverReplaced) {
  ASSERT_TRUE(tonvell::WritePrivateProfileStringA("Common", "OpenDevice", "0", path_));
  EXPECT_TRUE(tonvell::profileReadable(path_));
  fs::permissions(path_, fs::perms::none);
  {
    // The block ends the change of user before the mode is restored below, since only the file's
    // owner or root may change it.
    shelltest::ordinaryFileUser user;
    int error = 0;
    EXPECT_FALSE(tonvell::profileReadable(path_, &error));
    EXPECT_EQ(error, EACCES);
    // The default differs from the stored "0", so this answer cannot have come from the file.
    EXPECT_EQ(tonvell::GetPrivateProfileStringA("Common", "OpenDevice", "1", path_), "1");
    EXPECT_FALSE(tonvell::WritePrivateProfileStringA("Common", "OpenDevice", "1", path_));
  }
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(content(), "[Common]\nOpenDevice=0\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Tonvell"), fs::directory_iterator()), 1);
}

TEST_F(ProfileFile, AReadOnlyFileIsReadButNotReplaced) {
  ASSERT_TRUE(tonvell::WritePrivateProfileStringA("Common", "OpenDevice", "0", path_));
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(path_, readOnly);
  EXPECT_TRUE(tonvell::profileReadable(path_));
  EXPECT_EQ(tonvell::GetPrivateProfileStringA("Common", "OpenDevice", "1", path_), "0");
  // The folder is still writable, and renaming a new file over this one needs only that, so the
  // refusal has to come from the file's own mode. Changing a key and adding one are both tried.
  EXPECT_FALSE(tonvell::WritePrivateProfileStringA("Common", "OpenDevice", "1", path_));
  EXPECT_FALSE(tonvell::WritePrivateProfileStringA("Common", "Other", "1", path_));
  EXPECT_EQ(content(), "[Common]\nOpenDevice=0\n");
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, readOnly);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Tonvell"), fs::directory_iterator()), 1);
}

TEST_F(ProfileFile, RefusesWhatCannotBeOneLineAndLeavesTheFile) {
  ASSERT_TRUE(tonvell::WritePrivateProfileStringA("Common", "A", "1", path_));
  // Section, key and value of each refused write. Each would read back as something else or not at
  // all: "1\n[X]" would start a new section, "A=B" would become key A with value "B=1", ";A" would
  // be a comment, and " 1" would lose its blank to trimming.
  const char* bad[][3] = {
      {"Common", "A", "1\n[X]"}, {"Common", "A=B", "1"}, {"Com]mon", "A", "1"}, {"", "A", "1"},
      {"Common", "", "1"},       {"Common", "A", " 1"},  {"Common", ";A", "1"}, {"Common", "A", "1\r"}};
  for (auto& b : bad) EXPECT_FALSE(tonvell::WritePrivateProfileStringA(b[0], b[1], b[2], path_)) << b[1] << b[2];
  EXPECT_EQ(content(), "[Common]\nA=1\n");
}

TEST_F(ProfileFile, AFolderInTheWayFailsCleanly) {
  // Creates the file's own path as a folder; the second half of the test puts a file where the
  // parent folder should be, so that the folder cannot be created.
  fs::create_directories(path_);  // a directory where the file should be
  EXPECT_EQ(tonvell::GetPrivateProfileStringA("Common", "A", "d", path_), "d");
  EXPECT_FALSE(tonvell::WritePrivateProfileStringA("Common", "A", "1", path_));
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  { std::ofstream(dir_ / "Tonvell") << "a file, not a folder"; }
  EXPECT_FALSE(tonvell::WritePrivateProfileStringA("Common", "A", "1", path_));
}

// Reads on a thread of their own, so a read that blocks fails the test instead of hanging it.
std::optional<std::string> readWithin(const std::string& path, std::chrono::seconds limit) {
  // The thread may outlive this call, so it shares ownership of the task and the task holds its
  // own copy of the path.
  auto reading = std::make_shared<std::packaged_task<std::string()>>(
      [path] { return tonvell::GetPrivateProfileStringA("Common", "A", "default", path); });
  auto result = reading->get_future();
  std::thread([reading] { (*reading)(); }).detach();
  // A future from a packaged_task does not wait in its destructor, unlike one from std::async, so
  // returning here really leaves the blocked thread behind.
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

TEST_F(ProfileFile, AFifoInPlaceOfTheFileGivesTheDefaultAtOnceAndIsNotWritten) {
  fs::create_directories(dir_ / "Tonvell");
  // Opening a FIFO for reading normally blocks until a writer opens it, and here none ever does.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(readWithin(path_, std::chrono::seconds(10)), std::optional<std::string>("default"));
  EXPECT_FALSE(tonvell::WritePrivateProfileStringA("Common", "A", "1", path_));
  EXPECT_TRUE(fs::is_fifo(path_));
  // A link to a FIFO is no better.
  const fs::path link = dir_ / "link.ini";
  fs::create_symlink(path_, link);
  EXPECT_EQ(readWithin(link.string(), std::chrono::seconds(10)), std::optional<std::string>("default"));
}

TEST_F(ProfileFile, ADeviceInPlaceOfTheFileIsNotRead) {
  fs::create_directories(dir_ / "Tonvell");
  // /dev/zero never ends: reading it would fill the memory.
  fs::create_symlink("/dev/zero", path_);
  EXPECT_EQ(readWithin(path_, std::chrono::seconds(10)), std::optional<std::string>("default"));
  EXPECT_FALSE(tonvell::WritePrivateProfileStringA("Common", "A", "1", path_));
}

// The counterpart of the FIFO and device tests: what a link points to decides, not that it is a
// link.
TEST_F(ProfileFile, ALinkToARegularFileIsRead) {
  ASSERT_TRUE(tonvell::WritePrivateProfileStringA("Common", "A", "5", path_));
  const fs::path link = dir_ / "link.ini";
  fs::create_symlink(path_, link);
  EXPECT_EQ(readWithin(link.string(), std::chrono::seconds(10)), std::optional<std::string>("5"));
}

TEST_F(ProfileFile, AFileStartingWithAByteOrderMarkKeepsItsFirstSection) {
  fs::create_directories(dir_ / "Tonvell");
  { std::ofstream(path_, std::ios::binary) << "\xEF\xBB\xBF[Common]\r\nA=3\r\n"; }
  EXPECT_EQ(tonvell::GetPrivateProfileStringA("Common", "A", "d", path_), "3");
  ASSERT_TRUE(tonvell::WritePrivateProfileStringA("Common", "B", "4", path_));
  // The added line takes the file's CRLF, and the mark stays in front.
  EXPECT_EQ(content(), "\xEF\xBB\xBF[Common]\r\nA=3\r\nB=4\r\n");
}

}  // namespace
