/*
 * Exercises the life of a unaThread: start, stop, restart, sleep, wake-up, priority, destruction
 * and the slot each object occupies. Most tests set flags in a Control, start a Worker that reads
 * them, wait for its entered event, and then judge by the counters the body and hooks left behind.
 * State that the other thread changes in its own time is polled with eventually instead of being
 * read once. Slots are shared by all thread objects in the process, so the slot tests look at
 * particular slots or at the current total.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "failingThreadCreation.h"
#include "testTiming.h"
#include "unaClasses.h"

namespace {

using namespace std::chrono_literals;

// What a test body does and what it saw; shared so that a body may outlive its thread object.
struct Control {
  // The body reads the three behaviour flags once per run, near its beginning, so a test has to
  // set them before start.
  std::atomic<bool> ignoreStop{false};
  std::atomic<bool> throwInBody{false};
  std::atomic<int> runs{0};
  std::atomic<int> afterRuns{0};
  std::atomic<int> beforeRuns{0};
  std::atomic<int> wakeUps{0};
  // Nice values run from -20 to 19 and policies are not negative, so 99 and -1 show that no body
  // has stored anything yet.
  std::atomic<int> nice{99};
  std::atomic<int> policy{-1};
  std::atomic<bool> stopFromInside{false};
  std::atomic<bool> stopReturnedAtOnce{false};
  unaEvent entered{true, false};  // the body has begun
  unaEvent release{true, false};  // lets a body that ignores shouldStop return
};

// A thread whose body chooses its path by the flags in Control: throw, stop itself, ignore the
// stop request, or sleep until asked to stop.
class Worker : public unaThread {
public:
  explicit Worker(std::shared_ptr<Control> control, int32_t priority = 0)
      : unaThread(false, priority), control_(std::move(control)) {}
  // Stops here, while the object is still a Worker: once this destructor is over, control_ is gone
  // and virtual calls no longer reach the hooks below.
  ~Worker() override { stop(); }

  int32_t execute(int32_t) override {
    // Copy what the body needs first: the object may be destroyed while the body runs on.
    const std::shared_ptr<Control> c = control_;
    unaThread* self = this;
    c->runs.fetch_add(1);
    // On Linux the nice value belongs to the single thread, so it is asked for by kernel thread
    // id; the 0 in the next call likewise means the calling thread.
    c->nice.store(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))));
    c->policy.store(::sched_getscheduler(0));
    if (c->throwInBody.load()) {
      // Set before the throw, or the test waiting for the body to begin would run into its
      // timeout.
      c->entered.setState(true);
      throw std::runtime_error("body failed");
    }
    if (c->stopFromInside.load()) {
      // A thread cannot wait for its own end. Returning in under 1000 of the 5000 ms with the
      // request still raised shows that stop did not try to.
      const uint64_t mark = readTimeMark();
      self->stop(5000);
      c->stopReturnedAtOnce.store(msSinceMark64(mark) < 1000 && self->shouldStop());
    }
    if (c->ignoreStop.load()) {
      c->entered.setState(true);
      c->release.waitFor(INFINITE);  // touches only the shared control from here on
      return 7;
    }
    c->entered.setState(true);
    while (!self->shouldStop()) {
      // True means woken, false means the time ran out. A stop wakes the sleep too, so it may add
      // to the count before the loop sees the request.
      if (self->sleepThread(10000)) c->wakeUps.fetch_add(1);
    }
    return 7;
  }
  // Unlike the body, the hooks reach Control through the object itself, so they may run only while
  // it exists.
  void beforeExecute() override { control_->beforeRuns.fetch_add(1); }
  void afterExecute() override { control_->afterRuns.fetch_add(1); }

private:
  std::shared_ptr<Control> control_;
};

TEST(Thread, aBodyThatReturnsAtOnceEndsStoppedWithTheSlotBackToOneReference) {
  unaThread thread;
  std::atomic<int> runs{0};
  thread.onExecute = [&](unaThread*) {
    runs.fetch_add(1);
    return 0;
  };
  EXPECT_EQ(thread.status(), unats_stopped);
  const bool started = thread.start(10000);
  // The body may be over before start looks, so a false result is accepted if the thread has
  // already stopped.
  EXPECT_TRUE(started || thread.status() == unats_stopped);
  // The thread gives up its slot reference separately from the status change, so both are awaited;
  // the one left belongs to the object.
  EXPECT_TRUE(eventually(
      [&] { return thread.status() == unats_stopped && unaThread::slotReferenceCount(thread.slot()) == 1; }, 10s));
  EXPECT_EQ(runs.load(), 1);
  // And it starts again.
  thread.start(10000);
  EXPECT_TRUE(eventually([&] { return runs.load() == 2 && unaThread::slotReferenceCount(thread.slot()) == 1; }, 10s));
}

TEST(Thread, startRunsTheHooksAndStopEndsTheBody) {
  auto control = std::make_shared<Control>();
  Worker worker(control);
  ASSERT_TRUE(worker.start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  EXPECT_EQ(worker.status(), unats_running);
  EXPECT_EQ(control->beforeRuns.load(), 1);
  EXPECT_NE(worker.threadId(), 0u);
  EXPECT_NE(worker.threadHandle(), 0u);
  // One reference is held by the object and one by the running thread.
  EXPECT_EQ(unaThread::slotReferenceCount(worker.slot()), 2);
  EXPECT_TRUE(worker.start(10000)) << "start while running changes nothing";
  EXPECT_TRUE(worker.stop(5000));
  EXPECT_EQ(worker.status(), unats_stopped);
  EXPECT_FALSE(worker.shouldStop()) << "a stop that saw the thread end clears the request";
  EXPECT_EQ(control->afterRuns.load(), 1);
  EXPECT_EQ(control->runs.load(), 1);
}

TEST(Thread, stopOfAStoppedThreadChangesNothing) {
  auto control = std::make_shared<Control>();
  Worker worker(control);
  // No thread exists to be waited for, so this succeeds at once and leaves no request behind.
  EXPECT_TRUE(worker.stop(100));
  EXPECT_EQ(worker.status(), unats_stopped);
  EXPECT_FALSE(worker.shouldStop());
  EXPECT_EQ(control->runs.load(), 0);
}

TEST(Thread, stopWithTimeoutZeroRaisesTheRequestAndReturnsAtOnce) {
  auto control = std::make_shared<Control>();
  control->ignoreStop = true;
  Worker worker(control);
  ASSERT_TRUE(worker.start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  const uint64_t mark = readTimeMark();
  // True does not mean that the thread has ended, only status tells that: here the body is still
  // held by release.
  EXPECT_TRUE(worker.stop(0));
  EXPECT_LT(msSinceMark64(mark), 1000u);
  // The request stays raised because this stop did not see the thread end.
  EXPECT_TRUE(worker.shouldStop());
  EXPECT_EQ(worker.status(), unats_stopping);
  control->release.setState(true);
  EXPECT_TRUE(eventually([&] { return worker.status() == unats_stopped; }, 10s));
}

TEST(Thread, aBodyThatIgnoresTheRequestKeepsTheThreadStoppingUntilItReturns) {
  auto control = std::make_shared<Control>();
  control->ignoreStop = true;
  Worker worker(control);
  ASSERT_TRUE(worker.start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  const uint64_t mark = readTimeMark();
  EXPECT_TRUE(worker.stop(100));
  const uint64_t elapsed = msSinceMark64(mark);
  // The lower bound shows that the whole timeout was used, the upper one that stop then gave up on
  // the body.
  EXPECT_GE(elapsed, 100u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_EQ(worker.status(), unats_stopping);
  control->release.setState(true);
  EXPECT_TRUE(eventually([&] { return worker.status() == unats_stopped; }, 10s));
  EXPECT_EQ(control->afterRuns.load(), 1);
}

TEST(Thread, startWhileStoppingWaitsForTheStopThenStartsAgain) {
  auto control = std::make_shared<Control>();
  control->ignoreStop = true;
  Worker worker(control);
  ASSERT_TRUE(worker.start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  worker.stop(0);
  ASSERT_EQ(worker.status(), unats_stopping);
  // The release has to come from another thread, because start below blocks this one until the old
  // body is gone.
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    // Both must precede the release. The second run then takes the ordinary loop, and its entered
    // signal cannot be wiped out by a late reset.
    control->ignoreStop = false;
    control->entered.setState(false);
    control->release.setState(true);
  });
  EXPECT_TRUE(worker.start(10000));
  releaser.join();
  // As the event was cleared, only the second run can satisfy this wait.
  EXPECT_TRUE(control->entered.waitFor(10000));
  EXPECT_EQ(control->runs.load(), 2);
  EXPECT_TRUE(worker.stop(5000));
  EXPECT_EQ(worker.status(), unats_stopped);
}

TEST(Thread, wakeUpEndsASleepAtOnce) {
  auto control = std::make_shared<Control>();
  Worker worker(control);
  ASSERT_TRUE(worker.start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  // The body signals entered before it sleeps, so this call may come first; it must then end the
  // sleep that follows.
  worker.wakeUp();
  EXPECT_TRUE(eventually([&] { return control->wakeUps.load() >= 1; }, 10s));
  const uint64_t mark = readTimeMark();
  EXPECT_TRUE(worker.stop(8000));
  EXPECT_LT(msSinceMark64(mark), 5000u) << "stop must wake the sleeping body";
  EXPECT_EQ(worker.status(), unats_stopped);
}

TEST(Thread, sleepThreadTimesOutWithoutAWakeUp) {
  unaThread thread;
  const uint64_t mark = readTimeMark();
  EXPECT_FALSE(thread.sleepThread(30));
  EXPECT_GE(msSinceMark64(mark), 30u);
  // A wake-up without a sleeper is kept: the next sleep returns true even with a timeout of 0.
  thread.wakeUp();
  EXPECT_TRUE(thread.sleepThread(0));
}

TEST(Thread, stopFromTheWorkerItselfOnlyRaisesTheRequest) {
  auto control = std::make_shared<Control>();
  control->stopFromInside = true;
  Worker worker(control);
  const bool started = worker.start(10000);
  // The body stops itself at once, so start may find the thread already on its way out.
  const int32_t afterStart = worker.status();
  ASSERT_TRUE(started || afterStart == unats_stopping || afterStart == unats_stopped);
  EXPECT_TRUE(eventually([&] { return worker.status() == unats_stopped; }, 10s));
  EXPECT_EQ(control->runs.load(), 1);
  EXPECT_TRUE(control->stopReturnedAtOnce.load());
}

TEST(Thread, anExceptionInTheBodyEndsTheThreadQuietly) {
  auto control = std::make_shared<Control>();
  control->throwInBody = true;
  Worker worker(control);
  // The result is not checked, since the body may have thrown and ended before start looks.
  worker.start(10000);
  EXPECT_TRUE(control->entered.waitFor(10000));
  EXPECT_TRUE(eventually([&] { return worker.status() == unats_stopped; }, 10s));
  // The hook after the body runs even when the body ended by an exception.
  EXPECT_EQ(control->afterRuns.load(), 1);
}

TEST(Thread, destroyingARunningThreadStopsItAndFreesTheSlot) {
  auto control = std::make_shared<Control>();
  auto worker = std::make_unique<Worker>(control);
  // Noted now, because the object can no longer be asked once it is destroyed.
  const int32_t slot = worker->slot();
  ASSERT_TRUE(worker->start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  worker.reset();
  // Needs no polling: the destructor waited for the thread, hook included. The slot may be freed
  // slightly later.
  EXPECT_EQ(control->afterRuns.load(), 1);
  EXPECT_TRUE(eventually([&] { return !unaThread::slotInUse(slot); }, 10s));
}

TEST(Thread, aPlainThreadObjectStopsItsBodyOnDestruction) {
  std::atomic<bool> sawStop{false};
  auto thread = std::make_unique<unaThread>();
  const int32_t slot = thread->slot();
  thread->onExecute = [&](unaThread* self) {
    while (!self->shouldStop()) self->sleepThread(1000);
    sawStop = true;
    return 0;
  };
  ASSERT_TRUE(thread->start(10000));
  thread.reset();
  // Already set when reset returns, as destruction waits for the body; the lambda refers to locals
  // of this test and relies on that.
  EXPECT_TRUE(sawStop.load());
  EXPECT_TRUE(eventually([&] { return !unaThread::slotInUse(slot); }, 10s));
}

TEST(Thread, aBodyOutlivingItsObjectKeepsTheSlotAndIsNotCalledAgain) {
  auto control = std::make_shared<Control>();
  control->ignoreStop = true;
  auto worker = std::make_unique<Worker>(control);
  // Makes the destructor give up after 100 ms, so that the body outlives the object.
  worker->stopTimeout = 100;
  const int32_t slot = worker->slot();
  ASSERT_TRUE(worker->start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  worker.reset();  // the body is still waiting for the release
  EXPECT_TRUE(unaThread::slotInUse(slot));
  // The object's reference is gone; the remaining one is the thread's and keeps the slot from
  // being reused under it.
  EXPECT_EQ(unaThread::slotReferenceCount(slot), 1);
  control->release.setState(true);
  EXPECT_TRUE(eventually([&] { return !unaThread::slotInUse(slot); }, 10s));
  EXPECT_EQ(control->afterRuns.load(), 0) << "afterExecute of a destroyed object must not run";
}

TEST(Thread, the1026thLiveThreadObjectFails) {
  std::vector<std::unique_ptr<unaThread>> threads;
  while (unaThread::slotsInUse() < unaThread::slotCount) threads.push_back(std::make_unique<unaThread>());
  EXPECT_THROW(unaThread extra, unaSilentAbort);
  // With all the others taken, this slot is the only one the next object can get.
  const int32_t freed = threads.back()->slot();
  threads.pop_back();
  EXPECT_FALSE(unaThread::slotInUse(freed));
  unaThread again;
  EXPECT_EQ(again.slot(), freed) << "the lowest free slot is taken";
}

TEST(Thread, whenNoThreadCanBeCreatedTheObjectStaysStopped) {
  unaThread thread;
  thread.onExecute = [](unaThread*) { return 0; };
  failThreadCreation(true);
  const uint64_t mark = readTimeMark();
  // Kept in a variable and checked after creation works again, so that the forced failure covers
  // this one start.
  const bool started = thread.start(3000);
  failThreadCreation(false);
  EXPECT_FALSE(started);
  EXPECT_LT(msSinceMark64(mark), 2000u) << "start must not wait for a thread that does not exist";
  EXPECT_EQ(thread.status(), unats_stopped);
  // The failed start must not leave behind the reference meant for the thread.
  EXPECT_EQ(unaThread::slotReferenceCount(thread.slot()), 1);
  EXPECT_TRUE(thread.start(10000) || thread.status() == unats_stopped);
  EXPECT_TRUE(eventually([&] { return thread.status() == unats_stopped; }, 10s));
}

TEST(Thread, setPriorityOnAStoppedThreadOnlyStoresIt) {
  auto control = std::make_shared<Control>();
  Worker worker(control);
  worker.setPriority(THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(worker.priority(), THREAD_PRIORITY_LOWEST);
  ASSERT_TRUE(worker.start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  // Nice 10, or more when the whole process already runs nicer than that.
  EXPECT_GE(control->nice.load(), 10) << "the stored priority applies at the start";
  worker.stop(5000);
}

TEST(Thread, setPriorityOnARunningThreadAppliesAtOnce) {
  auto control = std::make_shared<Control>();
  Worker worker(control);
  ASSERT_TRUE(worker.start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  // Read while the thread runs, so that its nice value can be queried from outside.
  const auto tid = static_cast<id_t>(worker.threadId());
  worker.setPriority(THREAD_PRIORITY_IDLE);
  EXPECT_EQ(worker.priority(), THREAD_PRIORITY_IDLE);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 19);
  worker.stop(5000);
}

// Whether this process may give a thread real-time scheduling.
bool mayUseRealTime() {
  bool allowed = false;
  // Done on a thread of its own: the policy applies to the calling thread, and would otherwise
  // stay with the test thread and pass to threads it creates.
  std::thread probe([&] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
  });
  probe.join();
  return allowed;
}

TEST(Thread, timeCriticalPriorityIsRealTimeWherePermittedElseNormalSilently) {
  auto control = std::make_shared<Control>();
  Worker worker(control, THREAD_PRIORITY_TIME_CRITICAL);
  ASSERT_TRUE(worker.start(10000));
  ASSERT_TRUE(control->entered.waitFor(10000));
  if (mayUseRealTime())
    EXPECT_EQ(control->policy.load(), SCHED_FIFO);
  else
    EXPECT_EQ(control->policy.load(), SCHED_OTHER);
  // The requested priority is reported even where the system refused real time.
  EXPECT_EQ(worker.priority(), THREAD_PRIORITY_TIME_CRITICAL);
  worker.stop(5000);
}

TEST(Thread, theObjectGateSerialisesCallers) {
  unaThread thread;
  ASSERT_TRUE(thread.enter(100));
  // Starts as true, so the check below passes only if enter really returned false.
  bool otherEntered = true;
  // Tried from a second thread because this one holds the gate; timeout 0 makes it a single
  // attempt.
  std::thread other([&] { otherEntered = thread.enter(0); });
  other.join();
  EXPECT_FALSE(otherEntered);
  thread.leave();
}

}  // namespace
