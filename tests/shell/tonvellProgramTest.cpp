// The program as it is started: without a display, a second time in the same session, and with
// something other than a file in place of its settings. Sound goes to ALSA's null device and no
// sound server is reached.
#include <gtest/gtest.h>

#include "rowName.h"
#include "testProcess.h"
#include "tonvellVersion.h"

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives each test a folder of its own for the program's runtime files, settings and ALSA
// configuration, and the options that point the program there. The tests start the binary as a
// child process, wait for its socket file and judge it by its exit status, its stderr and the
// files it leaves.
class TonvellProgram : public ::testing::Test {
protected:
  void SetUp() override {
    // Short: the socket's path must fit a unix socket address (108 bytes).
    std::string name = (fs::temp_directory_path() / "tvp.XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable buffer. A fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    fs::create_directories(dir_ / "runtime");
    // The XDG base directory specification asks for a runtime folder that only its owner can
    // enter; create_directories alone would leave the mode to the umask.
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    fs::create_directories(dir_ / "config" / "Tonvell");
    // The "!" replaces the default device of the system's alsa.conf, which ALSA_CONFIG_PATH lists
    // first, instead of merging with it.
    std::ofstream(dir_ / "asound.conf") << "pcm.!default { type null }\n";
  }
  // A test's local processes are destroyed before this runs. remove_all does not follow symlinks,
  // so a settings file that links to a device loses only the link.
  void TearDown() override { fs::remove_all(dir_); }

  // The program on Qt's offscreen platform in its own runtime and settings folders.
  testProcess::options options(const std::string& session = "tonvell-test") const {
    testProcess::options o;
    // Two sessions share every folder here and differ only in WAYLAND_DISPLAY, so whatever keeps
    // them apart must come from that name. The fixture creates nothing at the PULSE_SERVER path.
    o.extraEnv = {"QT_QPA_PLATFORM=offscreen",
                  "WAYLAND_DISPLAY=" + session,  // names the session; the offscreen platform does not use it
                  "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                  "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                  "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + (dir_ / "asound.conf").string(),
                  "PULSE_SERVER=unix:" + (dir_ / "no-server").string()};
    o.unsetEnv = {"DISPLAY"};
    o.stderrFile = (dir_ / "stderr.txt").string();
    return o;
  }
  std::string stderrText() const {
    std::ifstream in(dir_ / "stderr.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits until the program of `session` listens for later starts.
  bool listening(const std::string& session, std::chrono::milliseconds limit) const {
    // The session name is put after a fixed prefix, so the default session "tonvell-test" gives
    // "tonvell-tonvell-test.socket". Only the file's existence is checked; no connection is made.
    const fs::path socket = dir_ / "runtime" / ("tonvell-" + session + ".socket");
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(socket)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::string listing() const {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) out += e.path().string() + "\n";
    return out;
  }
  // The ASSERT leaves only this helper: after a timeout the calling test records the failure and
  // carries on.
  static void expectCleanExit(testProcess& c) {
    c.signal(SIGTERM);
    const int status = c.waitStatus(20000);
    ASSERT_NE(status, -1) << "no exit on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  fs::path dir_;
};

struct NoDisplayCase {
  const char* name;
  std::vector<std::string> env;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the fixture's.
class WithoutADisplay : public TonvellProgram, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(WithoutADisplay, SaysSoInOneLineAndEndsWithOne) {
  testProcess::options o = options();
  // Replaces the whole list, dropping the offscreen platform and the session name that options()
  // sets; only the runtime folder is put back.
  o.extraEnv = GetParam().env;
  o.extraEnv.push_back("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string());
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  testProcess tonvell({TONVELL_BINARY}, o);
  ASSERT_TRUE(tonvell.started());
  const int status = tonvell.waitStatus(30000);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The whole of stderr is compared, so a further line from Qt or a library fails the test as
  // well.
  EXPECT_EQ(stderrText(), "Tonvell needs a graphical desktop session\n");
}

INSTANTIATE_TEST_SUITE_P(Table, WithoutADisplay,
                         ::testing::Values(NoDisplayCase{"nothingNamed", {}},
                                           NoDisplayCase{"emptyNames", {"DISPLAY=", "WAYLAND_DISPLAY="}},
                                           // An X display that nobody serves.
                                           NoDisplayCase{"deadXDisplay", {"DISPLAY=:87"}}),
                         rowName);

// Said before Qt starts, so the language is looked up without the application: Chinese in a
// Chinese locale, English in any other.
struct NoDisplayLanguageCase {
  const char* name;
  const char* locale;
  // The expected line without its newline, which the test adds.
  const char* said;
};

class WithoutADisplayInALanguage : public TonvellProgram,
                                   public ::testing::WithParamInterface<NoDisplayLanguageCase> {};

TEST_P(WithoutADisplayInALanguage, SaysSoInTheLocalesLanguage) {
  testProcess::options o = options();
  // LC_ALL outranks LANG and the other LC_ variables, and the emptied LANGUAGE keeps a language
  // list of the caller's out of the choice.
  o.extraEnv = {std::string("LC_ALL=") + GetParam().locale,
                "LANGUAGE=", "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string()};
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  testProcess tonvell({TONVELL_BINARY}, o);
  ASSERT_TRUE(tonvell.started());
  const int status = tonvell.waitStatus(30000);
  // A timeout fails here too: -1 does not count as a normal exit for WIFEXITED.
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(stderrText(), std::string(GetParam().said) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithoutADisplayInALanguage,
    ::testing::Values(NoDisplayLanguageCase{"chinese", "zh_CN.UTF-8", "Tonvell 需要图形桌面会话"},
                      NoDisplayLanguageCase{"english", "en_US.UTF-8", "Tonvell needs a graphical desktop session"},
                      NoDisplayLanguageCase{"posix", "C", "Tonvell needs a graphical desktop session"}),
    rowName);

// With no display variable set, --version must still print to stdout and exit with 0, where a
// plain start ends with 1.
TEST_F(TonvellProgram, VersionIsPrintedWithoutADesktop) {
  testProcess::options o = options();
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  o.stdoutFile = (dir_ / "stdout.txt").string();
  testProcess tonvell({TONVELL_BINARY, "--version"}, o);
  ASSERT_TRUE(tonvell.started());
  const int status = tonvell.waitStatus(30000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream out(dir_ / "stdout.txt");
  std::stringstream text;
  text << out.rdbuf();
  EXPECT_EQ(text.str(), "tonvell " TONVELL_VERSION "\n");
  EXPECT_EQ(stderrText(), "");
}

TEST_F(TonvellProgram, ASecondStartTellsTheFirstAndEndsWithZero) {
  testProcess first({TONVELL_BINARY}, options());
  ASSERT_TRUE(first.started());
  // The second start must come after the first is listening; started earlier, it might find nobody
  // to tell or win the claim itself.
  ASSERT_TRUE(listening("tonvell-test", 30s));

  testProcess::options o = options();
  // A file of its own, since the first program still has stderr.txt open.
  o.stderrFile = (dir_ / "second.txt").string();
  testProcess second({TONVELL_BINARY}, o);
  const int status = second.waitStatus(30000);
  ASSERT_NE(status, -1) << "the second start keeps running";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(first.running());
  expectCleanExit(first);
  // After an orderly end the socket file is gone, so a later listening() cannot be misled by it.
  EXPECT_FALSE(fs::exists(dir_ / "runtime" / "tonvell-tonvell-test.socket"));
}

TEST_F(TonvellProgram, AnotherDisplaySessionRunsItsOwn) {
  testProcess first({TONVELL_BINARY}, options("session-one"));
  ASSERT_TRUE(listening("session-one", 30s));
  testProcess second({TONVELL_BINARY}, options("session-two"));
  ASSERT_TRUE(listening("session-two", 30s));
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
  expectCleanExit(second);
  expectCleanExit(first);
}

// SIGKILL leaves the program no chance to tidy up, so its lock file stays. The next start must see
// that the owner is dead.
TEST_F(TonvellProgram, ALockLeftByAKilledProgramIsTakenOver) {
  {
    testProcess first({TONVELL_BINARY}, options());
    ASSERT_TRUE(listening("tonvell-test", 30s));
    first.signal(SIGKILL);
    // Waits for the killed process to be gone before the next one looks at the lock.
    first.waitStatus(10000);
  }
  ASSERT_TRUE(fs::exists(dir_ / "runtime" / "tonvell-tonvell-test.lock"));
  testProcess next({TONVELL_BINARY}, options());
  // listening() could answer at once here, because a killed program's socket file stays on disk.
  // Still running after three seconds is the sign instead: a start that yields to another ends by
  // itself.
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(next.running()) << "the new start took the dead program for a running one";
  expectCleanExit(next);
}

// What a keyboard shortcut runs: the exit status says whether a running program took the command.
int runCommand(const testProcess::options& o, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{TONVELL_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  testProcess c(command, o);
  return c.waitStatus(30000);
}

TEST_F(TonvellProgram, CommandsAreTakenByTheRunningProgramAndRefusedWithoutOne) {
  // Without a running program a command must end with 1 and must not become the program itself; if
  // it stayed up, the wait would time out and WIFEXITED would fail.
  for (const char* option : {"--toggle", "--mute"}) {
    SCOPED_TRACE(option);
    const int status = runCommand(options(), {option});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "no program runs";
  }
  testProcess first({TONVELL_BINARY}, options());
  ASSERT_TRUE(listening("tonvell-test", 30s));
  testProcess::options o = options();
  o.stderrFile = (dir_ / "command.txt").string();
  // Checks only that each command is taken and that the program survives them all, two toggles in
  // a row included, not what they do to the sound.
  for (const char* option : {"--toggle", "--toggle", "--close", "--open", "--mute", "--unmute"}) {
    SCOPED_TRACE(option);
    const int status = runCommand(o, {option});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_TRUE(first.running());
  expectCleanExit(first);
}

TEST_F(TonvellProgram, AWrongCommandLineEndsWithTwoAndStartsNothing) {
  // What is wrong, in the language of the locale (English here, as in every locale but Chinese).
  const std::pair<std::vector<std::string>, std::string> wrongLines[] = {
      {{"--frobnicate"}, "unknown option: --frobnicate"}, {{"--open", "--close"}, "one command at a time: --close"}};
  // The arguments, and the complaint expected after "tonvell: ". With two commands it is the
  // second, --close, that is named.
  for (const auto& [arguments, said] : wrongLines) {
    SCOPED_TRACE(arguments[0]);
    testProcess::options o = options();
    o.extraEnv.push_back("LC_ALL=C");
    o.extraEnv.push_back("LANGUAGE=");
    const int status = runCommand(o, arguments);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(stderrText().find("tonvell: " + said + "\n"), std::string::npos) << stderrText();
    EXPECT_NE(stderrText().find("--toggle"), std::string::npos) << "no usage line: " << stderrText();
  }
  // The folder is new for this test, so a lock file could only come from one of the two runs
  // above.
  EXPECT_FALSE(fs::exists(dir_ / "runtime" / "tonvell-tonvell-test.lock"))
      << "a wrong command line started the program";
}

struct NotAFileCase {
  // Puts something other than a regular file at the given settings path. SetUp has made the parent
  // folder but not the file, so the path is free.
  const char* name;
  std::function<void(const fs::path&)> make;
};

class NotAFileAsSettings : public TonvellProgram, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotAFileAsSettings, StartsWithTheDefaultsAndEndsOnSigterm) {
  const fs::path settings = dir_ / "config" / "Tonvell" / "Tonvellset.ini";
  GetParam().make(settings);
  testProcess tonvell({TONVELL_BINARY}, options());
  // The socket file shows that the start got past the settings; a read that never returned would
  // run into the 30 s limit.
  ASSERT_TRUE(listening("tonvell-test", 30s)) << "the program did not get through its start:\n"
                                              << stderrText() << listing();
  expectCleanExit(tonvell);
}

// Each kind fails differently when read as a file: opening a fifo for reading blocks until a
// writer comes, /dev/zero has no end, and a folder cannot be read as a file at all.
INSTANTIATE_TEST_SUITE_P(
    Table, NotAFileAsSettings,
    ::testing::Values(NotAFileCase{"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
                      NotAFileCase{"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
                      NotAFileCase{"folder", [](const fs::path& p) { fs::create_directories(p); }}),
    rowName);

}  // namespace
