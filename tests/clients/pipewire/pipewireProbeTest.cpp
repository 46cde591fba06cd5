// The probe of the backend registry on real daemons: the private PipeWire with its null sinks is
// taken; a bare PipeWire with no audio node (as it runs beside PulseAudio for screen sharing) is not,
// and leaves nothing connected, unless PipeWire's pulse server runs on it (the desktop's sound server
// before its session manager has made a node); a forced backend waits for a daemon that comes later.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pipewireConnection.h"
#include "pipewireProbe.h"
#include "testPipewireServer.h"
#include "testTiming.h"

using namespace std::chrono_literals;

namespace {

TEST(PipewireProbe, TakesThePrivatePipewireWithItsNullSinks) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  EXPECT_TRUE(pipewireCarriesSound(false, 5000));
  EXPECT_TRUE(pipewireConnection::shared().connected()) << "the connection stays for the backend that took it";
}

TEST(PipewireProbe, LeavesAPipewireWithoutAudioNodes) {
  testPipewireDaemon bare;
  ASSERT_TRUE(bare.waitUntilAnswering());
  scopedEnvironment at("PIPEWIRE_RUNTIME_DIR", bare.runtimeDir().c_str());
  scopedEnvironment remote("PIPEWIRE_REMOTE", nullptr);
  EXPECT_FALSE(pipewireCarriesSound(false, 5000));
  pipewireConnection& shared = pipewireConnection::shared();
  EXPECT_FALSE(shared.connected());
  EXPECT_EQ(shared.coreGeneration(), 1u) << "it did answer: the answer was no audio node";
  const uint64_t attempts = shared.attemptCount();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(shared.attemptCount(), attempts) << "a backend not taken must not keep reconnecting";
}

TEST(PipewireProbe, TakesAPipewireWhosePulseServerRunsBeforeAnyNode) {
  testPipewireDaemon bare;
  ASSERT_TRUE(bare.waitUntilAnswering());
  scopedEnvironment at("PIPEWIRE_RUNTIME_DIR", bare.runtimeDir().c_str());
  scopedEnvironment remote("PIPEWIRE_REMOTE", nullptr);
  // Its own connection to the daemon shows once it is up: watch the graph with a connection of ours,
  // made first, so that the pulse server's coming is news to it (no round trip of ours follows it).
  pipewireConnection watcher;
  ASSERT_TRUE(watcher.connect(5000));
  bare.startPulseServer();
  const auto startedAt = std::chrono::steady_clock::now();
  constexpr uint32_t kBoundMs = 30000;
  ASSERT_TRUE(watcher.waitForGraph([](const pipewireGraphSnapshot& g) { return g.pulseServerRuns(); }, kBoundMs));
  // The news wakes the wait: it does not sleep to its bound and look only then (a loaded machine
  // starts pipewire-pulse in a few seconds, far below it).
  EXPECT_LT(msSince(startedAt), kBoundMs * 2 / 3) << "the wait was not woken by the change of the graph";
  // (pipewire-pulse also makes a fallback sink, "auto_null", where the graph has none: the probe may
  // take it for either reason.)
  EXPECT_TRUE(pipewireCarriesSound(false, 5000));
  EXPECT_TRUE(pipewireConnection::shared().connected());
  pipewireConnection::shared().disconnect();
}

TEST(PipewireProbe, AForcedBackendWaitsForADaemonThatComesLater) {
  testPipewireDaemon later(false);
  scopedEnvironment at("PIPEWIRE_RUNTIME_DIR", later.runtimeDir().c_str());
  scopedEnvironment remote("PIPEWIRE_REMOTE", nullptr);
  EXPECT_TRUE(pipewireCarriesSound(true, 200));
  pipewireConnection& shared = pipewireConnection::shared();
  EXPECT_FALSE(shared.connected());
  later.start();
  ASSERT_TRUE(later.waitUntilAnswering());
  const auto answeredAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return shared.connected(); }, 5s));
  EXPECT_LT(msSince(answeredAt), 1000);
  shared.disconnect();
}

}  // namespace
