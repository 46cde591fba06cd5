#include "unaInProcessGate.h"

#include <chrono>

#include "unaTimeMark.h"
#include "unaTypes.h"

unaInProcessGate::unaInProcessGate() = default;

unaInProcessGate::~unaInProcessGate() = default;

bool unaInProcessGate::isOwnedByCaller() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

uint32_t unaInProcessGate::depth() const { return depth_.load(std::memory_order_relaxed); }

void unaInProcessGate::takeOwnership() {
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  depth_.store(1, std::memory_order_relaxed);
}

bool unaInProcessGate::acquire(uint32_t timeout) {
  // Only the owner itself can see its own id here, so this check needs no lock.
  if (isOwnedByCaller()) {
    depth_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (timeout == INFINITE) {
    mutex_.lock();
    takeOwnership();
    return true;
  }
  // The first try needs no clock reading: the uncontended case stays cheap.
  if (mutex_.try_lock()) {
    takeOwnership();
    return true;
  }
  // Then a 10 ms pause before each further try, until the time-out has passed.
  const uint64_t mark = readTimeMark();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pollStepMs));
    if (msSinceMark64(mark) > static_cast<uint64_t>(timeout)) return false;
    if (mutex_.try_lock()) {
      takeOwnership();
      return true;
    }
  }
}

void unaInProcessGate::release() {
  if (!isOwnedByCaller()) return;
  if (depth_.fetch_sub(1, std::memory_order_relaxed) == 1) {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
}
