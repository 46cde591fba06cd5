/*
 * Checks that unaInProcessGate admits one thread at a time, lets its owner re-enter, and honours
 * its time-outs. Most blocking cases use Holder, which occupies the gate on its own thread and
 * hands over through events: the constructor returns once the gate is held, and done() is set once
 * it has been left. Timing checks leave a margin on both sides, since threads may be scheduled
 * late. The gate must outlive its Holder, so it is declared first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "unaClasses.h"

namespace {

using namespace std::chrono_literals;

// Holds a gate on its own thread from construction until release() (or destruction).
class Holder {
public:
  // Waiting for held_ here means that a test can rely on the gate being taken as soon as the
  // constructor returns.
  explicit Holder(unaInProcessGate& gate) : gate_(gate), thread_([this] { run(); }) { held_.waitFor(INFINITE); }
  ~Holder() {
    release();
    thread_.join();
    // The delayed thread uses this object's members, so it must end before they go. Destroying a
    // std::thread that is still joinable would also terminate the program.
    if (delayed_.joinable()) delayed_.join();
  }
  void release() { release_.setState(true); }
  void releaseAfter(std::chrono::milliseconds delay) {
    // Call this at most once per Holder: assigning to a std::thread that is still joinable
    // terminates the program.
    delayed_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      // Stored before the release, so a test that has seen done() set after this release reads a
      // real time and not 0.
      releasedAt_.store(readTimeMark());
      release();
    });
  }
  uint64_t releasedAt() const { return releasedAt_.load(); }
  unaEvent& done() { return done_; }

private:
  void run() {
    gate_.enter(INFINITE);
    held_.setState(true);
    release_.waitFor(INFINITE);
    gate_.leave();
    done_.setState(true);
  }
  unaInProcessGate& gate_;
  unaEvent held_{true, false};
  unaEvent release_{true, false};
  unaEvent done_{true, false};
  std::atomic<uint64_t> releasedAt_{0};
  std::thread delayed_;
  // Declared last because members are initialised in declaration order: run() starts at once and
  // uses the events above.
  std::thread thread_;
};

// Whether another thread can enter the gate at once.
bool freeForOthers(unaInProcessGate& gate) {
  // The attempt needs a second thread, since an owner calling enter(0) would simply re-enter. The
  // join makes the plain bool fit to read.
  bool entered = false;
  std::thread other([&] {
    entered = gate.enter(0);
    if (entered) gate.leave();
  });
  other.join();
  return entered;
}

TEST(Gate, enterThroughANullGateFails) {
  EXPECT_FALSE(unaInProcessGate::enter(nullptr, 0));
  EXPECT_FALSE(gateEnter(nullptr, INFINITE));
  gateLeave(nullptr);
  unaGateGuard guard(nullptr, 100);
  EXPECT_FALSE(guard.entered());
}

TEST(Gate, theBaseGateAlwaysAdmits) {
  unaAbstractGate gate;
  EXPECT_TRUE(gate.enter(0));
  EXPECT_TRUE(gate.enter(0));
  gate.leave();
}

TEST(Gate, ownerReentersAtOnceAndNeedsAsManyLeaves) {
  unaInProcessGate gate;
  // With time-out 0 a re-entry that had to wait for the gate would fail.
  EXPECT_TRUE(gate.enter(0));
  EXPECT_TRUE(gate.enter(0));
  EXPECT_TRUE(gate.enter(1000));
  EXPECT_EQ(gate.depth(), 3u);
  EXPECT_TRUE(gate.isOwnedByCaller());
  gate.leave();
  gate.leave();
  // Three enters and two leaves keep one level open, so other threads are still shut out.
  EXPECT_FALSE(freeForOthers(gate));
  gate.leave();
  EXPECT_TRUE(freeForOthers(gate));
  EXPECT_FALSE(gate.isOwnedByCaller());
}

TEST(Gate, leaveByANonOwnerIsIgnored) {
  unaInProcessGate gate;
  Holder holder(gate);
  gate.leave();
  gate.leave();
  EXPECT_FALSE(gate.enter(0)) << "the holder must still hold the gate";
  holder.release();
  EXPECT_TRUE(holder.done().waitFor(10000));
  EXPECT_TRUE(gate.enter(0));
  gate.leave();
}

TEST(Gate, timeoutZeroMakesOneAttemptWithOnePause) {
  unaInProcessGate gate;
  Holder holder(gate);
  const uint64_t mark = readTimeMark();
  EXPECT_FALSE(gate.enter(0));
  const uint64_t elapsed = msSinceMark64(mark);
  EXPECT_GE(elapsed, 10u);
  EXPECT_LT(elapsed, 1000u);
}

TEST(Gate, boundedEnterFailsAfterItsTimeoutWhileTheGateStaysHeld) {
  unaInProcessGate gate;
  Holder holder(gate);
  // Separates the two outcomes: giving up at the time-out takes about 100 ms, while waiting for
  // the release would take about 500 ms and break the 450 ms bound.
  holder.releaseAfter(500ms);
  const uint64_t mark = readTimeMark();
  const bool entered = gate.enter(100);
  const uint64_t elapsed = msSinceMark64(mark);
  EXPECT_FALSE(entered);
  EXPECT_GE(elapsed, 100u);
  EXPECT_LT(elapsed, 450u) << "a bounded enter must give up near its time-out, not wait for the release";
  holder.done().waitFor(10000);
}

TEST(Gate, boundedEnterSucceedsWhenTheHolderLeavesInTime) {
  // The holder leaves 50 ms in; only when the machine delays that leave past the time-out can the
  // enter fail, and then the test tries again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    unaInProcessGate gate;
    bool entered = false;
    uint64_t mark = 0;
    {
      Holder holder(gate);
      holder.releaseAfter(50ms);
      mark = readTimeMark();
      entered = gate.enter(100);
      if (entered) gate.leave();
      holder.done().waitFor(10000);
      if (entered) {
        // The delay starts before mark is read, so slightly less than 50 ms may be measured.
        EXPECT_GE(msSinceMark64(mark), 40u);
        return;
      }
      // Turns time marks into milliseconds. At 1,000,000 marks per second the divisor is 1000, and
      // 50,000 marks make 50 ms.
      const uint64_t releasedMs = (holder.releasedAt() - mark) / (timeMarkFrequency() / 1000);
      ASSERT_GT(releasedMs, 90u) << "the gate was free in time but enter(100) failed";
    }
  }
  FAIL() << "the holder never left in time; machine too loaded";
}

TEST(Gate, infiniteEnterBlocksUntilTheRelease) {
  unaInProcessGate gate;
  Holder holder(gate);
  holder.releaseAfter(100ms);
  const uint64_t mark = readTimeMark();
  EXPECT_TRUE(gate.enter(INFINITE));
  EXPECT_GE(msSinceMark64(mark), 90u);
  gate.leave();
}

TEST(Gate, excludesOtherThreads) {
  unaInProcessGate gate;
  int counter = 0;  // deliberately not atomic: the gate must protect it
  constexpr int rounds = 2000;
  auto work = [&](uint32_t timeout) {
    for (int i = 0; i < rounds; ++i) {
      while (!gate.enter(timeout)) {
      }
      // The thread already owns the gate, so this succeeds without waiting, and two leaves are
      // needed to free it.
      gate.enter(0);  // recursive level inside
      ++counter;
      gate.leave();
      gate.leave();
    }
  };
  std::thread a(work, INFINITE), b(work, 1000u);
  work(INFINITE);
  a.join();
  b.join();
  // Three threads, the test's own included, add 2000 each, so 6000 is expected. Overlapping
  // increments could lose some.
  EXPECT_EQ(counter, 3 * rounds);
}

TEST(GateGuard, leavesOnEveryExitPath) {
  unaInProcessGate gate;
  {
    unaGateGuard guard(gate, 100);
    EXPECT_TRUE(guard);
    EXPECT_FALSE(freeForOthers(gate));
  }
  EXPECT_TRUE(freeForOthers(gate));
  try {
    unaGateGuard guard(gate, 100);
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(freeForOthers(gate));
}

}  // namespace
