// The watch of the nodes' volumes on the private daemon without pipewire-pulse: it reads the null
// sinks' Props and follows a change another client makes; a killed daemon's objects are read again on
// the new core; every call stays bounded while the daemon hangs.
#include "pipewireParamWatch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "testPipewireServer.h"
#include "testProcess.h"
#include "testTiming.h"

using namespace std::chrono_literals;
using steadyClock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kConnectMs = 5000;

uint32_t idOf(pipewireConnection& connection, const char* name) {
  const pipewireGraphSnapshot g = connection.snapshot();
  const pipewireNode* n = g.findNode(name);
  return n ? n->id : kPipewireNoId;
}

// The daemon's null sinks as the script makes them, the volume as it was however a test ends.
class WatchedSinks : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PIPEWIRE_NATIVE();
    ASSERT_TRUE(connection.connect(kConnectMs));
    watch = std::make_unique<pipewireParamWatch>(connection);
    ASSERT_TRUE(watch->settle(kConnectMs));
    dst = idOf(connection, "dst");
    ASSERT_NE(dst, kPipewireNoId);
  }
  void TearDown() override {
    if (watch) {
      watch->setNodeVolumes(idOf(connection, "dst"), {1.0f, 1.0f}, kConnectMs);
      watch->setNodeMute(idOf(connection, "dst"), false, kConnectMs);
    }
    watch.reset();
    connection.disconnect();
  }

  pipewireConnection connection;
  std::unique_ptr<pipewireParamWatch> watch;
  uint32_t dst = kPipewireNoId;
};

TEST_F(WatchedSinks, ReadsTheVolumeAndFollowsAChangeFromAnotherClient) {
  const pipewireNodeParams first = watch->nodeParams(dst);
  EXPECT_TRUE(first.known);
  EXPECT_EQ(first.volumes.size(), 2u);
  processOutput({"pw-cli", "set-param", std::to_string(dst), "Props", "{ channelVolumes: [ 0.5, 0.25 ] }"});
  EXPECT_TRUE(eventually(
      [&] {
        watch->settle(1000);
        return watch->nodeParams(dst).volumes == std::vector<float>{0.5f, 0.25f};
      },
      3s));
}

TEST_F(WatchedSinks, ADaemonKilledIsReadAgainOnTheNewCore) {
  const pid_t daemon = testPipewireDaemonPid();
  ASSERT_GT(daemon, 0);
  const uint64_t generation = connection.coreGeneration();
  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return connection.coreGeneration() > generation && connection.connected(); }, 20s));
  // The old core's ids mean nothing now: what is read is the new daemon's.
  ASSERT_TRUE(eventually([&] { return idOf(connection, "dst") != kPipewireNoId; }, 5s));
  EXPECT_TRUE(watch->settle(kConnectMs));
  const uint32_t again = idOf(connection, "dst");
  EXPECT_TRUE(watch->nodeParams(again).known);
  EXPECT_TRUE(watch->setNodeMute(again, false, kConnectMs)) << "changes reach the new daemon";
}

TEST_F(WatchedSinks, EveryCallStaysBoundedWhileTheDaemonHangs) {
  const pid_t daemon = testPipewireDaemonPid();
  ASSERT_GT(daemon, 0);
  {
    testPipewireDaemonHeld held(daemon);
    const auto t0 = steadyClock::now();
    EXPECT_FALSE(watch->settle(300));
    EXPECT_FALSE(watch->setNodeMute(dst, true, 300));
    EXPECT_FALSE(watch->setRoute(dst, 1, 1, 300)) << "a node is no device";
    EXPECT_LT(msSince(t0), 2000);
    EXPECT_TRUE(watch->nodeParams(dst).known) << "what was read stays";
  }
  EXPECT_TRUE(watch->settle(kConnectMs)) << "the daemon answers again once it runs";
}

}  // namespace
