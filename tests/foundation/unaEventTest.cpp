/*
 * Exercises unaEvent in its auto-reset and manual-reset forms, first on one thread and then
 * between threads. The single-thread cases mostly wait with a time-out of 0, so a wrong state
 * shows as a wrong result and not as a hang. The threaded cases sleep before setting the event, so
 * that the waiters have most likely blocked by then, and join their threads before the event goes
 * out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "unaClasses.h"

namespace {

TEST(Event, autoResetSatisfiesExactlyOneWait) {
  unaEvent event(false, false);
  EXPECT_TRUE(event.setState(true));
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_FALSE(event.waitFor(0));
}

TEST(Event, manualResetSatisfiesEveryWaitUntilCleared) {
  unaEvent event(true, true);
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_TRUE(event.waitFor(10));
  event.setState(false);
  EXPECT_FALSE(event.waitFor(0));
}

TEST(Event, waitWithTimeoutZeroOnAClearEventReturnsAtOnce) {
  unaEvent event;
  const uint64_t mark = readTimeMark();
  EXPECT_FALSE(event.waitFor(0));
  EXPECT_LT(msSinceMark64(mark), 1000u);
}

TEST(Event, waitTimesOutAfterRoughlyItsTimeout) {
  unaEvent event;
  const uint64_t mark = readTimeMark();
  EXPECT_FALSE(event.waitFor(50));
  // Only the lower bound is checked, because a busy machine may wake the thread late.
  EXPECT_GE(msSinceMark64(mark), 50u);
}

TEST(Event, aSetFromAnotherThreadWakesAWaiter) {
  unaEvent event;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.setState(true);
  });
  EXPECT_TRUE(event.waitFor(INFINITE));
  setter.join();
  EXPECT_FALSE(event.waitFor(0)) << "the wait cleared the auto-reset event";
}

TEST(Event, oneSetOfAnAutoResetEventWakesOneOfTwoWaiters) {
  unaEvent event;
  std::atomic<int> woken{0};
  auto waiter = [&] {
    if (event.waitFor(10000)) woken.fetch_add(1);
  };
  std::thread a(waiter), b(waiter);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  event.setState(true);
  // The second waiter stays asleep until a second set.
  const uint64_t mark = readTimeMark();
  while (woken.load() < 1 && msSinceMark64(mark) < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Gives a wrongly woken second waiter time to count itself; without this pause the check below
  // could pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(woken.load(), 1);
  event.setState(true);
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(Event, keepsItsName) {
  unaEvent named(true, false, L"level");
  EXPECT_EQ(named.name(), L"level");
  EXPECT_TRUE(named.manualReset());
  unaEvent unnamed;
  EXPECT_EQ(unnamed.name(), L"");
}

}  // namespace
