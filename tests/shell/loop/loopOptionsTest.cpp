// The command line of tonvell-loop: each row a command line and what it must give.
#include "loopOptions.h"
#include "rowName.h"

#include <gtest/gtest.h>

namespace {

using tonvell::LatencyMode;
using tonvell::LoopInput;
using tonvell::LoopOptions;
using tonvell::StatusLines;

// Checks three things the program's user sees: how a command line is parsed, how an argument is
// escaped for an error message, and what the usage text names. The first two run from tables, with
// one test body per table applied to each row. A parser row carries either the complete options it
// must give or a fragment of the error, and an empty error text selects the comparison of options.
// Expected options are built as changes to the defaults, so a row also fails when a setting it
// does not mention has moved.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  LoopOptions expected;  // compared when `error` is empty
  // Looked up with find, so a fragment is enough: "0 to 100" serves the rows for 101, -5 and
  // "loud" alike.
  std::string error;     // a part of the expected message
};

// Applies a change to default-constructed options, so a row spells out just the fields that
// differ. The row for "-d 1" sets device to "1" and thereby expects the default volume, latency
// and all the rest.
LoopOptions with(std::function<void(LoopOptions&)> change) {
  LoopOptions o;
  change(o);
  return o;
}

class LoopOptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(LoopOptionsTable, ParsesOrSaysWhatIsWrong) {
  const OptionsCase& c = GetParam();
  const tonvell::LoopOptionsResult r = tonvell::parseLoopOptions(c.args);
  // A row that expects an error is finished after this check; what the parser left in the options
  // beside the error is not compared.
  if (!c.error.empty()) {
    EXPECT_NE(r.error.find(c.error), std::string::npos) << "error: '" << r.error << "'";
    return;
  }
  // A fatal check, because after an unexpected error the field comparisons below would only bury
  // the message that explains the failure.
  ASSERT_EQ(r.error, "");
  const LoopOptions& o = r.options;
  // Fields are compared one at a time so that a failure shows which one is wrong. A field added to
  // LoopOptions needs its own line here, or rows that set it pass without it being looked at.
  EXPECT_EQ(o.device, c.expected.device);
  EXPECT_EQ(o.input, c.expected.input);
  EXPECT_EQ(o.latency, c.expected.latency);
  EXPECT_EQ(o.sampleRate, c.expected.sampleRate);
  EXPECT_EQ(o.feedbackGuard, c.expected.feedbackGuard);
  EXPECT_EQ(o.volumePercent, c.expected.volumePercent);
  EXPECT_DOUBLE_EQ(o.seconds, c.expected.seconds);
  EXPECT_EQ(o.status, c.expected.status);
  EXPECT_EQ(o.listCards, c.expected.listCards);
  EXPECT_EQ(o.help, c.expected.help);
  EXPECT_EQ(o.version, c.expected.version);
}

// Rows with arguments that still expect LoopOptions{} pin the defaults: --volume=100 and
// --latency=standard must change nothing. Where options conflict the later one counts, as in -s
// then -q, or volume 10 then 20. In the escaping rows the argument holds the real control byte,
// while the expected text has doubled backslashes because the message must contain a visible
// backslash followed by a letter or hex digits.
const OptionsCase kCases[] = {
    {"NoOptionsIsDefaultDeviceFullVolumeUntilStopped", {}, LoopOptions{}, ""},
    {"DeviceNumberLong", {"--device=2"}, with([](LoopOptions& o) { o.device = "2"; }), ""},
    {"DeviceNameWithSpacesAsSeparateValue",
     {"--device", "USB Audio CODEC"},
     with([](LoopOptions& o) { o.device = "USB Audio CODEC"; }),
     ""},
    {"DeviceShort", {"-d", "1"}, with([](LoopOptions& o) { o.device = "1"; }), ""},
    {"DeviceWithoutValue", {"--device"}, {}, "--device needs a value"},
    {"DeviceEmpty", {"--device="}, {}, "--device needs a card number or name"},
    {"InputMic", {"--input=mic"}, with([](LoopOptions& o) { o.input = LoopInput::microphone; }), ""},
    {"InputMicrophoneSpelledOut",
     {"-i", "microphone"},
     with([](LoopOptions& o) { o.input = LoopInput::microphone; }),
     ""},
    {"InputLine", {"--input", "line"}, with([](LoopOptions& o) { o.input = LoopInput::line; }), ""},
    {"InputUnknown", {"--input=spdif"}, {}, "--input takes mic or line"},
    {"LowLatency", {"--low-latency"}, with([](LoopOptions& o) { o.latency = LatencyMode::low; }), ""},
    {"LowLatencyShort", {"-l"}, with([](LoopOptions& o) { o.latency = LatencyMode::low; }), ""},
    {"LowLatencyTakesNoValue", {"--low-latency=yes"}, {}, "--low-latency takes no value"},
    {"LatencyStandard", {"--latency=standard"}, LoopOptions{}, ""},
    {"LatencyLow", {"--latency", "low"}, with([](LoopOptions& o) { o.latency = LatencyMode::low; }), ""},
    {"LatencyLowest", {"--latency=lowest"}, with([](LoopOptions& o) { o.latency = LatencyMode::lowest; }), ""},
    {"LatencyUnknown", {"--latency=fast"}, {}, "--latency takes standard, low or lowest, not 'fast'"},
    {"RateFullBand", {"--rate=48000"}, with([](LoopOptions& o) { o.sampleRate = 48000; }), ""},
    {"RateOfTheDevice", {"--rate", "0"}, with([](LoopOptions& o) { o.sampleRate = 0; }), ""},
    {"RateTooLow", {"--rate=4000"}, {}, "--rate takes samples per second from 8000 to 192000"},
    {"RateNotANumber", {"--rate=cd"}, {}, "--rate takes samples per second"},
    {"FeedbackGuardOff", {"--no-feedback-guard"}, with([](LoopOptions& o) { o.feedbackGuard = false; }), ""},
    {"VolumeZero", {"--volume=0"}, with([](LoopOptions& o) { o.volumePercent = 0; }), ""},
    {"VolumeWithPercentSign", {"-v", "70%"}, with([](LoopOptions& o) { o.volumePercent = 70; }), ""},
    {"VolumeHundred", {"--volume=100"}, LoopOptions{}, ""},
    {"VolumeAboveHundred", {"--volume=101"}, {}, "0 to 100"},
    {"VolumeNegative", {"--volume=-5"}, {}, "0 to 100"},
    {"VolumeNotANumber", {"--volume=loud"}, {}, "0 to 100"},
    {"TimeWhole", {"--time=10"}, with([](LoopOptions& o) { o.seconds = 10; }), ""},
    {"TimeFraction", {"-t", "0.5"}, with([](LoopOptions& o) { o.seconds = 0.5; }), ""},
    {"TimeZero", {"--time=0"}, {}, "above 0"},
    {"TimeText", {"--time=soon"}, {}, "above 0"},
    {"TimeInfinite", {"--time=inf"}, {}, "above 0"},
    {"Status", {"--status"}, with([](LoopOptions& o) { o.status = StatusLines::always; }), ""},
    {"QuietAfterStatusWins", {"-s", "-q"}, with([](LoopOptions& o) { o.status = StatusLines::never; }), ""},
    {"List", {"--list"}, with([](LoopOptions& o) { o.listCards = true; }), ""},
    {"HelpLong", {"--help"}, with([](LoopOptions& o) { o.help = true; }), ""},
    {"HelpShort", {"-h"}, with([](LoopOptions& o) { o.help = true; }), ""},
    {"Version", {"--version"}, with([](LoopOptions& o) { o.version = true; }), ""},
    {"VersionTakesNoValue", {"--version=2"}, {}, "--version takes no value"},
    {"Everything",
     {"-d", "USB", "--input=line", "-l", "--volume", "30", "--time=2.5", "--quiet"},
     with([](LoopOptions& o) {
       // The row mixes the accepted forms: a value as the next argument, a value after '=', and
       // bare flags. Since -l stands directly before --volume, it also shows that a flag does not
       // swallow the argument after it.
       o.device = "USB";
       o.input = LoopInput::line;
       o.latency = LatencyMode::low;
       o.volumePercent = 30;
       o.seconds = 2.5;
       o.status = StatusLines::never;
     }),
     ""},
    {"LaterValueWins", {"--volume=10", "--volume=20"}, with([](LoopOptions& o) { o.volumePercent = 20; }), ""},
    {"UnknownLongOption", {"--loud"}, {}, "unknown option '--loud'"},
    {"UnknownShortOption", {"-x"}, {}, "unexpected argument '-x'"},
    {"BundledShortOptionsAreNotTaken", {"-lq"}, {}, "unexpected argument '-lq'"},
    {"StrayWord", {"hw:0"}, {}, "unexpected argument 'hw:0'"},
    {"LoneDashes", {"--"}, {}, "unexpected argument '--'"},
    {"ControlCharactersOfAValueAreEscaped", {"--input=\x1b[2Jmic\n"}, {}, "not '\\e[2Jmic\\n'"},
    {"ControlCharactersOfAnArgumentAreEscaped", {"\x07\x9b"}, {}, "unexpected argument '\\x07\\x9b'"},
    {"ControlCharactersOfAnOptionAreEscaped", {"--lo\rud"}, {}, "unknown option '--lo\\rud'"},
};

// GoogleTest accepts only letters, digits and underscores in the names a generator such as rowName
// returns, and they must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Table, LoopOptionsTable, ::testing::ValuesIn(kCases), rowName);

struct PrintableCase {
  const char* name;
  std::string text;
  // The whole result, compared for equality, unlike the error fragment of an options row.
  std::string shown;
};

class PrintableArgument : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableArgument, EscapesWhatATerminalWouldObey) {
  EXPECT_EQ(tonvell::printableArgument(GetParam().text), GetParam().shown);
}

const PrintableCase kPrintables[] = {
    {"plainText", "USB Audio", "USB Audio"},
    {"chineseText", "麦克风", "麦克风"},
    {"escapeSequence", "\x1b]0;title\x07", "\\e]0;title\\x07"},
    {"lineBreaksAndTab", "a\r\nb\tc", "a\\r\\nb\\tc"},
    {"delete", "x\x7f", "x\\x7f"},
    {"utf8ControlSequenceIntroducer",
     "\xc2\x9b"
     "2J",
     "\\u009b2J"},
    {"nonControlLatin",
     "\xc2\xa0"
     "caf\xc3\xa9",
     "\xc2\xa0"
     "caf\xc3\xa9"},
    {"backslashReadsBack", "C:\\x", "C:\\\\x"},
    {"strayByte", "\x9b", "\\x9b"},
    {"cutSequence", "ab\xe4\xb8", "ab\\xe4\\xb8"},
    {"overlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
};

INSTANTIATE_TEST_SUITE_P(Table, PrintableArgument, ::testing::ValuesIn(kPrintables), rowName);

TEST(LoopUsage, NamesEveryOptionAndTheExitCodes) {
  const std::string usage = tonvell::loopUsage();
  // The two leading dashes matter: "--latency" does not occur inside "--low-latency", so each of
  // the two must be named on its own.
  for (const char* option : {"--device", "--input", "--low-latency", "--latency", "--rate", "--volume",
                             "--no-feedback-guard", "--time", "--status", "--quiet", "--list", "--help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  EXPECT_NE(usage.find("Exit status"), std::string::npos);
}

}  // namespace
