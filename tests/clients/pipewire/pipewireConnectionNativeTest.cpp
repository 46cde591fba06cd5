// The PipeWire connection on the private daemon without pipewire-pulse: the graph copy sees the null
// sinks, the defaults and the clock and follows their changes; copies are safe from any thread; waits
// stay bounded while the daemon hangs; a daemon killed and started again is lost and back within half a
// second of its answer; the copy of a lost or dropped daemon's graph is empty.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pipewireCardMap.h"
#include "pipewireConnection.h"
#include "testPipewireServer.h"
#include "testTiming.h"

using namespace std::chrono_literals;
using steadyClock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kConnectMs = 5000;

bool hasDefaults(const pipewireGraphSnapshot& g, const char* source, const char* sink) {
  return g.defaultSourceName == source && g.defaultSinkName == sink;
}

// The defaults as the script set them, restored however a test ends.
class defaultsRestored {
public:
  explicit defaultsRestored(pipewireConnection& connection) : connection_(connection) {}
  ~defaultsRestored() {
    setConfiguredDefault("default.configured.audio.sink", "dst");
    setConfiguredDefault("default.configured.audio.source", "src");
    connection_.waitForGraph([](const pipewireGraphSnapshot& g) { return hasDefaults(g, "src", "dst"); }, 5000);
  }

private:
  pipewireConnection& connection_;
};

// A null sink made for one test (object.linger: it outlives pw-cli), destroyed at the end.
class testNode {
public:
  testNode(const std::string& name, const std::string& extraProps) : name_(name) {
    processOutput({"pw-cli", "create-node", "adapter",
                   "{ factory.name=support.null-audio-sink node.name=" + name +
                       " media.class=Audio/Sink "
                       "object.linger=true audio.position=[FL FR] " +
                       kTestNodeNeverSuspended + " " + extraProps + " }"});
  }
  ~testNode() { processOutput({"pw-cli", "destroy", name_}); }
  testNode(const testNode&) = delete;
  testNode& operator=(const testNode&) = delete;
  void destroy() { processOutput({"pw-cli", "destroy", name_}); }

private:
  std::string name_;
};

uint32_t expectedRate() {
  const char* rate = std::getenv("TONVELL_TEST_PIPEWIRE_RATE");
  return rate ? uint32_t(std::atoi(rate)) : 48000u;
}

TEST(PipewireConnection, SeesTheNullSinksTheDefaultsAndTheGraphsClock) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  EXPECT_EQ(connection.coreGeneration(), 1u);
  // The first copy is whole at once: connect() returns once the graph has been read.
  const pipewireGraphSnapshot g = connection.snapshot();
  for (const char* name : {"src", "dst"}) {
    SCOPED_TRACE(name);
    const pipewireNode* n = g.findNode(name);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->isSink());
    EXPECT_EQ(n->mediaClass, "Audio/Sink");
    EXPECT_EQ(n->description, name);
    EXPECT_NE(n->serial, 0u);
    EXPECT_EQ(n->deviceId, kPipewireNoId);
    // The node's own info, not only its global: the factory's name is told there.
    EXPECT_EQ(pipewirePropertyOf(n->props, "factory.name"), "support.null-audio-sink");
  }
  EXPECT_TRUE(g.hasDefaultMetadata);
  EXPECT_TRUE(hasDefaults(g, "src", "dst"));
  EXPECT_EQ(g.defaultSink(), g.findNode("dst"));
  EXPECT_TRUE(g.hasSettingsMetadata);
  EXPECT_EQ(g.graphRate(), expectedRate());
  EXPECT_GT(g.graphQuantum(), 0u);
  EXPECT_TRUE(g.hasAudioEndpoints());
  EXPECT_FALSE(g.pulseServerRuns()) << "no pipewire-pulse in this mode";
  // Null sinks of no device and no ALSA number are reached as the defaults only.
  EXPECT_TRUE(pipewireCardMap(g).empty());
  {
    pipewireLoopLock lock(connection);
    EXPECT_NE(connection.core(), nullptr);
    EXPECT_NE(connection.registry(), nullptr);
    EXPECT_TRUE(connection.syncLocked(2000));
  }
  connection.disconnect();
  EXPECT_FALSE(connection.connected());
}

TEST(PipewireConnection, ADefaultChangeIsHeardAndTheCopyFollowsIt) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  defaultsRestored restore(connection);
  std::atomic<int> defaultChanges{0}, onLoopThread{0};
  connection.addListener([&](const pipewireChange& change) {
    if (change.kind != pipewireChangeKind::defaults) return;
    ++defaultChanges;
    if (connection.inLoopThread()) ++onLoopThread;
  });
  setConfiguredDefault("default.configured.audio.sink", "src");
  EXPECT_TRUE(connection.waitForGraph([](const pipewireGraphSnapshot& g) { return g.defaultSinkName == "src"; }, 5000));
  EXPECT_EQ(connection.snapshot().configuredSinkName, "src");
  EXPECT_GT(defaultChanges.load(), 0);
  EXPECT_EQ(onLoopThread.load(), defaultChanges.load()) << "listeners are called on the loop thread";
  setConfiguredDefault("default.configured.audio.source", "dst");
  EXPECT_TRUE(
      connection.waitForGraph([](const pipewireGraphSnapshot& g) { return g.defaultSourceName == "dst"; }, 5000));
}

TEST(PipewireConnection, ANodeThatComesAndGoesIsHeardWithAllItsProperties) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  const std::string name = "tonvell-test-card-" + std::to_string(getpid());
  std::atomic<uint32_t> added{kPipewireNoId}, removed{kPipewireNoId};
  connection.addListener([&](const pipewireChange& change) {
    if (change.kind != pipewireChangeKind::node) return;
    const pipewireNode* n = connection.graphLocked().findNodeById(change.id);
    if (!change.removed && n && n->name == name) added = change.id;
    if (change.removed && change.id == added.load()) removed = change.id;
  });
  {
    testNode node(name, "node.description=\"Test Card\" api.alsa.card=7");
    ASSERT_TRUE(connection.waitForGraph(
        [&](const pipewireGraphSnapshot& g) {
          const pipewireNode* n = g.findNode(name);
          return n && pipewirePropertyOf(n->props, "api.alsa.card") == "7";
        },
        5000));
    EXPECT_TRUE(eventually([&] { return added.load() != kPipewireNoId; }, 2s));
    const pipewireGraphSnapshot g = connection.snapshot();
    EXPECT_EQ(g.findNode(name)->description, "Test Card");
    // A device-less node with an ALSA number is a card of its own.
    const auto cards = pipewireCardMap(g);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].alsaCard, 7);
    EXPECT_EQ(cards[0].sinkNodeName, name);
    node.destroy();
    EXPECT_TRUE(
        connection.waitForGraph([&](const pipewireGraphSnapshot& g) { return g.findNode(name) == nullptr; }, 5000));
  }
  EXPECT_TRUE(eventually([&] { return removed.load() != kPipewireNoId; }, 2s));
  EXPECT_EQ(removed.load(), added.load());
}

TEST(PipewireConnection, ADisconnectFromAListenerDropsTheCoreAfterTheCallbackAndConnectsAgain) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  std::atomic<int> lost{0};
  connection.addListener([&](const pipewireChange& change) {
    if (change.kind == pipewireChangeKind::node && !change.removed) connection.disconnect();
    if (change.kind == pipewireChangeKind::serverLost) ++lost;
  });
  testNode node("tonvell-test-drop-" + std::to_string(getpid()), "");
  ASSERT_TRUE(eventually([&] { return !connection.connected(); }, 5s));
  EXPECT_EQ(lost.load(), 1);
  {
    pipewireLoopLock lock(connection);
    EXPECT_EQ(connection.core(), nullptr);
  }
  const uint64_t attempts = connection.attemptCount();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(connection.attemptCount(), attempts) << "a disconnect stops the attempts";
  node.destroy();
  EXPECT_TRUE(connection.connect(kConnectMs));
  EXPECT_EQ(connection.coreGeneration(), 2u);
}

TEST(PipewireConnection, CopiesAreSafeFromAnyThreadWhileTheGraphChanges) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> copies{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const pipewireGraphSnapshot g = connection.snapshot();
        if (g.findNode("dst") && connection.snapshotVersion() > 0) ++copies;
      }
    });
  const uint64_t version0 = connection.snapshotVersion();
  for (int round = 0; round < 3; ++round) {
    const std::string name = "tonvell-test-churn-" + std::to_string(getpid()) + "-" + std::to_string(round);
    testNode node(name, "");
    EXPECT_TRUE(connection.waitForGraph([&](const pipewireGraphSnapshot& g) { return g.findNode(name); }, 5000));
    node.destroy();
    EXPECT_TRUE(connection.waitForGraph([&](const pipewireGraphSnapshot& g) { return !g.findNode(name); }, 5000));
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(copies.load(), 0u);
  EXPECT_GE(connection.snapshotVersion(), version0 + 6) << "each node that came and went is a change";
}

TEST(PipewireConnection, WaitsStayBoundedWhileTheDaemonHangs) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  const pid_t daemon = testPipewireDaemonPid();
  ASSERT_GT(daemon, 0);
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  {
    testPipewireDaemonHeld held(daemon);
    {
      pipewireLoopLock lock(connection);
      const auto t0 = steadyClock::now();
      EXPECT_FALSE(connection.syncLocked(300));
      EXPECT_LT(msSince(t0), 1500);
    }
    // A connection made while the daemon hangs: the socket takes it, nothing answers.
    pipewireConnection late;
    const auto t1 = steadyClock::now();
    EXPECT_FALSE(late.connect(400));
    EXPECT_LT(msSince(t1), 1500);
    late.disconnect();
  }
  pipewireLoopLock lock(connection);
  EXPECT_TRUE(connection.syncLocked(5000)) << "the daemon answers again once it runs";
  EXPECT_TRUE(connection.connected());
}

TEST(PipewireConnection, ADaemonKilledAndStartedAgainIsLostThenBackWithinHalfASecondOfItsAnswer) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  const pid_t daemon = testPipewireDaemonPid();
  ASSERT_GT(daemon, 0);
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  const uint64_t generation = connection.coreGeneration();
  std::atomic<int> lost{0}, back{0}, order{0};
  std::atomic<int64_t> backAtNs{0};
  connection.addListener([&](const pipewireChange& change) {
    if (change.kind == pipewireChangeKind::serverLost) {
      ++lost;
      if (back.load() > 0) order = -1;  // back before lost: the wrong order
    }
    if (change.kind == pipewireChangeKind::serverBack) {
      if (++back == 1) backAtNs = steadyClock::now().time_since_epoch().count();
    }
  });

  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return lost.load() > 0; }, 3s)) << "the core's broken connection is news";
  EXPECT_FALSE(connection.connected());
  {
    pipewireLoopLock lock(connection);
    EXPECT_EQ(connection.core(), nullptr) << "a broken core is never handed out";
  }
  const uint64_t attemptsLost = connection.attemptCount();

  // The script starts the daemon again after a pause; its moment of answer is the reference.
  ASSERT_TRUE(eventually([&] { return testPipewireDaemonPid() != daemon && testPipewireSocketAnswers(); }, 15s, 1ms));
  const auto answeredAt = steadyClock::now();
  EXPECT_GE(connection.attemptCount(), attemptsLost + 2) << "attempts go on while nothing answers";
  ASSERT_TRUE(eventually([&] { return back.load() > 0; }, 5s));
  const double backAfterMs =
      double(backAtNs.load() - answeredAt.time_since_epoch().count()) / 1e6;  // negative: before our look
  EXPECT_LT(backAfterMs, 500.0) << "serverBack came " << backAfterMs << " ms after the daemon answered";
  EXPECT_EQ(lost.load(), 1);
  EXPECT_EQ(back.load(), 1);
  EXPECT_EQ(order.load(), 0);
  EXPECT_TRUE(connection.connected());
  EXPECT_EQ(connection.coreGeneration(), generation + 1);
  const pipewireGraphSnapshot g = connection.snapshot();
  EXPECT_TRUE(g.findNode("src") && g.findNode("dst")) << "the new daemon's graph, read whole";
  // The session manager comes back too and sets the defaults again; the copy follows.
  EXPECT_TRUE(
      connection.waitForGraph([](const pipewireGraphSnapshot& g) { return hasDefaults(g, "src", "dst"); }, 10000));
}

TEST(PipewireConnection, TheCopyOfALostDaemonsGraphIsEmptiedBeforeTheLossIsTold) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  const pid_t daemon = testPipewireDaemonPid();
  ASSERT_GT(daemon, 0);
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  ASSERT_TRUE(connection.snapshot().findNode("dst"));
  // What a listener finds in the copy as it hears of the loss: a dead daemon's ids may name other
  // objects of the next one, so nothing of them may be left to act on.
  std::atomic<int> nodesAtLoss{-1};
  connection.addListener([&](const pipewireChange& change) {
    if (change.kind == pipewireChangeKind::serverLost && nodesAtLoss.load() < 0)
      nodesAtLoss = int(connection.graphLocked().nodes.size() + connection.graphLocked().devices.size());
  });
  const uint64_t version = connection.snapshotVersion();

  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return nodesAtLoss.load() >= 0; }, 3s));
  EXPECT_EQ(nodesAtLoss.load(), 0) << "the listener saw the dead daemon's nodes";
  // (The script starts the daemon again only a second later.)
  const pipewireGraphSnapshot lost = connection.snapshot();
  EXPECT_TRUE(lost.nodes.empty() && lost.devices.empty() && lost.defaultSinkName.empty());
  EXPECT_GT(connection.snapshotVersion(), version) << "a caller must see that its copy is out of date";

  // The new daemon's graph fills it again, whole.
  ASSERT_TRUE(eventually([&] { return testPipewireDaemonPid() != daemon && testPipewireSocketAnswers(); }, 15s, 1ms));
  EXPECT_TRUE(
      connection.waitForGraph([](const pipewireGraphSnapshot& g) { return g.findNode("dst") != nullptr; }, 5000));
  EXPECT_TRUE(connection.connected());
}

TEST(PipewireConnection, ADisconnectLeavesNoGraphBehind) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  pipewireConnection connection;
  ASSERT_TRUE(connection.connect(kConnectMs));
  ASSERT_TRUE(connection.snapshot().findNode("src"));
  connection.disconnect();
  EXPECT_TRUE(connection.snapshot().nodes.empty()) << "a dropped connection still showed nodes";
  EXPECT_FALSE(
      connection.waitForGraph([](const pipewireGraphSnapshot& g) { return g.findNode("src") != nullptr; }, 200));
}

}  // namespace
