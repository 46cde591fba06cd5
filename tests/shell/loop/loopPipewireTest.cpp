// tonvell-loop on the private PipeWire with no pulse server (the native mode of
// scripts/with-test-pipewire.sh), as a desktop without pipewire-pulse has it: with the backend left
// to choose itself it takes PipeWire's own, shows itself in the graph as PipeWire's loopback names its
// nodes, and carries a signal played into src to dst. The daemon killed ends it with exit status 1
// and the reason; a start once the daemon is back (the user unit's restart) passes sound again.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "pipewireTestGraph.h"
#include "testProcess.h"
#include "testTiming.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LoopOnPipewire : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PIPEWIRE_NATIVE();
    dir_ = fs::temp_directory_path() / ("tonvell-loop-pw-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // tonvell-loop with the backend left to choose, its output in files of the test's folder.
  std::unique_ptr<testProcess> startLoop(const std::vector<std::string>& args) {
    testProcess::options how;
    how.stdoutFile = (dir_ / "out.txt").string();
    how.stderrFile = (dir_ / "err.txt").string();
    how.unsetEnv = {"TONVELL_AUDIO_BACKEND"};
    std::vector<std::string> argv{TONVELL_LOOP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<testProcess>(argv, how);
  }

  // Plays a signal into src while tonvell-loop runs and judges what dst recorded.
  void expectSoundPasses() {
    // A player of silence at the signal player's latency first: the graph takes its quantum before the
    // signal comes. A flow that runs at the chunk and what the graph holds, with no cycle to spare, may
    // run dry once when the quantum changes under it, and cuts its start's excess once it has learnt
    // the new one: both before the signal, which then arrives whole.
    testPipewirePlayer quiet("src", std::vector<char>(size_t(6) * kRate * kFrameBytes, 0));
    ASSERT_TRUE(quiet.started());
    testProcess recorder(pwRecordSinkCommand("dst"), testProcess::fromStdout);
    ASSERT_TRUE(recorder.started());
    testPipeReader reader(recorder.stdoutFd());
    std::this_thread::sleep_for(1500ms);
    const auto signal = testSignal(2 * kRate, 99);
    EXPECT_EQ(pwPlayIntoSink("src", signal), 0) << "pw-play did not play the signal";
    std::this_thread::sleep_for(800ms);
    recorder.stop();
    const auto recorded = reader.finish();
    if (testPipewireRate() == kRate) {
      EXPECT_GE(findSignal(recorded, signal.data() + kRate * kFrameBytes / 2, kRate / 2 * kFrameBytes), 0)
          << "half a second of the signal did not arrive unchanged";
    } else {
      EXPECT_GT(bestCorrelation(recorded, signal), 0.6) << "the signal did not arrive at dst";
    }
  }

  fs::path dir_;
};

TEST_F(LoopOnPipewire, ChoosesPipewireShowsTheLoopbackNamesAndPassesSound) {
  auto loop = startLoop({"--time=8"});
  ASSERT_TRUE(loop->started());
  ASSERT_TRUE(eventually([] { return pwLinked("tonvell.playback", "dst") && pwLinked("src", "tonvell.capture"); }, 5s))
      << readText(dir_ / "err.txt");
  const std::string dump = processOutput({"pw-dump"});
  EXPECT_NE(dump.find("\"application.name\": \"Tonvell\""), std::string::npos);
  EXPECT_NE(dump.find("\"node.description\": \"Tonvell\""), std::string::npos);
  EXPECT_NE(dump.find("\"node.latency\": \"882/22050\""), std::string::npos);
  EXPECT_EQ(dump.find("\"media.role\""), std::string::npos) << "a stream carries a role";
  expectSoundPasses();
  EXPECT_EQ(loop->wait(15000), 0) << readText(dir_ / "err.txt");
}

TEST_F(LoopOnPipewire, TheDaemonKilledEndsItWithTheReasonAndItPassesSoundWhenStartedAgain) {
  const pid_t first = testPipewireDaemonPid();
  ASSERT_GT(first, 0);
  auto loop = startLoop({"--time=30"});
  ASSERT_TRUE(eventually([] { return pwLinked("tonvell.playback", "dst"); }, 5s)) << readText(dir_ / "err.txt");
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_EQ(loop->wait(5000), 1) << "tonvell-loop went on without its devices";
  const std::string err = readText(dir_ / "err.txt");
  EXPECT_NE(err.find("the sound server went away"), std::string::npos) << err;

  // The daemon and the session manager back (the test server starts them again), the sinks there:
  ASSERT_TRUE(eventually(
      [&] {
        const pid_t now = testPipewireDaemonPid();
        const std::string nodes = processOutput({"pw-cli", "ls", "Node"});
        return now > 0 && now != first && nodes.find("node.name = \"dst\"") != std::string::npos;
      },
      10s));
  auto again = startLoop({"--time=8"});
  ASSERT_TRUE(eventually([] { return pwLinked("tonvell.playback", "dst") && pwLinked("src", "tonvell.capture"); }, 10s))
      << readText(dir_ / "err.txt");
  expectSoundPasses();
  EXPECT_EQ(again->wait(15000), 0) << readText(dir_ / "err.txt");
}

}  // namespace
