// The PipeWire connection and the probe where no daemon answers: every wait is bounded, the retries
// are cheap, and a probe under "auto" leaves nothing trying in the background.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "pipewireConnection.h"
#include "pipewireProbe.h"
#include "testPipewireServer.h"
#include "testTiming.h"

using namespace std::chrono_literals;

namespace {

// Runs a pipewireConnection and the pipewireCarriesSound probe with the runtime directory pointed
// at a path that does not exist, and judges them by elapsed time, CPU time, thread names and the
// growth of attemptCount(). Each test sets up noDaemon before it connects, so connect() can only
// fail and what remains to observe is the retrying. The first tests use a connection of their own;
// the probe tests look at the process-wide pipewireConnection::shared(), whose state passes from
// one test to the next, so they compare attempt counts with an earlier reading.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // User and system time of the whole process, so work on the connection's own threads counts too:
  // 0.2 s user and 0.05 s system give 0.25.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Points libpipewire at a directory where no daemon listens, for the scope.
class noDaemon {
  scopedEnvironment runtime_{"PIPEWIRE_RUNTIME_DIR", "/nonexistent/tonvell-test"};
  scopedEnvironment xdg_{"XDG_RUNTIME_DIR", "/nonexistent/tonvell-test"};
  scopedEnvironment remote_{"PIPEWIRE_REMOTE", nullptr};
};

TEST(PipewireConnectionWithoutDaemon, ConnectFailsInTimeAndTheRetriesCostNothing) {
  // Declared before the connection, so it is destroyed after it: no retry of this connection can
  // run with the real environment back in place.
  noDaemon none;
  pipewireConnection connection;
  connection.setReconnectInterval(100);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.connect(3000));
  // A refused connection is known at once: the bound is not waited out.
  EXPECT_LT(msSince(t0), 2500);
  EXPECT_FALSE(connection.connected());
  EXPECT_EQ(connection.coreGeneration(), 0u);

  const uint64_t attempts0 = connection.attemptCount();
  const double cpu0 = cpuSeconds();
  std::this_thread::sleep_for(1s);
  // At 100 ms an interval, one second makes about 10 attempts; the limits of 3 and 15 leave room
  // for a loaded machine.
  const uint64_t retries = connection.attemptCount() - attempts0;
  EXPECT_GE(retries, 3u) << "it must keep trying every interval while no daemon answers";
  EXPECT_LE(retries, 15u) << "one attempt per interval, not a spin";
  EXPECT_LT(cpuSeconds() - cpu0, 0.3) << "retrying every 100 ms must not spin";

  connection.disconnect();
  const uint64_t afterDisconnect = connection.attemptCount();
  // Five intervals long, so a retry timer left armed would show in the count.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(connection.attemptCount(), afterDisconnect) << "no attempts once disconnected";
}

// Being a set, it folds threads of the same name into one, so count() tells whether a name is
// present, not how many threads bear it. A thread that ends before its comm is read adds an empty
// name.
std::set<std::string> threadNames() {
  std::set<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    // Linux keeps at most 15 characters of a thread name; "tonvell-pw-data" is exactly 15, so a
    // longer one would not read back whole.
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.insert(name);
  }
  return names;
}

TEST(PipewireConnectionWithoutDaemon, ItsThreadsCarryTheirNames) {
  noDaemon none;
  pipewireConnection connection;
  EXPECT_FALSE(connection.connect(500));
  // The data thread is named from its own loop: give it a moment.
  EXPECT_TRUE(eventually([] { return threadNames().count("tonvell-pw-data") == 1; }, 2s, 10ms));
  EXPECT_EQ(threadNames().count("tonvell-pw"), 1u);
}

TEST(PipewireConnectionWithoutDaemon, LockedCallsAnswerAtOnce) {
  noDaemon none;
  pipewireConnection connection;
  EXPECT_FALSE(connection.connect(500));
  // Held to the end of the test: the calls below are made with the loop locked.
  pipewireLoopLock lock(connection);
  EXPECT_EQ(connection.core(), nullptr);
  EXPECT_EQ(connection.registry(), nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.syncLocked(2000));
  EXPECT_LT(msSince(t0), 100) << "no core: nothing to wait for";
  // A wait for what never comes ends at its bound, with the loop running meanwhile.
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.waitLocked([] { return false; }, 200));
  // The lower limit shows that the wait did not give up early; 190 instead of 200 allows for timer
  // rounding.
  EXPECT_GE(msSince(t1), 190);
  EXPECT_LT(msSince(t1), 1500);
}

TEST(PipewireConnectionWithoutDaemon, DestroyedWhileRetryingEndsCleanly) {
  noDaemon none;
  // With retries every 10 ms, the 30 ms pause spans about three of them, and no disconnect() comes
  // first: the destructor itself has to stop the retrying, whatever point it has reached.
  for (int i = 0; i < 3; ++i) {
    pipewireConnection connection;
    connection.setReconnectInterval(10);
    EXPECT_FALSE(connection.connect(200));
    std::this_thread::sleep_for(30ms);
  }
}

TEST(PipewireProbeWithoutDaemon, AutoDoesNotTakeItAndLeavesNothingTrying) {
  noDaemon none;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(pipewireCarriesSound(false, 2000));
  // Below the 2000 ms passed in, so the refusal has to end the probe and not its timeout.
  EXPECT_LT(msSince(t0), 1500);
  pipewireConnection& shared = pipewireConnection::shared();
  EXPECT_FALSE(shared.connected());
  const uint64_t attempts = shared.attemptCount();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(shared.attemptCount(), attempts) << "a backend not taken must not keep reconnecting";
}

TEST(PipewireProbeWithoutDaemon, AForcedBackendIsTakenAndKeepsTrying) {
  noDaemon none;
  EXPECT_TRUE(pipewireCarriesSound(true, 300));
  pipewireConnection& shared = pipewireConnection::shared();
  EXPECT_FALSE(shared.connected());
  const uint64_t attempts = shared.attemptCount();
  // Two more attempts, not one: an attempt already under way at the first reading cannot satisfy
  // this alone.
  EXPECT_TRUE(eventually([&] { return shared.attemptCount() >= attempts + 2; }, 3s, 10ms))
      << "a forced backend waits for a daemon that is not up yet";
  // The shared connection outlives this test, so without this its retries would go on after
  // noDaemon is gone.
  shared.disconnect();
}

}  // namespace
