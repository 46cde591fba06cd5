// What tonvell-loop prints about itself: the counts of its status line and summary, and the card
// list, whose names come from the cards themselves.
#include "loopStatus.h"
#include "rowName.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using tonvell::LoopStats;

LoopStats countedStats() {
  LoopStats s;
  s.dropouts = 1;
  s.catchUps = 2;
  s.repeats = 3;
  s.delayMs = 85;
  return s;
}

// The repeats (a few ms played twice) are no gap, but the listener may hear them: both texts show
// them beside the catch-ups.
TEST(LoopStatus, StatusLineShowsDropoutsCatchUpsAndRepeatsApart) {
  EXPECT_NE(tonvell::statusLine(countedStats()).find("dropouts 1  catch-ups 2  repeats 3"), std::string::npos)
      << tonvell::statusLine(countedStats());
}

TEST(LoopStatus, SummaryShowsDropoutsCatchUpsAndRepeatsApart) {
  const std::string summary = tonvell::summaryLine(12.0, countedStats());
  EXPECT_NE(summary.find("dropouts 1; catch-ups 2; repeats 3; last delay 85 ms"), std::string::npos) << summary;
}

struct CardNameCase {
  const char* name;
  std::string card;   // the name the card gives itself
  std::string shown;  // its line in the list
};

class LoopCardList : public ::testing::TestWithParam<CardNameCase> {};

// A card's name reaches the terminal escaped: it can neither send the terminal commands nor make a
// line of its own that reads as another card.
TEST_P(LoopCardList, ShowsEachCardOnOneLineWithItsControlCharactersEscaped) {
  const std::string text = tonvell::cardListText({"First", GetParam().card});
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 3u) << text;
  EXPECT_EQ(all[0], "-1: default (the system's default device)");
  EXPECT_EQ(all[1], "0: First");
  EXPECT_EQ(all[2], "1: " + GetParam().shown);
  for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
}

// The escapes themselves are printableArgument's (its own table); these rows are what a name could do
// to the list.
const CardNameCase kCardNames[] = {
    {"plainName", "USB Audio CODEC", "USB Audio CODEC"},
    {"newlineMakesNoCardOfItsOwn", "Mic\n2: Fake card", "Mic\\n2: Fake card"},
    {"terminalTitleSequence", "Card\x1b]0;owned\x07", "Card\\e]0;owned\\x07"},
};
INSTANTIATE_TEST_SUITE_P(Table, LoopCardList, ::testing::ValuesIn(kCardNames), rowName);

}  // namespace
