// The server's description as the reader gets it from the private test server, and the card numbering
// of null sinks given ALSA card properties.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "pulseCardMap.h"
#include "pulseServerSnapshot.h"
#include "pulseTestClient.h"
#include "testSoundServer.h"

namespace {

constexpr uint32_t kTimeoutMs = 5000;

TEST(ServerSnapshot, ReadsTheTestServersSinksMonitorsAndDefaults) {
  REQUIRE_TEST_PULSE();
  pulseTestClient c;
  ASSERT_TRUE(c.ready());
  pulseServerSnapshot s;
  ASSERT_TRUE(readServerSnapshot(c.loop(), c.context(), s, kTimeoutMs));

  EXPECT_EQ(s.defaultSinkName, "dst");
  EXPECT_EQ(s.defaultSourceName, "src.monitor");
  const pulseServerDevice* dst = s.findSink("dst");
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(dst->card, PA_INVALID_INDEX);
  EXPECT_EQ(dst->volumes.size(), 2u);
  EXPECT_EQ(pulsePropertyOf(dst->properties, PA_PROP_DEVICE_DESCRIPTION), "dst");
  const pulseServerDevice* monitor = s.findSource("dst.monitor");
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(monitor->monitor);
  EXPECT_EQ(monitor->monitorOfSink, dst->index);
  // Null sinks without card properties are no card: only the default device is there.
  EXPECT_TRUE(pulseCardMap(s).empty()) << "a card of the test server's own sinks";
}

TEST(ServerSnapshot, NullSinksWithAlsaCardPropertiesAreNumberedCards) {
  REQUIRE_TEST_PULSE();
  loadedModules modules;
  const std::string high = uniqueTestName("tonvell_snap_high");
  const std::string low = uniqueTestName("tonvell_snap_low");
  // The higher number is loaded first: the numbering follows the ALSA number, not the server's order.
  ASSERT_TRUE(modules.load(nullSinkModule(high, "Snapshot High", 31)));
  ASSERT_TRUE(modules.load(nullSinkModule(low, "Snapshot Low", 30)));
  ASSERT_TRUE(modules.load(cardSourceModule(low + "_in", low + ".monitor", "Snapshot Low In", 30)));

  pulseTestClient c;
  ASSERT_TRUE(c.ready());
  pulseServerSnapshot s;
  ASSERT_TRUE(readServerSnapshot(c.loop(), c.context(), s, kTimeoutMs));
  const std::vector<pulseCardEntry> cards = pulseCardMap(s);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].description, "Snapshot Low");
  EXPECT_EQ(cards[0].alsaCard, 30);
  EXPECT_EQ(cards[0].sinkName, low);
  EXPECT_EQ(cards[0].sourceName, low + "_in");
  EXPECT_EQ(cards[0].monitorSourceName, low + ".monitor");
  EXPECT_EQ(cards[1].description, "Snapshot High");
  EXPECT_EQ(cards[1].sinkName, high);
  EXPECT_EQ(cards[1].sourceName, "");
}

TEST(ServerSnapshot, AContextThatIsNotReadyAnswersFalseAtOnce) {
  REQUIRE_TEST_PULSE();
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  ASSERT_NE(loop, nullptr);
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "tonvell-test-unconnected");
  ASSERT_EQ(pa_threaded_mainloop_start(loop), 0);
  pulseServerSnapshot s;
  s.defaultSinkName = "kept";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(readServerSnapshot(loop, context, s, kTimeoutMs));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_EQ(s.defaultSinkName, "kept");
  pa_threaded_mainloop_stop(loop);
  pa_context_unref(context);
  pa_threaded_mainloop_free(loop);
}

// The server stopped (SIGSTOP) for longer than the bound: the reader gives up in time, and the
// connection still serves once the server runs again.
TEST(ServerSnapshot, AServerThatDoesNotAnswerRunsIntoTheBound) {
  REQUIRE_TEST_PULSE();
  const pid_t server = testSoundServerPid();
  ASSERT_GT(server, 0) << "TONVELL_TEST_PULSE_PID names no server";
  pulseTestClient c;
  ASSERT_TRUE(c.ready());

  pulseServerSnapshot s;
  s.defaultSinkName = "kept";
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  const bool answered = readServerSnapshot(c.loop(), c.context(), s, 300);
  const auto took = std::chrono::steady_clock::now() - start;
  kill(server, SIGCONT);
  EXPECT_FALSE(answered);
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(s.defaultSinkName, "kept");

  ASSERT_TRUE(readServerSnapshot(c.loop(), c.context(), s, kTimeoutMs));
  EXPECT_EQ(s.defaultSinkName, "dst");
}

TEST(ServerSnapshot, NoLoopOrContextIsRefused) {
  pulseServerSnapshot s;
  EXPECT_FALSE(readServerSnapshot(nullptr, nullptr, s, 10));
}

}  // namespace
