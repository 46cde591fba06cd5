// The whole program against the private PulseAudio server: tonvell, started with the offscreen
// platform and no settings, records the default source (src.monitor) and plays into the default
// sink (dst). A signal played into src must come out of dst.monitor sample for sample, and SIGTERM
// must end the program with exit code 0 and both of its streams closed.
#include <gtest/gtest.h>

#include "testProcess.h"
#include "testSoundServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
constexpr int kChannels = 2;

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

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

std::vector<int16_t> readSamples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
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

  const fs::path dir = fs::temp_directory_path() / ("tonvell-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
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

  testProcess::options env;
  env.extraEnv = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + (dir / "config").string()};
  testProcess tonvell({TONVELL_BINARY}, env);
  ASSERT_TRUE(tonvell.started());
  ASSERT_TRUE(waitFor([] { return tonvellStreams("source-outputs") == 1 && tonvellStreams("sink-inputs") == 1; }, 20s))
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
  EXPECT_EQ(differing, 0u) << "samples changed or lost on the way";

  tonvell.signal(SIGTERM);
  const int status = tonvell.waitStatus(15000);
  ASSERT_NE(status, -1) << "tonvell did not exit on SIGTERM";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tonvellStreams("source-outputs"), 0);
  EXPECT_EQ(tonvellStreams("sink-inputs"), 0);
  fs::remove_all(dir);
}

}  // namespace
