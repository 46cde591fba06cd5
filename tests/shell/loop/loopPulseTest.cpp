// tonvell-loop against the private PulseAudio server: with no options it records the default
// source (src.monitor) and plays into the default sink (dst). A signal played into src must come
// out of dst.monitor sample for sample (scaled, at a lower monitor volume), and the exit codes must
// tell a clean stop (0) from a device that cannot be opened (1) and a bad command line (2).
#include <gtest/gtest.h>

#include "testProcess.h"
#include "testSoundServer.h"
#include "testTiming.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the tonvell-loop binary as a child process on a test PulseAudio server and judges it from
// outside, by its exit code, its output files, the streams pactl lists and the samples that reach
// dst. The signal tests write noise to a file, start the program and wait until its streams are
// listed; only then do they play the noise into src while recording dst.monitor. The recording
// starts before the signal, so the signal is first located in it and then compared to its end. The
// tests share one server, while each keeps its files in a folder of its own.
constexpr int kRate = 22050;
constexpr int kChannels = 2;

// tonvell-loop with its output in files of the test's folder.
testProcess::options loopOutput(const fs::path& dir, std::vector<std::string> extraEnv = {}) {
  testProcess::options how;
  how.stdoutFile = (dir / "out.txt").string();
  how.stderrFile = (dir / "err.txt").string();
  how.extraEnv = std::move(extraEnv);
  return how;
}

std::string commandOutput(const std::string& command) {
  std::string out;
  // Goes through the shell, which is what lets callers redirect stderr in the command text. If the
  // pipe cannot be opened the result is an empty string, and the command's exit status is not
  // looked at.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The server's description of each of tonvell-loop's streams of a kind ("source-outputs", "sink-inputs").
std::vector<std::string> loopStreams(const char* kind) {
  const std::string list = commandOutput(std::string("pactl list ") + kind + " 2>/dev/null");
  std::vector<std::string> streams;
  size_t start = 0;
  while (start < list.size()) {
    // A blank line separates the entries of the listing. The last entry may have none after it and
    // then runs to the end of the text; start lands past the end and the loop stops.
    size_t next = list.find("\n\n", start);
    if (next == std::string::npos) next = list.size();
    const std::string block = list.substr(start, next - start);
    // Keeps the pacat and parec streams that the tests open themselves out of the count.
    if (block.find("application.process.binary = \"tonvell-loop\"") != std::string::npos) streams.push_back(block);
    start = next + 2;
  }
  return streams;
}

std::vector<int16_t> readSamples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Rounds down, so an odd last byte, half a sample, is dropped.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Where `needle`'s first `probe` samples start in `haystack` (each sample within `tolerance`), or npos.
size_t findSequence(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle, size_t probe,
                    int tolerance) {
  if (haystack.size() < probe) return std::string::npos;
  // Steps by whole frames (0, 2, 4, ...), so left is compared with left. The needle must hold at
  // least `probe` samples, as its index is not checked.
  for (size_t i = 0; i + probe <= haystack.size(); i += kChannels) {
    bool match = true;
    // The samples are widened to int before the subtraction, so even 32767 - (-32768) = 65535 does
    // not overflow. The inner loop stops at the first mismatch, which keeps a long stretch of
    // silence cheap to search.
    for (size_t k = 0; k < probe && match; ++k) match = std::abs(haystack[i + k] - needle[k]) <= tolerance;
    if (match) return i;
  }
  return std::string::npos;
}

class LoopOnPulse : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PULSE();
    // The process id keeps test programs running side by side apart, and the test name does so
    // within one process.
    dir_ = fs::temp_directory_path() / ("tonvell-loop-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // TearDown runs even when SetUp has left before the folder was chosen; dir_ is then still
    // empty and there is nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Two seconds of stereo noise without zero samples, so silence never matches it.
  std::vector<int16_t> writeSignal(const fs::path& file) {
    // 22050 frames x 2 channels x 2 seconds = 88200 values.
    std::vector<int16_t> signal(static_cast<size_t>(kRate * kChannels * 2));
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(20261213);
    for (auto& s : signal) {
      s = static_cast<int16_t>(std::uniform_int_distribution<int>(-20000, 20000)(rng));
      // Values of magnitude 2 or more also stay non-zero when the volume test halves them.
      if (s == 0 || s == -1 || s == 1) s = 2;
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a player opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(signal.data()), static_cast<std::streamsize>(signal.size() * 2));
    return signal;
  }

  // Plays the signal into src while recording dst.monitor; the recorded samples.
  std::vector<int16_t> playThrough(const fs::path& signalFile) {
    const fs::path recorded = dir_ / "recorded.raw";
    {
      testProcess::options toFile;
      toFile.stdoutFile = recorded.string();
      testProcess recorder(paCommand("parec", "dst.monitor"), toFile);
      // EXPECT rather than ASSERT, since GoogleTest's fatal checks only compile in functions that
      // return void.
      EXPECT_TRUE(recorder.started());
      // Gives the recorder time to connect, so that the first samples of the signal are not
      // missed.
      std::this_thread::sleep_for(500ms);
      testProcess::options fromFile;
      fromFile.stdinFile = signalFile.string();
      testProcess player(paCommand("pacat", "src"), fromFile);
      EXPECT_TRUE(player.started());
      EXPECT_NE(player.wait(30000), -1) << "pacat did not finish";
      std::this_thread::sleep_for(1500ms);  // the tail of the signal through the program
      // The recorder is told to end and waited for before its file is read.
      recorder.signal(SIGTERM);
      recorder.waitStatus(5000);
    }
    return readSamples(recorded);
  }

  fs::path dir_;
};

TEST_F(LoopOnPulse, WithoutOptionsPassesTheSignalUnchangedAndExitsZeroOnSigterm) {
  const std::vector<int16_t> signal = writeSignal(dir_ / "signal.raw");
  testProcess loop({TONVELL_LOOP_BINARY, "--status"}, loopOutput(dir_));
  ASSERT_TRUE(loop.started());
  ASSERT_TRUE(eventually(
      [] { return loopStreams("source-outputs").size() == 1 && loopStreams("sink-inputs").size() == 1; }, 20s, 50ms))
      << "tonvell-loop did not open its capture and playback streams: " << readText(dir_ / "err.txt");

  const std::vector<int16_t> got = playThrough(dir_ / "signal.raw");
  EXPECT_TRUE(loop.running()) << "tonvell-loop ended on its own: " << readText(dir_ / "err.txt");
  // 64 samples are 32 stereo frames; with tolerance 0 they must match exactly.
  const size_t start = findSequence(got, signal, 64, 0);
  ASSERT_NE(start, std::string::npos) << "the signal did not arrive at dst (" << got.size() << " samples recorded)";
  // Must come before the loop, which reads got[start + i] for the full length of the signal.
  ASSERT_GE(got.size() - start, signal.size()) << "the recording ends before the signal does";
  size_t differing = 0;
  for (size_t i = 0; i < signal.size(); ++i) differing += got[start + i] != signal[i];
  EXPECT_EQ(differing, 0u) << "samples changed or lost on the way";

  loop.signal(SIGTERM);
  EXPECT_EQ(loop.wait(15000), 0) << readText(dir_ / "err.txt");
  // Checked after the exit: the server must no longer list a stream of the program.
  EXPECT_TRUE(loopStreams("source-outputs").empty());
  EXPECT_TRUE(loopStreams("sink-inputs").empty());
  const std::string out = readText(dir_ / "out.txt");
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(level +(-inf|-?[0-9]+\.[0-9]) dBFS +delay +[0-9]+ ms +dropouts [0-9]+ +catch-ups [0-9]+)")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(ran [0-9.]+ s; passed [0-9.]+ s of sound)"))) << out;
}

TEST_F(LoopOnPulse, HalfVolumeHalvesWhatArrivesWithoutTouchingTheSink) {
  const std::vector<int16_t> signal = writeSignal(dir_ / "signal.raw");
  // Read before the program starts, as the reference for the comparison at the end.
  const std::string sinkBefore = commandOutput("pactl get-sink-volume dst");
  testProcess loop({TONVELL_LOOP_BINARY, "--volume=50"}, loopOutput(dir_));
  ASSERT_TRUE(loop.started());
  ASSERT_TRUE(eventually([] { return loopStreams("sink-inputs").size() == 1; }, 20s, 50ms))
      << readText(dir_ / "err.txt");

  // Where the playback stream has a volume of its own the server shows it (half the amplitude is
  // -6.02 dB) and applies it; elsewhere the program scales the samples and the stream stays at
  // 100 %. Either way half the amplitude arrives.
  const std::vector<std::string> streams = loopStreams("sink-inputs");
  ASSERT_EQ(streams.size(), 1u);
  const bool streamVolume = streams[0].find("100%") == std::string::npos;
  if (streamVolume) {
    EXPECT_NE(streams[0].find("-6.02 dB"), std::string::npos) << "not half the amplitude:\n" << streams[0];
  }
  const std::vector<int16_t> got = playThrough(dir_ / "signal.raw");
  std::vector<int16_t> halved(signal.size());
  // Integer division cuts towards zero, so 12345 gives 6172 while a scaler that rounds gives 6173.
  // That is why the search and the count below allow a difference of 1.
  for (size_t i = 0; i < signal.size(); ++i) halved[i] = static_cast<int16_t>(signal[i] / 2);
  const size_t start = findSequence(got, halved, 64, 1);
  ASSERT_NE(start, std::string::npos) << "no halved signal at dst (" << got.size() << " samples recorded)";
  ASSERT_GE(got.size() - start, halved.size());
  size_t offByMore = 0;
  for (size_t i = 0; i < halved.size(); ++i) offByMore += std::abs(got[start + i] - halved[i]) > 1;
  EXPECT_EQ(offByMore, 0u);
  EXPECT_EQ(commandOutput("pactl get-sink-volume dst"), sinkBefore) << "the sink's own volume changed";
  // SIGINT here and SIGTERM in the unchanged-signal test: both must end the program with 0.
  loop.signal(SIGINT);
  EXPECT_EQ(loop.wait(15000), 0) << readText(dir_ / "err.txt");
}

TEST_F(LoopOnPulse, RunTimeEndsTheProgramWithExitZeroAndASummary) {
  testProcess loop({TONVELL_LOOP_BINARY, "--time=2", "--quiet"}, loopOutput(dir_));
  ASSERT_TRUE(loop.started());
  EXPECT_EQ(loop.wait(30000), 0) << readText(dir_ / "err.txt");
  const std::string out = readText(dir_ / "out.txt");
  // Each status line carries the word "level", so its absence shows that none was printed. The
  // closing summary is still expected under --quiet and is parsed next.
  EXPECT_EQ(out.find("level"), std::string::npos) << "--quiet printed status lines:\n" << out;
  // The match refers into `out`, so it has to be run on a named string that outlives it.
  std::smatch ran;
  ASSERT_TRUE(std::regex_search(out, ran, std::regex(R"(ran ([0-9.]+) s)"))) << out;
  // Leaves a tenth of a second below the requested 2 s.
  EXPECT_GE(std::stod(ran[1]), 1.9);
  EXPECT_TRUE(loopStreams("sink-inputs").empty());
}

TEST_F(LoopOnPulse, UnreachableSoundServerExitsOneSayingWhichDevice) {
  // PULSE_SERVER names a socket that does not exist in the test's fresh folder, and is set for
  // this child alone. Should the program open a device after all, --time ends the run and the exit
  // code gives it away.
  testProcess loop({TONVELL_LOOP_BINARY, "--time=5"},
                   loopOutput(dir_, {"PULSE_SERVER=unix:" + (dir_ / "no-server").string()}));
  ASSERT_TRUE(loop.started());
  EXPECT_EQ(loop.wait(30000), 1);
  EXPECT_NE(readText(dir_ / "err.txt").find("tonvell-loop: cannot open"), std::string::npos)
      << readText(dir_ / "err.txt");
}

TEST_F(LoopOnPulse, UnknownCardOrBadOptionExitsTwoWithoutOpeningAnything) {
  // One of each kind: a card that is not found, a value out of range and an option that does not
  // exist. All three count as a bad command line, hence 2 and not the 1 of a device that fails to
  // open.
  for (const char* bad : {"--device=No Such Card", "--volume=150", "--frobnicate"}) {
    testProcess loop({TONVELL_LOOP_BINARY, bad}, loopOutput(dir_));
    ASSERT_TRUE(loop.started());
    EXPECT_EQ(loop.wait(15000), 2) << bad;
    EXPECT_NE(readText(dir_ / "err.txt").find("--help"), std::string::npos) << bad;
  }
  EXPECT_TRUE(loopStreams("sink-inputs").empty());
}

}  // namespace
