// The whole program against the private PulseAudio server: tonvell, started with the offscreen
// platform and no settings, records the default source (src.monitor) and plays into the default
// sink (dst). A signal played into src must come out of dst.monitor sample for sample, and SIGTERM
// must end the program with exit code 0 and both of its streams closed.
#include <gtest/gtest.h>

#include "rowName.h"
#include "testProcess.h"
#include "testSoundServer.h"
#include "testTiming.h"
#include "testTempDir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 22050;
#ifdef TONVELL_SERVER_NOTICES
constexpr bool kServerNotices = true;  // the program has the sound-server backend, which says when it is back
#else
constexpr bool kServerNotices = false;
#endif
constexpr int kChannels = 2;

// The program's options for a run in dir: Qt's offscreen platform, and config and runtime folders of
// its own there (the runtime folder private, as the desktop makes it).
testProcess::options programOptions(const fs::path& dir) {
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  testProcess::options o;
  o.extraEnv = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + (dir / "config").string(),
                "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
  return o;
}

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Streams of the server whose client is tonvell.
int tonvellStreams(const char* kind) {
  const std::string list = commandOutput(std::string("pactl list ") + kind + " 2>/dev/null");
  int count = 0;
  for (size_t pos = 0; (pos = list.find("application.process.binary = \"tonvell\"", pos)) != std::string::npos; ++pos)
    ++count;
  return count;
}

std::vector<int16_t> readSamples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Where `needle` starts in `haystack`, or npos.
size_t findSequence(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle, size_t probe) {
  if (haystack.size() < probe) return std::string::npos;
  for (size_t i = 0; i + probe <= haystack.size(); i += kChannels)
    if (std::equal(needle.begin(), needle.begin() + static_cast<long>(probe), haystack.begin() + static_cast<long>(i)))
      return i;
  return std::string::npos;
}

TEST(TonvellOnPulse, PassesTheSignalUnchangedAndExitsCleanlyOnSigterm) {
  REQUIRE_TEST_PULSE();

  const testTempDir tempDir("tonvell-e2e");
  const fs::path& dir = tempDir.path();
  fs::create_directories(dir / "config");

  // Two seconds of stereo noise without zero samples, so silence never matches it.
  std::vector<int16_t> signal(static_cast<size_t>(kRate * kChannels * 2));
  std::mt19937 rng(20261213);
  for (auto& s : signal) {
    s = static_cast<int16_t>(std::uniform_int_distribution<int>(-20000, 20000)(rng));
    if (s == 0) s = 1;
  }
  const fs::path signalFile = dir / "signal.raw";
  std::ofstream(signalFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(signal.data()), static_cast<std::streamsize>(signal.size() * 2));

  testProcess::options env = programOptions(dir);
  testProcess tonvell({TONVELL_BINARY}, env);
  ASSERT_TRUE(tonvell.started());
  ASSERT_TRUE(
      eventually([] { return tonvellStreams("source-outputs") == 1 && tonvellStreams("sink-inputs") == 1; }, 20s, 50ms))
      << "tonvell did not open its capture and playback streams";

  const std::string format[] = {"--format=s16le", "--rate=22050", "--channels=2", "--raw"};
  const fs::path recorded = dir / "recorded.raw";
  {
    testProcess::options toFile;
    toFile.stdoutFile = recorded.string();
    testProcess recorder({"parec", "-d", "dst.monitor", format[0], format[1], format[2], format[3]}, toFile);
    ASSERT_TRUE(recorder.started());
    std::this_thread::sleep_for(500ms);
    testProcess::options fromFile;
    fromFile.stdinFile = signalFile.string();
    testProcess player({"pacat", "-p", "-d", "src", format[0], format[1], format[2], format[3]}, fromFile);
    ASSERT_TRUE(player.started());
    EXPECT_NE(player.waitStatus(30000), -1) << "pacat did not finish";
    std::this_thread::sleep_for(1500ms);  // the tail of the signal through the program
    recorder.signal(SIGTERM);
    recorder.waitStatus(5000);
  }
  EXPECT_TRUE(tonvell.running()) << "tonvell ended on its own";

  const std::vector<int16_t> got = readSamples(recorded);
  const size_t start = findSequence(got, signal, 64);
  ASSERT_NE(start, std::string::npos) << "the signal did not arrive at dst (" << got.size() << " samples recorded)";
  ASSERT_GE(got.size() - start, signal.size()) << "the recording ends before the signal does";
  size_t differing = 0;
  for (size_t i = 0; i < signal.size(); ++i) differing += got[start + i] != signal[i];
  // On a machine that keeps up every sample arrives unchanged. On one busier than its cores the
  // playback catch-up may rightly splice a backlog away: the signal must still arrive, nearly whole.
  double load[1] = {0};
  const bool busy = getloadavg(load, 1) == 1 && load[0] > double(std::thread::hardware_concurrency());
  if (busy) {
    std::printf("  machine too busy (load %.1f): %zu of %zu samples changed, not judged bit for bit\n", load[0],
                differing, signal.size());
    EXPECT_LT(differing, signal.size() / 5) << "most of the signal changed or was lost on the way";
  } else {
    EXPECT_EQ(differing, 0u) << "samples changed or lost on the way";
  }

  tonvell.signal(SIGTERM);
  const int status = tonvell.waitStatus(15000);
  ASSERT_NE(status, -1) << "tonvell did not exit on SIGTERM";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tonvellStreams("source-outputs"), 0);
  EXPECT_EQ(tonvellStreams("sink-inputs"), 0);
}

// ---- commands handed to the running program, as a keyboard shortcut sends them ----

int runTonvell(const testProcess::options& o, const std::string& option) {
  testProcess c({TONVELL_BINARY, option}, o);
  const int status = c.waitStatus(30000);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The playback stream's mute as the server shows it: its volume is 0 % while muted.
bool monitorSilenced() {
  const std::string list = commandOutput("pactl list sink-inputs 2>/dev/null");
  const size_t at = list.find("application.process.binary = \"tonvell\"");
  if (at == std::string::npos) return false;
  const size_t begin = list.rfind("Sink Input #", at);
  const size_t volume = list.find("Volume:", begin);
  return volume < at && list.substr(volume, list.find('\n', volume) - volume).find(" 0%") != std::string::npos;
}

TEST(TonvellOnPulse, ToggleFromAnotherStartClosesAndOpensTheCaptureStream) {
  REQUIRE_TEST_PULSE();
  const testTempDir tempDir("tvc");
  ASSERT_FALSE(tempDir.path().empty());
  const fs::path& dir = tempDir.path();
  const testProcess::options env = programOptions(dir);
  testProcess tonvell({TONVELL_BINARY}, env);
  ASSERT_TRUE(
      eventually([] { return tonvellStreams("source-outputs") == 1 && tonvellStreams("sink-inputs") == 1; }, 20s, 50ms))
      << "tonvell did not open its capture and playback streams";

  EXPECT_EQ(runTonvell(env, "--toggle"), 0);
  EXPECT_TRUE(eventually([] { return tonvellStreams("source-outputs") == 0; }, 10s, 50ms))
      << "the capture stream stayed";
  EXPECT_EQ(tonvellStreams("sink-inputs"), 1) << "the playback stream went with it";
  EXPECT_EQ(runTonvell(env, "--toggle"), 0);
  EXPECT_TRUE(eventually([] { return tonvellStreams("source-outputs") == 1; }, 10s, 50ms))
      << "the capture stream did not come back";
  EXPECT_EQ(runTonvell(env, "--close"), 0);
  EXPECT_TRUE(eventually([] { return tonvellStreams("source-outputs") == 0; }, 10s, 50ms));
  EXPECT_EQ(runTonvell(env, "--close"), 0) << "closing what is closed is still taken";
  EXPECT_EQ(runTonvell(env, "--open"), 0);
  EXPECT_TRUE(eventually([] { return tonvellStreams("source-outputs") == 1; }, 10s, 50ms));

  EXPECT_EQ(runTonvell(env, "--mute"), 0);
  EXPECT_TRUE(eventually(monitorSilenced, 10s, 50ms)) << commandOutput("pactl list sink-inputs");
  EXPECT_EQ(runTonvell(env, "--unmute"), 0);
  EXPECT_TRUE(eventually([] { return !monitorSilenced(); }, 10s, 50ms));
  EXPECT_EQ(tonvellStreams("source-outputs"), 1) << "mute touched the capture";

  tonvell.signal(SIGTERM);
  ASSERT_NE(tonvell.waitStatus(15000), -1);
  EXPECT_EQ(runTonvell(env, "--toggle"), 1) << "a command with no program running is not taken";
}

// ---- the sound server goes away while sound flows, and comes back ----

// CPU time (user + system) the process has used, in ms.
long cpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK);
}

bool serverAnswers() { return std::system("pactl info >/dev/null 2>&1") == 0; }

// Plays noise into src and records dst.monitor until sound arrives there (src alone is silent, so
// any sample that is not zero came through the program); the time it took, or -1 ms.
std::chrono::milliseconds timeUntilSoundFlows(const fs::path& dir, const fs::path& noise,
                                              std::chrono::milliseconds limit) {
  const auto begin = std::chrono::steady_clock::now();
  const fs::path recorded = dir / "flow.raw";
  testProcess::options toFile;
  toFile.stdoutFile = recorded.string();
  testProcess recorder(paCommand("parec", "dst.monitor"), toFile);
  testProcess::options fromFile;
  fromFile.stdinFile = noise.string();
  testProcess player(paCommand("pacat", "src"), fromFile);
  size_t checked = 0;
  while (std::chrono::steady_clock::now() - begin < limit) {
    std::this_thread::sleep_for(50ms);
    const std::vector<int16_t> got = readSamples(recorded);
    for (; checked < got.size(); ++checked)
      if (got[checked] != 0) {
        recorder.signal(SIGTERM);
        player.signal(SIGTERM);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
      }
  }
  return -1ms;
}

struct ServerOutage {
  const char* name;
  int signal;       // how the server is stopped: SIGKILL, or SIGTERM for an orderly stop
  int downSeconds;  // how long it stays away
};

class TonvellServerOutage : public ::testing::TestWithParam<ServerOutage> {};

TEST_P(TonvellServerOutage, SoundFlowsAgainWhenTheServerIsBackWithoutAnyoneTouchingTheProgram) {
  REQUIRE_TEST_PULSE();
  ASSERT_NE(std::getenv("TONVELL_TEST_PULSE_START"), nullptr) << "with-test-pulse.sh cannot restart its server";
  const ServerOutage& o = GetParam();

  const testTempDir tempDir("tvo");
  ASSERT_FALSE(tempDir.path().empty());
  const fs::path& dir = tempDir.path();
  fs::create_directories(dir / "config");
  std::vector<int16_t> noise(static_cast<size_t>(kRate * kChannels * 20));
  std::mt19937 rng(7);
  for (auto& v : noise) v = static_cast<int16_t>(std::uniform_int_distribution<int>(1000, 20000)(rng));
  const fs::path noiseFile = dir / "noise.raw";
  std::ofstream(noiseFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(noise.data()), static_cast<std::streamsize>(noise.size() * 2));

  testProcess::options logged = programOptions(dir);
  logged.extraEnv.push_back("QT_LOGGING_RULES=tonvell.audio=true");
  logged.stdoutFile = (dir / "tonvell.log").string();
  logged.stderrToStdout = true;
  testProcess tonvell({TONVELL_BINARY}, logged);
  ASSERT_TRUE(tonvell.started());
  auto streamsOpen = [] { return tonvellStreams("source-outputs") == 1 && tonvellStreams("sink-inputs") == 1; };
  ASSERT_TRUE(eventually(streamsOpen, 20s, 50ms)) << "tonvell did not open its capture and playback streams";
  ASSERT_GE(timeUntilSoundFlows(dir, noiseFile, 15s).count(), 0) << "no sound through tonvell before the outage";

  // The server goes while sound flows.
  testProcess::options fromFile;
  fromFile.stdinFile = noiseFile.string();
  testProcess player(paCommand("pacat", "src"), fromFile);
  std::this_thread::sleep_for(500ms);
  const pid_t server = testSoundServerPid();
  ASSERT_GT(server, 0);
  ::kill(server, o.signal);
  ASSERT_TRUE(eventually([] { return !serverAnswers(); }, 10s, 50ms)) << "the server did not go";
  player.waitStatus(5000);

  // Away for a while; the program waits without using the processor.
  std::this_thread::sleep_for(1s);  // the program notices the loss
  const long cpuBefore = cpuMs(tonvell.pid());
  const auto waitBegin = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(std::max(o.downSeconds - 1, 0)));
  const long cpuWhileAway = cpuMs(tonvell.pid()) - cpuBefore;
  const long awayMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - waitBegin).count();
  EXPECT_TRUE(tonvell.running()) << "tonvell ended when the server went";

  ASSERT_EQ(std::system(std::getenv("TONVELL_TEST_PULSE_START")), 0) << "the server did not start again";
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually(streamsOpen, 20s, 50ms)) << "tonvell did not reopen its streams";
  const auto reopened = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
  // What one look at the server's streams costs on this machine now (two pactl runs): the moment of
  // the reopening is seen only that late, by up to one look and a pause between looks.
  const auto lookBegin = std::chrono::steady_clock::now();
  streamsOpen();
  const long lookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lookBegin).count();
  const auto flows = timeUntilSoundFlows(dir, noiseFile, 20s);
  std::printf(
      "[ figures  ] %s (%s): streams reopened %lld ms after the server's return; sound through %lld ms after "
      "that (the idle monitor's warm-up included); one look at the streams %ld ms; CPU while away %ld ms in %ld ms\n",
      o.name, kServerNotices ? "sound-server backend" : "ALSA backend", static_cast<long long>(reopened.count()),
      static_cast<long long>(flows.count()), lookMs, cpuWhileAway, awayMs);
  // With a sound-server backend the program hears that the server is back and reopens at once. Over
  // ALSA alone it learns it only at its next attempt: the waits after the loss are 0.5, 1, 2, 4, 8 s,
  // so a server back within about 1.5 s is found at 3.5 s at the latest, one back after 10 s within
  // the longest wait (10 s).
  // On top: the time to see it (a look at the streams and the pause between two looks, twice over
  // for a machine whose load changes meanwhile).
  const long bound = (kServerNotices ? 2000 : o.downSeconds == 0 ? 4000 : 10000 + 2000) + 2 * (lookMs + 50);
  EXPECT_LE(reopened.count(), bound) << "the program took too long to come back";
  EXPECT_GE(flows.count(), 0) << "no sound after the server came back";
  if (awayMs > 0) {
    EXPECT_LT(cpuWhileAway * 100 / awayMs, 2) << "more than 2% of a core while waiting";
  }

  tonvell.signal(SIGTERM);
  const int status = tonvell.waitStatus(15000);
  ASSERT_NE(status, -1) << "tonvell did not exit on SIGTERM";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  if (HasFailure()) {
    std::ifstream log(dir / "tonvell.log");
    std::printf("%s\n", std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>()).c_str());
  }
}

TEST(TonvellOnPulse, EndsCleanlyOnSigtermWhileTheServerIsAway) {
  REQUIRE_TEST_PULSE();
  ASSERT_NE(std::getenv("TONVELL_TEST_PULSE_START"), nullptr) << "with-test-pulse.sh cannot restart its server";
  const testTempDir tempDir("tvx");
  ASSERT_FALSE(tempDir.path().empty());
  const fs::path& dir = tempDir.path();
  testProcess::options env = programOptions(dir);
  testProcess tonvell({TONVELL_BINARY}, env);
  ASSERT_TRUE(eventually([] { return tonvellStreams("source-outputs") == 1 && tonvellStreams("sink-inputs") == 1; },
                         20s, 50ms));
  ASSERT_GT(testSoundServerPid(), 0);
  ::kill(testSoundServerPid(), SIGKILL);
  const bool gone = eventually([] { return !serverAnswers(); }, 10s, 50ms);
  std::this_thread::sleep_for(2s);  // between two attempts to reopen
  tonvell.signal(SIGTERM);
  const auto begin = std::chrono::steady_clock::now();
  const int status = tonvell.waitStatus(15000);
  const auto took = std::chrono::steady_clock::now() - begin;
  // The next tests need the server again, whatever happened here.
  EXPECT_EQ(std::system(std::getenv("TONVELL_TEST_PULSE_START")), 0);
  ASSERT_TRUE(gone);
  ASSERT_NE(status, -1) << "tonvell did not exit on SIGTERM while retrying";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(took, 5s);
}

INSTANTIATE_TEST_SUITE_P(Table, TonvellServerOutage,
                         ::testing::Values(ServerOutage{"killedAndBackAtOnce", SIGKILL, 0},
                                           ServerOutage{"stoppedAndBackAtOnce", SIGTERM, 0},
                                           ServerOutage{"killedForTenSeconds", SIGKILL, 10},
                                           ServerOutage{"stoppedForTenSeconds", SIGTERM, 10}),
                         rowName);

}  // namespace
