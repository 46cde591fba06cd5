// A worker thread wrapper with a cooperative stop, a wake-up event and a process-wide slot table
// that lets a thread outlive its object without calling into it again.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "unaEvent.h"
#include "unaInProcessGate.h"
#include "unaObject.h"

enum unaThreadStatus : int32_t {
  unats_stopped = 0,
  unats_stopping = 1,
  unats_paused = 2,
  unats_running = 3,
  unats_starting = 4,
};

// Thrown by a constructor that cannot complete (no free thread slot); never shown to the user.
class unaSilentAbort : public std::exception {
public:
  const char* what() const noexcept override { return "silent abort"; }
};

// Platform thread priorities understood by the wrapper (the values between are accepted too).
inline constexpr int32_t THREAD_PRIORITY_IDLE = -15;
inline constexpr int32_t THREAD_PRIORITY_LOWEST = -2;
inline constexpr int32_t THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int32_t THREAD_PRIORITY_NORMAL = 0;
inline constexpr int32_t THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int32_t THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int32_t THREAD_PRIORITY_TIME_CRITICAL = 15;

// The program's one routine for thread priorities, used for its own workers and for the threads of
// its sound backends alike. tid: a kernel thread id, 0 for the calling thread. Time-critical (15)
// asks for real-time FIFO scheduling at a moderate level (10, below the sound servers' own real-time
// threads), or at the RLIMIT_RTPRIO ceiling when that is lower; without the right to either, the
// highest normal priority (nice level) the process may take. Other values map onto nice levels.
// Refusals are silent.
bool unaSetThreadPriority(uint32_t tid, int32_t priority);

// Names the calling thread (as ps -L and debuggers show it); at most 15 characters are kept.
void unaSetCurrentThreadName(const char* name);

// Lifecycle: stopped -> (start) starting -> running -> (stop) stopping -> (body returns) stopped.
// The body (execute, or onExecute) runs once per start and must return soon after shouldStop()
// becomes true; the wrapper never kills a thread.
//
// A subclass that overrides execute (or any hook) must call stop() in its own destructor: by the
// time ~unaThread runs, the subclass part is gone. A body that outlives the stop time-out of a
// destroyed object must not touch the object; the wrapper itself makes no further call into it.
class unaThread : public unaObject {
public:
  static constexpr int32_t slotCount = 1025;
  static constexpr uint32_t defaultStopTimeout = 3000;
  static constexpr uint32_t autoStartTimeout = 10000;

  // Takes a slot (throws unaSilentAbort when none is free). priority: 0 normal ... 15 time-critical.
  explicit unaThread(bool autoStart = false, int32_t priority = THREAD_PRIORITY_NORMAL);
  ~unaThread() override;

  unaThread(const unaThread&) = delete;
  unaThread& operator=(const unaThread&) = delete;

  // Starts the thread when stopped (waits up to timeout ms for it to begin). True when the status
  // afterwards is unats_running or unats_starting.
  bool start(uint32_t timeout = autoStartTimeout);

  // Asks the body to stop and waits up to timeout ms (INFINITE: stopTimeout) for it to end;
  // force skips canStop. True when the status afterwards is unats_stopped or unats_stopping.
  // Called from the worker itself it only raises the request.
  bool stop(uint32_t timeout = INFINITE, bool force = false);

  // Continues a paused thread; true when it is running afterwards.
  bool resume();

  bool shouldStop() const;
  unaThreadStatus status() const;

  // Ends a sleepThread at once.
  void wakeUp();
  // Waits on the wake-up event: true when woken, false on time-out.
  bool sleepThread(uint32_t timeout);

  // Stores the priority; a running thread gets it at once, a stopped one at its next start.
  // 15 asks for real-time scheduling where the process may use it, else the highest normal
  // priority available; other values map onto nice levels. Refusals are silent.
  void setPriority(int32_t priority);
  int32_t priority() const;
  // The name the platform thread gets at its next start (at most 15 characters are kept); until
  // one is set, it keeps the name of the thread that started it.
  void setThreadName(const char* name);
  std::string threadName() const;
  uint32_t threadId() const;       // kernel thread id of the current thread, 0 when none
  uintptr_t threadHandle() const;  // platform handle of the current thread, 0 when none

  // The object's own gate: serialises start, stop and a subclass's critical work.
  bool enter(uint32_t timeout);
  void leave();

  bool autoStart() const { return autoStart_; }
  // Starts with 10000 ms when autoStart is set. C++ cannot run code after the most-derived
  // constructor, so the constructor does not start the thread itself: the most-derived class
  // (or the creator) calls this once construction is complete.
  bool startIfAuto();

  uint32_t stopTimeout = defaultStopTimeout;

  // Optional body used by the default execute; gets the thread object.
  std::function<int32_t(unaThread*)> onExecute;

  int32_t slot() const { return slot_; }

  // Diagnostics of the slot table: the reference count of a slot (1 for the live object plus 1
  // per unfinished platform thread) and whether a slot is in use.
  static int32_t slotReferenceCount(int32_t slot);
  static bool slotInUse(int32_t slot);
  static int32_t slotsInUse();
  // Makes every later platform thread creation fail (true) or work again (false); for tests of
  // the creation-failure path.
  static void failThreadCreationForTesting(bool fail);

  // Hooks, in the order the wrapper calls them.
  virtual int32_t execute(int32_t slot);
  virtual bool canStart();
  virtual bool canStop();
  virtual void beforeExecute();
  virtual void afterExecute();
  virtual bool isPaused();
  virtual bool isRunning();

private:
  friend struct unaThreadRoutine;

  void launch(uint32_t timeout);
  void stopRunning(uint32_t timeout, bool force);

  int32_t slot_;
  bool autoStart_;
  std::shared_ptr<unaEvent> stoppedEvent_;
  std::shared_ptr<unaEvent> goEvent_;
  std::shared_ptr<unaEvent> startedEvent_;
  unaEvent wakeUpEvent_;
  unaInProcessGate gate_;
};
