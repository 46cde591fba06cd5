// Which card the program uses at start: the stored name first (cards renumber when USB devices come
// and go), the stored number among cards of that name, then the stored number, then the system
// default; and devices given as text.
#include "cardChoice.h"
#include "rowName.h"

#include <gtest/gtest.h>

namespace {

using tonvell::CardSource;

// The same name stands at 1 and 3, so a name alone is ambiguous, and the empty line at 2 checks
// that an empty stored name does not count as a match.
const std::vector<std::string> kCards = {"HDA Intel PCH", "USB Audio CODEC", "", "USB Audio CODEC"};
// Two headsets whose names differ past what the card list keeps (31 UTF-16 units), as the list
// shows them: cut alike.
const std::string kLongName = "Logitech USB Headset H340 Analo";
const std::vector<std::string> kCutCards = {"HDA Intel PCH", kLongName, kLongName};
// Names of 30 units and then a character outside the basic plane (two units): the list cuts before it.
const std::string kCutBeforePair = "USB Audio Device Number Seven!";
// 30 units plus a two-unit character would make 32, one over the limit of 31, so the whole
// character is dropped and the listed name ends at 30.
const std::vector<std::string> kPairCards = {kCutBeforePair, "HDA Intel PCH", kCutBeforePair};

// An expected index of -1 stands for the system default; the source tells which rule decided,
// which the index alone cannot show.
struct ChoiceCase {
  const char* name;
  std::vector<std::string> cards;
  std::string storedName;
  int32_t storedNumber;
  int32_t expectedIndex;
  CardSource expectedSource;
};

class CardChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(CardChoiceTable, PicksNameThenNumberThenDefault) {
  const ChoiceCase& c = GetParam();
  const tonvell::CardChoice choice = tonvell::chooseSoundCard(c.cards, c.storedName, c.storedNumber);
  EXPECT_EQ(choice.index, c.expectedIndex);
  EXPECT_EQ(choice.source, c.expectedSource);
}

// For "USB Audio CODEC", number 3 bears that name and is taken; numbers 0 and 2 do not, so the
// first match, 1, wins. Without a name match the number counts if it is in the list: 9 is past the
// four cards and gives -1. A stored name of 30 units does not match a 31-unit card, because only a
// longer name can have been cut. The rows copy the card lists while statics are initialised, so
// those lists must be defined above.
const ChoiceCase kChoices[] = {
    {"NameWinsOverAnotherNumber", kCards, "USB Audio CODEC", 0, 1, CardSource::name},
    {"NameMatchingTheNumberStillCountsAsName", kCards, "HDA Intel PCH", 0, 0, CardSource::name},
    {"VanishedNameFallsBackToTheNumber", kCards, "Gone Headset", 0, 0, CardSource::number},
    {"VanishedNameAndVanishedNumberGiveTheDefault", kCards, "Gone Headset", 9, -1, CardSource::systemDefault},
    {"NoNameUsesTheNumber", kCards, "", 3, 3, CardSource::number},
    {"NoNameAndNoNumberGiveTheDefault", kCards, "", -1, -1, CardSource::systemDefault},
    {"NegativeNumberGivesTheDefault", kCards, "", -7, -1, CardSource::systemDefault},
    {"PartOfANameIsNoMatch", kCards, "USB", 0, 0, CardSource::number},
    {"NameIsCaseSensitive", kCards, "usb audio codec", 0, 0, CardSource::number},
    {"EmptyCardLineIsNeverChosenByAnEmptyName", kCards, "", 2, 2, CardSource::number},
    {"NoCardsAtAll", {}, "USB Audio CODEC", 0, -1, CardSource::systemDefault},
    {"NumberPicksAmongCardsOfTheStoredName", kCards, "USB Audio CODEC", 3, 3, CardSource::name},
    {"NumberOfAnotherNameGivesTheFirstOfTheStoredName", kCards, "USB Audio CODEC", 0, 1, CardSource::name},
    {"NumberOfAnEmptyLineGivesTheFirstOfTheStoredName", kCards, "USB Audio CODEC", 2, 1, CardSource::name},
    {"NumberPicksAmongLongNamesCutAlike", kCutCards, kLongName, 2, 2, CardSource::name},
    {"UncutStoredNameMatchesItsCutCard", kCutCards, kLongName + "og Stereo B", 2, 2, CardSource::name},
    {"UncutStoredNameWithAnotherNumberGivesTheFirstCutCard", kCutCards, kLongName + "og Stereo B", 0, 1,
     CardSource::name},
    {"NameOneUnitShorterThanTheCutIsNoMatch", kCutCards, kLongName.substr(0, 30), 2, 2, CardSource::number},
    {"CutBeforeATwoUnitCharacter", kPairCards, kCutBeforePair + "\xF0\x9F\x8E\xA7 B", 2, 2, CardSource::name},
    {"CutBeforeATwoUnitCharacterOtherNumber", kPairCards, kCutBeforePair + "\xF0\x9F\x8E\xA7 B", 1, 0,
     CardSource::name},
};

INSTANTIATE_TEST_SUITE_P(Table, CardChoiceTable, ::testing::ValuesIn(kChoices), rowName);

// An empty expected value means the text names no device, which differs from -1, an explicit
// request for the default.
struct DeviceTextCase {
  const char* name;
  std::string text;
  std::optional<int32_t> expected;
};

class DeviceArgumentTable : public ::testing::TestWithParam<DeviceTextCase> {};

TEST_P(DeviceArgumentTable, ResolvesNumbersAndNames) {
  EXPECT_EQ(tonvell::parseDeviceArgument(kCards, GetParam().text), GetParam().expected);
}

// Text is more forgiving than a stored name: "usb audio" finds card 1 by part of the name in any
// case. Numbers are strict: the list ends at 3, so "4" is refused instead of falling back to the
// default, and "1x" is neither a number nor part of a name.
const DeviceTextCase kDeviceTexts[] = {
    {"NumberOfAListedCard", "1", 1},
    {"NumberPastTheList", "4", std::nullopt},
    {"MinusOneIsTheDefault", "-1", -1},
    {"WordDefault", "default", -1},
    {"OtherNegativeNumber", "-2", std::nullopt},
    {"ExactName", "HDA Intel PCH", 0},
    {"FirstOfTwoEqualNames", "USB Audio CODEC", 1},
    {"PartOfANameIgnoringCase", "usb audio", 1},
    {"UnknownName", "Bluetooth", std::nullopt},
    {"Empty", "", std::nullopt},
    {"NumberWithTrailingText", "1x", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, DeviceArgumentTable, ::testing::ValuesIn(kDeviceTexts), rowName);

// Text carries no stored number to choose between the two cards cut alike, so the first of them,
// 1, is the answer.
TEST(DeviceArgument, ALongNameFindsItsCutCard) {
  EXPECT_EQ(tonvell::parseDeviceArgument(kCutCards, kLongName + "og Stereo B"), 1);
}

}  // namespace
