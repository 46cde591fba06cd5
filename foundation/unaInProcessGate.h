// A recursive in-process lock with bounded acquisition.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "unaAbstractGate.h"

// Finite time-outs poll: one try, then a 10 ms pause between tries, until the time-out has passed
// (a time-out of 0 makes exactly one try and one pause before failing). INFINITE blocks. The owner
// re-enters at once; each successful enter needs one leave by the same thread. A leave by a thread
// that does not hold the gate is ignored. Destroying a held gate is not allowed.
class unaInProcessGate : public unaAbstractGate {
public:
  static constexpr uint32_t pollStepMs = 10;

  unaInProcessGate();
  ~unaInProcessGate() override;

  using unaAbstractGate::enter;
  using unaAbstractGate::leave;

  // Whether the calling thread holds the gate.
  bool isOwnedByCaller() const;
  // Levels of ownership held by the owner (0 when free); exact only for the owner.
  uint32_t depth() const;

protected:
  bool acquire(uint32_t timeout) override;
  void release() override;

private:
  void takeOwnership();

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::atomic<uint32_t> depth_{0};
};
