// Plain decisions of the shell: dialog placement, settings location, volume commands, card list.
#include "cardList.h"
#include "dialogGeometry.h"
#include "settingsLocation.h"
#include "volumeCommand.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using tonvell::WindowGeometry;

// The dialog is 420 by 330, and each offset is half the space left over: (1024 - 420) / 2 = 302
// and (768 - 330) / 2 = 219. For a screen of 401 by 301 the differences are -19 and -29, which
// give -9 and -14; rounding down would give -10 and -15.
TEST(DialogGeometry, CentresOnTheWholeScreenWithTruncatingDivision) {
  struct Case {
    const char* name;
    int w, h;
    WindowGeometry expected;
  } cases[] = {
      {"screen1024x768", 1024, 768, {302, 219, 420, 330}},
      {"screen1920x1080", 1920, 1080, {750, 375, 420, 330}},
      {"oddSizes", 1025, 769, {302, 219, 420, 330}},
      {"smallerThanTheDialog", 401, 301, {-9, -14, 420, 330}},  // smaller than the dialog: toward zero, not down
      {"noScreen", 0, 0, {-210, -165, 420, 330}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tonvell::centredDialog(c.w, c.h), c.expected) << c.w << "x" << c.h;
  }
  EXPECT_FALSE(tonvell::isShown(tonvell::kHiddenGeometry));
  EXPECT_EQ(tonvell::kHiddenGeometry, (WindowGeometry{-100, -100, 0, 0}));
}

// A null pointer stands for an unset variable. Only an absolute XDG_CONFIG_HOME counts; otherwise
// the path is built on HOME, and without that on the home folder passed as the second argument.
TEST(SettingsLocation, FollowsXdgConfigHome) {
  struct Case {
    const char* name;
    const char* config;
    const char* home;
    const char* expected;
  } cases[] = {
      {"absoluteConfigHome", "/x/cfg", "/home/u", "/x/cfg/Tonvell/Tonvellset.ini"},
      {"trailingSlash", "/x/cfg/", "/home/u", "/x/cfg/Tonvell/Tonvellset.ini"},
      {"unsetConfigHome", nullptr, "/home/u", "/home/u/.config/Tonvell/Tonvellset.ini"},
      {"emptyConfigHome", "", "/home/u", "/home/u/.config/Tonvell/Tonvellset.ini"},
      {"relativeConfigHomeIgnored", "relative/cfg", "/home/u", "/home/u/.config/Tonvell/Tonvellset.ini"},
      {"neitherSet", nullptr, nullptr, "/pw/home/.config/Tonvell/Tonvellset.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, const char*> env{{"XDG_CONFIG_HOME", c.config}, {"HOME", c.home}};
    // Looking up any other name inserts a null pointer, so it reads as unset and the machine's
    // real environment has no influence.
    auto getenv = [&](const char* n) { return env[n]; };
    EXPECT_EQ(tonvell::settingsFilePath(getenv, "/pw/home"), c.expected);
  }
}

// No value means there is no command to run. Alsamixer needs a terminal, so it alone is not
// enough, and x-terminal-emulator is taken before xterm when both are there.
TEST(VolumeCommand, PrefersPavucontrolThenAlsamixerInATerminal) {
  using tonvell::ProgramCall;
  using tonvell::VolumeView;
  struct Case {
    const char* name;
    std::set<std::string> installed;
    std::optional<ProgramCall> playback, recording;
  } cases[] = {
      {"pavucontrolFirst",
       {"pavucontrol", "alsamixer", "xterm"},
       ProgramCall{"pavucontrol", {"--tab=3"}},
       ProgramCall{"pavucontrol", {"--tab=4"}}},
      {"alsamixerInTheDebianTerminal",
       {"alsamixer", "x-terminal-emulator", "xterm"},
       ProgramCall{"x-terminal-emulator", {"-e", "alsamixer", "--view=playback"}},
       ProgramCall{"x-terminal-emulator", {"-e", "alsamixer", "--view=capture"}}},
      {"alsamixerInXterm",
       {"alsamixer", "xterm"},
       ProgramCall{"xterm", {"-e", "alsamixer", "--view=playback"}},
       ProgramCall{"xterm", {"-e", "alsamixer", "--view=capture"}}},
      {"noTerminal", {"alsamixer"}, std::nullopt, std::nullopt},  // no terminal to show it in
      {"noMixer", {"xterm"}, std::nullopt, std::nullopt},
      {"nothingInstalled", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers from the row's set, so the result does not depend on what is installed on the
    // machine. The set has no order of preference; that comes from volumeCommandFor.
    auto installed = [&](const std::string& p) { return c.installed.count(p) > 0; };
    EXPECT_EQ(tonvell::volumeCommandFor(VolumeView::Playback, installed), c.playback);
    EXPECT_EQ(tonvell::volumeCommandFor(VolumeView::Recording, installed), c.recording);
  }
}

// A line break ends an item and does not start another: "A\r\nB\r\n" gives two items, a lone
// "\r\n" gives one empty item, and empty text gives none. CRLF counts as a single break, yet CR or
// LF alone also ends a line.
TEST(CardList, OneItemPerLineKeepingEmptyLines) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* text;
    V items;
  } cases[] = {
      {"empty", "", {}},
      {"oneCard", "HDA Intel\r\n", {"HDA Intel"}},
      {"twoCards", "A\r\nB\r\n", {"A", "B"}},
      {"cardWithoutAName", "A\r\n\r\nC\r\n", {"A", "", "C"}},  // a card without a name keeps its place
      {"lineFeeds", "A\nB", {"A", "B"}},
      {"carriageReturns", "A\rB\r", {"A", "B"}},
      {"oneEmptyLine", "\r\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tonvell::splitCardList(c.text), c.items) << c.text;
  }
}

}  // namespace
