// The command line of a start that hands a command to the running program.
#include "instanceCommand.h"

#include <gtest/gtest.h>

namespace {

using tonvell::InstanceCommand;

// One command line, without the program name, and its outcome. Where wrong is true, the command is
// not compared and show merely fills the field.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  InstanceCommand command;
  bool wrong;
};

class InstanceCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(InstanceCommandLine, NamesOneCommandOrSaysWhatIsWrong) {
  const CommandLineCase& c = GetParam();
  const tonvell::InstanceRequest r = tonvell::instanceRequestFromArguments(c.arguments);
  // The error text is the only sign of a bad command line, so it must be empty for each accepted
  // one. It is printed when the check fails.
  EXPECT_EQ(!r.error.empty(), c.wrong) << r.error;
  if (!c.wrong) {
    EXPECT_EQ(r.command, c.command);
  }
}

// Repeating one command is accepted, while two different ones are an error. No argument at all
// means show, yet "--show" is refused: that command has no option of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, InstanceCommandLine,
    ::testing::Values(CommandLineCase{"plainStart", {}, InstanceCommand::show, false},
                      CommandLineCase{"toggle", {"--toggle"}, InstanceCommand::toggle, false},
                      CommandLineCase{"open", {"--open"}, InstanceCommand::open, false},
                      CommandLineCase{"close", {"--close"}, InstanceCommand::close, false},
                      CommandLineCase{"mute", {"--mute"}, InstanceCommand::mute, false},
                      CommandLineCase{"unmute", {"--unmute"}, InstanceCommand::unmute, false},
                      CommandLineCase{"sameTwice", {"--mute", "--mute"}, InstanceCommand::mute, false},
                      CommandLineCase{"twoCommands", {"--open", "--close"}, InstanceCommand::show, true},
                      CommandLineCase{"unknownOption", {"--frobnicate"}, InstanceCommand::show, true},
                      CommandLineCase{"showIsNoOption", {"--show"}, InstanceCommand::show, true},
                      CommandLineCase{"singleDash", {"-toggle"}, InstanceCommand::show, true},
                      CommandLineCase{"bareWord", {"toggle"}, InstanceCommand::show, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceCommandWord, EveryCommandReadsBackFromItsWord) {
  // The list is written by hand, so a new command has to be added here to be covered. The trace
  // names the word that failed to read back.
  for (InstanceCommand c : {InstanceCommand::show, InstanceCommand::toggle, InstanceCommand::open,
                            InstanceCommand::close, InstanceCommand::mute, InstanceCommand::unmute}) {
    SCOPED_TRACE(std::string(tonvell::instanceCommandWord(c)));
    EXPECT_EQ(tonvell::instanceCommandFromWord(tonvell::instanceCommandWord(c)), c);
  }
  // "shown" starts with a valid word, so this fails if the lookup accepts a mere prefix.
  EXPECT_FALSE(tonvell::instanceCommandFromWord("shown"));
}

}  // namespace
