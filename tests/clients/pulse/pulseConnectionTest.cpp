// The process's sound-server connection: bounded when no server answers, quiet while it waits for
// one, and its listeners hear the server's device events - also when a listener takes itself off.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pulseConnection.h"
#include "testSoundServer.h"
#include "testTiming.h"

using namespace std::chrono_literals;

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Points libpulse at a socket nobody listens on for the test's own connections.
class noServer {
public:
  noServer() {
    const char* old = std::getenv("PULSE_SERVER");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("PULSE_SERVER", "unix:/nonexistent/tonvell-test/native", 1);
  }
  ~noServer() {
    if (had_)
      setenv("PULSE_SERVER", old_.c_str(), 1);
    else
      unsetenv("PULSE_SERVER");
  }

private:
  bool had_ = false;
  std::string old_;
};

TEST(PulseConnection, WithoutAServerConnectFailsInTimeAndTheRetriesCostNothing) {
  pulseConnection connection;
  connection.setReconnectInterval(100);
  {
    noServer none;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection.connect(3000));
    // A refused connection is known at once: the bound is not waited out.
    EXPECT_LT(msSince(t0), 2500);
    EXPECT_FALSE(connection.connected());
    const double cpu0 = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuSeconds() - cpu0, 0.3) << "retrying every 100 ms must not spin";
    connection.disconnect();
  }
}

TEST(PulseConnection, ListenersHearDeviceEventsAndMayTakeThemselvesOff) {
  REQUIRE_TEST_PULSE();
  pulseConnection connection;
  ASSERT_TRUE(connection.connect(5000));
  std::atomic<int> once{0}, always{0};
  uint64_t onceId = 0;
  onceId = connection.addListener([&](const pulseChange& change) {
    if (change.kind != pulseChangeKind::device) return;
    ++once;
    connection.removeListener(onceId);  // on the loop thread, while the listeners are being called
  });
  connection.addListener([&](const pulseChange& change) {
    if (change.kind == pulseChangeKind::device) ++always;
  });
  const std::string module =
      pactl({"load-module", "module-null-sink", "sink_name=listened", "sink_properties=device.description=listened"});
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(eventually([&] { return always.load() > 0; }, 3s));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the new sink's events have all come
  const int before = always.load();
  pactl({"unload-module", module.substr(0, module.find('\n'))});
  EXPECT_TRUE(eventually([&] { return always.load() > before; }, 3s)) << "the second listener stays";
  EXPECT_EQ(once.load(), 1);
  connection.disconnect();
}

TEST(PulseConnection, ABoundedWaitReturnsAtItsTimeOut) {
  REQUIRE_TEST_PULSE();
  pulseConnection connection;
  ASSERT_TRUE(connection.connect(5000));
  pulseLoopLock lock(connection);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.waitLocked([] { return false; }, 300));
  const double waited = msSince(t0);
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 3000);
}

}  // namespace
