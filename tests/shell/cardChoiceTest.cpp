// Which card the program uses at start: the stored name first (cards renumber when USB devices come
// and go), then the stored number, then the system default; and devices given as text.
#include "cardChoice.h"
#include "rowName.h"

#include <gtest/gtest.h>

namespace {

using tonvell::CardSource;

const std::vector<std::string> kCards = {"HDA Intel PCH", "USB Audio CODEC", "", "USB Audio CODEC"};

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
};

INSTANTIATE_TEST_SUITE_P(Table, CardChoiceTable, ::testing::ValuesIn(kChoices), rowName);

struct DeviceTextCase {
  const char* name;
  std::string text;
  std::optional<int32_t> expected;
};

class DeviceArgumentTable : public ::testing::TestWithParam<DeviceTextCase> {};

TEST_P(DeviceArgumentTable, ResolvesNumbersAndNames) {
  EXPECT_EQ(tonvell::parseDeviceArgument(kCards, GetParam().text), GetParam().expected);
}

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

}  // namespace
