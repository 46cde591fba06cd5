/*
 * Implements a waitable flag with a mutex and a condition variable. Signals are not counted: two
 * setState(true) calls before any wait let only one waiter through an auto-reset event.
 */
#include "unaEvent.h"

#include <chrono>

#include "unaTypes.h"

unaEvent::unaEvent(bool manualReset, bool initialState, const wchar_t* name)
    : manualReset_(manualReset), signalled_(initialState), name_(name ? name : L"") {}

unaEvent::~unaEvent() = default;

bool unaEvent::setState(bool state) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = state;
  }
  if (state) {
    if (manualReset_)
      changed_.notify_all();
    else
      changed_.notify_one();
  }
  return true;
}

bool unaEvent::waitFor(uint32_t timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  const auto isSignalled = [this] { return signalled_; };
  bool got;
  if (timeout == INFINITE) {
    changed_.wait(guard, isSignalled);
    got = true;
  } else {
    // A timeout of 0 only tests the state.
    got = changed_.wait_for(guard, std::chrono::milliseconds(timeout), isSignalled);
  }
  // Cleared while the mutex is still held, so another waiter that wakes finds the flag false and
  // keeps waiting.
  if (got && !manualReset_) signalled_ = false;
  return got;
}
