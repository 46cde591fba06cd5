#include "unaThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "unaTimeMark.h"

namespace {

// One record per live thread object; the platform thread reaches its object only through it.
struct ThreadSlot {
  std::atomic<int32_t> refCount{0};
  std::atomic<int32_t> status{unats_stopped};
  std::atomic<int32_t> priority{0};
  std::atomic<bool> stopRequest{false};
  std::atomic<uintptr_t> handle{0};
  std::atomic<uint32_t> threadId{0};
  // The fields below change only under the table's gate.
  char name[16] = {};  // given to the platform thread when it starts; empty: inherited
  std::shared_ptr<unaEvent> stoppedEvent;
  std::shared_ptr<unaEvent> goEvent;
  std::shared_ptr<unaEvent> startedEvent;
  unaThread* object = nullptr;
  bool busy = false;        // the thread routine is inside a call into the object
  bool busyInBody = false;  // ... and that call is execute (which may outlive the object)
  bool objectGone = true;
};

struct SlotTable {
  ThreadSlot slots[unaThread::slotCount];
  uint8_t inUse[unaThread::slotCount] = {};
  unaInProcessGate gate;
};

// Built on first use (the first thread object) and never destroyed, so that threads still running
// at process exit find it intact.
SlotTable& table() {
  static SlotTable* t = new SlotTable;
  return *t;
}

constexpr uint32_t slotGateTimeout = 1000;

std::atomic<bool> failCreation{false};

uint32_t currentTid() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void pause1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

int32_t takeSlot() {
  SlotTable& t = table();
  if (!t.gate.enter(slotGateTimeout)) return -1;
  int32_t found = -1;
  for (int32_t i = 0; i < unaThread::slotCount; ++i) {
    if (t.inUse[i] == 0) {
      found = i;
      break;
    }
  }
  if (found >= 0) {
    ThreadSlot& s = t.slots[found];
    t.inUse[found] = 1;
    s.refCount.store(1);
    s.object = nullptr;
    s.busy = false;
    s.busyInBody = false;
    s.objectGone = true;
  }
  t.gate.leave();
  return found;
}

// Claims the object for one call; returns it, or none when refused.
unaThread* claimForCall(int32_t slot, bool body) {
  SlotTable& t = table();
  if (!t.gate.enter(slotGateTimeout)) return nullptr;
  ThreadSlot& s = t.slots[slot];
  unaThread* object = nullptr;
  if (!s.busy && !s.objectGone && s.object != nullptr) {
    s.busy = true;
    s.busyInBody = body;
    object = s.object;
  }
  t.gate.leave();
  return object;
}

// Releasing must not be skipped, so it waits for the gate; the gate is only ever held briefly.
void releaseClaim(int32_t slot) {
  SlotTable& t = table();
  t.gate.enter(INFINITE);
  t.slots[slot].busy = false;
  t.slots[slot].busyInBody = false;
  t.gate.leave();
}

void releaseSlot(int32_t slot, bool objectGone, uint32_t hookWait) {
  SlotTable& t = table();
  const uint64_t mark = readTimeMark();
  for (;;) {
    t.gate.enter(INFINITE);
    ThreadSlot& s = t.slots[slot];
    // The owner going away while a short hook (beforeExecute/afterExecute) runs waits for it;
    // a body that overran its stop time-out is left running and is never called into again.
    if (objectGone && s.busy && !s.busyInBody && msSinceMark64(mark) < hookWait) {
      s.objectGone = true;
      t.gate.leave();
      pause1ms();
      continue;
    }
    if (s.refCount.load() < 2) {
      s.refCount.store(0);
      s.stoppedEvent.reset();
      s.goEvent.reset();
      s.startedEvent.reset();
    } else {
      s.refCount.fetch_sub(1);
    }
    if (objectGone) {
      if (!s.busy) s.object = nullptr;
      s.objectGone = true;
    }
    if (s.refCount.load() == 0) t.inUse[slot] = 0;
    t.gate.leave();
    return;
  }
}

// Linux nice level for a platform priority other than time-critical.
int niceFor(int32_t priority) {
  if (priority >= 2) return -10;
  if (priority == 1) return -5;
  if (priority == 0) return 0;
  if (priority == -1) return 5;
  if (priority == -2) return 10;
  if (priority <= -15) return 19;
  return 15;
}

// Sets the nice level of a thread, or the nearest level toward 0 that the process may use.
bool applyNice(uint32_t tid, int nice) {
  for (int n = nice;; n += (nice < 0 ? 1 : -1)) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), n) == 0) return true;
    if (errno == ESRCH) return false;
    if (n == 0) return false;
  }
}

}  // namespace

bool unaSetThreadPriority(uint32_t tid, int32_t priority) {
  if (tid == 0) tid = uint32_t(::syscall(SYS_gettid));
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) {
    constexpr int wanted = 10;
    sched_param param{};
    param.sched_priority = wanted;
    if (::sched_setscheduler(static_cast<pid_t>(tid), SCHED_FIFO, &param) == 0) return true;
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur >= 1 && limit.rlim_cur < wanted) {
      param.sched_priority = static_cast<int>(limit.rlim_cur);
      if (::sched_setscheduler(static_cast<pid_t>(tid), SCHED_FIFO, &param) == 0) return true;
    }
    applyNice(tid, -20);
    return true;
  }
  if (::sched_getscheduler(static_cast<pid_t>(tid)) != SCHED_OTHER) {
    sched_param param{};
    ::sched_setscheduler(static_cast<pid_t>(tid), SCHED_OTHER, &param);
  }
  applyNice(tid, niceFor(priority));
  return true;
}

void unaSetCurrentThreadName(const char* name) {
  if (!name || !*name) return;
  char shortName[16] = {};
  for (size_t i = 0; i < sizeof shortName - 1 && name[i]; ++i) shortName[i] = name[i];
  ::pthread_setname_np(::pthread_self(), shortName);
}

namespace {
// A thread whose id is not known yet (0) is left alone.
bool applyPriority(uint32_t tid, int32_t priority) { return tid != 0 && unaSetThreadPriority(tid, priority); }
}  // namespace

// The platform thread's routine; it touches the object only through claims on its slot.
struct unaThreadRoutine {
  static void* run(void* arg) {
    const auto slot = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
    SlotTable& t = table();
    ThreadSlot& s = t.slots[slot];
    std::shared_ptr<unaEvent> stopped, go, started;
    t.gate.enter(INFINITE);
    stopped = s.stoppedEvent;
    go = s.goEvent;
    started = s.startedEvent;
    char name[sizeof s.name];
    std::memcpy(name, s.name, sizeof name);
    t.gate.leave();
    unaSetCurrentThreadName(name);

    int32_t exitCode = 0;
    if (s.status.load() == unats_starting && go && started) {
      go->waitFor(2000);
      s.threadId.store(currentTid());
      applyPriority(currentTid(), s.priority.load());
      int32_t expected = unats_starting;
      s.status.compare_exchange_strong(expected, unats_running);  // a stop meanwhile wins

      if (unaThread* object = claimForCall(slot, false)) {
        try {
          object->beforeExecute();
        } catch (...) {
        }
        releaseClaim(slot);
      }
      started->setState(true);

      exitCode = -1;
      if (unaThread* object = claimForCall(slot, true)) {
        // No exception leaves a worker thread.
        try {
          exitCode = object->execute(slot);
        } catch (...) {
          exitCode = -1;
        }
        releaseClaim(slot);
      }

      if (unaThread* object = claimForCall(slot, false)) {
        try {
          object->afterExecute();
        } catch (...) {
        }
        releaseClaim(slot);
      }
    }
    s.status.store(unats_stopped);
    s.handle.store(0);
    s.threadId.store(0);
    // Signalled before the slot is released, so that a restart, which waits for the release,
    // cannot have its fresh stopped event set by this ending thread.
    if (stopped) stopped->setState(true);
    releaseSlot(slot, false, 0);
    return reinterpret_cast<void*>(static_cast<intptr_t>(exitCode));
  }
};

unaThread::unaThread(bool autoStart, int32_t priority)
    : slot_(takeSlot()),
      autoStart_(autoStart),
      stoppedEvent_(std::make_shared<unaEvent>(true, false)),
      goEvent_(std::make_shared<unaEvent>(false, false)),
      startedEvent_(std::make_shared<unaEvent>(false, false)),
      wakeUpEvent_(false, false) {
  if (slot_ < 0) throw unaSilentAbort();
  SlotTable& t = table();
  t.gate.enter(INFINITE);
  ThreadSlot& s = t.slots[slot_];
  s.status.store(unats_stopped);
  s.priority.store(priority);
  s.stopRequest.store(false);
  s.handle.store(0);
  s.threadId.store(0);
  s.stoppedEvent = stoppedEvent_;
  s.goEvent = goEvent_;
  s.startedEvent = startedEvent_;
  s.object = this;
  s.objectGone = false;
  t.gate.leave();
}

unaThread::~unaThread() {
  stop(INFINITE, false);
  releaseSlot(slot_, true, stopTimeout);
}

bool unaThread::startIfAuto() { return autoStart_ ? start(autoStartTimeout) : isRunning(); }

bool unaThread::start(uint32_t timeout) {
  ThreadSlot& s = table().slots[slot_];
  switch (s.status.load()) {
    case unats_stopped:
      if (gate_.enter(timeout)) {
        if (s.status.load() == unats_stopped && canStart()) launch(timeout);
        gate_.leave();
      }
      break;
    case unats_stopping:
      stop(INFINITE, false);
      if (s.status.load() == unats_stopped) start(autoStartTimeout);
      break;
    case unats_paused:
      s.stopRequest.store(false);
      resume();
      break;
    default:
      break;
  }
  const int32_t now = s.status.load();
  return now == unats_running || now == unats_starting;
}

void unaThread::launch(uint32_t timeout) {
  SlotTable& t = table();
  ThreadSlot& s = t.slots[slot_];
  // A thread that ended on its own may still be leaving its routine.
  const uint64_t mark = readTimeMark();
  while (s.refCount.load() > 1) {
    if (msSinceMark64(mark) > timeout) return;
    pause1ms();
  }
  s.status.store(unats_starting);
  startedEvent_->setState(false);
  stoppedEvent_->setState(false);
  s.stopRequest.store(false);
  goEvent_->setState(false);
  wakeUpEvent_.setState(false);
  t.gate.enter(INFINITE);
  s.refCount.fetch_add(1);
  t.gate.leave();

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t handle{};
  const int failed = failCreation.load() ? EAGAIN
                                         : pthread_create(&handle, &attr, &unaThreadRoutine::run,
                                                          reinterpret_cast<void*>(static_cast<intptr_t>(slot_)));
  pthread_attr_destroy(&attr);
  if (failed != 0) {
    // No thread: back to stopped, and the reference it would have held is returned.
    t.gate.enter(INFINITE);
    s.refCount.fetch_sub(1);
    t.gate.leave();
    s.status.store(unats_stopped);
    stoppedEvent_->setState(true);
    return;
  }
  s.handle.store(static_cast<uintptr_t>(handle));
  goEvent_->setState(true);
  startedEvent_->waitFor(timeout);
}

bool unaThread::stop(uint32_t timeout, bool force) {
  if (timeout == INFINITE) timeout = stopTimeout;
  ThreadSlot& s = table().slots[slot_];
  switch (s.status.load()) {
    case unats_stopping:
    case unats_running:
    case unats_starting:
      stopRunning(timeout, force);
      break;
    case unats_paused:
      if (resume())
        stopRunning(timeout, force);
      else
        s.status.store(unats_stopping);
      break;
    default:
      break;
  }
  const int32_t now = s.status.load();
  return now == unats_stopped || now == unats_stopping;
}

void unaThread::stopRunning(uint32_t timeout, bool force) {
  ThreadSlot& s = table().slots[slot_];
  // Mark stopping only while a thread is still there; one that ended meanwhile stays stopped.
  int32_t current = s.status.load();
  while ((current == unats_running || current == unats_starting) &&
         !s.status.compare_exchange_weak(current, unats_stopping)) {
  }
  if (!force && !canStop()) return;
  s.stopRequest.store(true);
  wakeUp();
  if (s.threadId.load() == currentTid()) return;  // the worker stopping itself cannot wait for itself
  if (gate_.enter(timeout)) {
    if (timeout != 0 && stoppedEvent_->waitFor(timeout)) s.stopRequest.store(false);
    gate_.leave();
  }
}

bool unaThread::resume() {
  wakeUp();
  ThreadSlot& s = table().slots[slot_];
  int32_t expected = unats_paused;
  s.status.compare_exchange_strong(expected, unats_running);
  return isRunning();
}

bool unaThread::shouldStop() const { return table().slots[slot_].stopRequest.load(); }

unaThreadStatus unaThread::status() const { return static_cast<unaThreadStatus>(table().slots[slot_].status.load()); }

void unaThread::wakeUp() { wakeUpEvent_.setState(true); }

bool unaThread::sleepThread(uint32_t timeout) { return wakeUpEvent_.waitFor(timeout); }

void unaThread::setThreadName(const char* name) {
  SlotTable& t = table();
  t.gate.enter(INFINITE);
  ThreadSlot& s = t.slots[slot_];
  std::memset(s.name, 0, sizeof s.name);
  for (size_t i = 0; name && i < sizeof s.name - 1 && name[i]; ++i) s.name[i] = name[i];
  t.gate.leave();
}

std::string unaThread::threadName() const {
  SlotTable& t = table();
  t.gate.enter(INFINITE);
  std::string name(t.slots[slot_].name);
  t.gate.leave();
  return name;
}

void unaThread::setPriority(int32_t priority) {
  ThreadSlot& s = table().slots[slot_];
  if (s.priority.load() == priority) return;
  if (s.status.load() == unats_running && !applyPriority(s.threadId.load(), priority)) return;
  s.priority.store(priority);
}

int32_t unaThread::priority() const { return table().slots[slot_].priority.load(); }

uint32_t unaThread::threadId() const { return table().slots[slot_].threadId.load(); }

uintptr_t unaThread::threadHandle() const { return table().slots[slot_].handle.load(); }

bool unaThread::enter(uint32_t timeout) { return gate_.enter(timeout); }

void unaThread::leave() { gate_.leave(); }

int32_t unaThread::execute(int32_t) { return onExecute ? onExecute(this) : 0; }

bool unaThread::canStart() { return true; }

bool unaThread::canStop() { return true; }

void unaThread::beforeExecute() {}

void unaThread::afterExecute() {}

bool unaThread::isPaused() { return status() == unats_paused; }

bool unaThread::isRunning() { return status() == unats_running; }

int32_t unaThread::slotReferenceCount(int32_t slot) {
  if (slot < 0 || slot >= slotCount) return 0;
  return table().slots[slot].refCount.load();
}

bool unaThread::slotInUse(int32_t slot) {
  if (slot < 0 || slot >= slotCount) return false;
  SlotTable& t = table();
  t.gate.enter(INFINITE);
  const bool used = t.inUse[slot] != 0;
  t.gate.leave();
  return used;
}

int32_t unaThread::slotsInUse() {
  SlotTable& t = table();
  t.gate.enter(INFINITE);
  int32_t n = 0;
  for (uint8_t used : t.inUse) n += used;
  t.gate.leave();
  return n;
}

void unaThread::failThreadCreationForTesting(bool fail) { failCreation.store(fail); }

// The slot table and its gate exist before any thread object.
namespace {
struct StartUp {
  StartUp() { table(); }
} startUp;
}  // namespace
