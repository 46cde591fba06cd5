// An abstract lock whose acquisition takes a time-out in milliseconds and may fail.
#pragma once

#include <cstdint>

#include "unaObject.h"
#include "unaTypes.h"

class unaAbstractGate : public unaObject {
public:
  unaAbstractGate() = default;
  ~unaAbstractGate() override;

  unaAbstractGate(const unaAbstractGate&) = delete;
  unaAbstractGate& operator=(const unaAbstractGate&) = delete;

  // True when the calling thread now holds the gate (one more level), false when it was not
  // acquired within timeout ms; INFINITE waits without limit. Never throws.
  bool enter(uint32_t timeout);

  // Releases one level held by the calling thread; ignored when it holds none.
  void leave();

  // Forms that accept a null gate: enter returns false and does nothing, leave does nothing.
  static bool enter(unaAbstractGate* gate, uint32_t timeout);
  static void leave(unaAbstractGate* gate);

protected:
  // The base gate admits everyone at once and releases nothing.
  virtual bool acquire(uint32_t timeout);
  virtual void release();
};

// Same as unaAbstractGate::enter / leave on a possibly null gate.
bool gateEnter(unaAbstractGate* gate, uint32_t timeout);
void gateLeave(unaAbstractGate* gate);

// Enters a gate for a scope and leaves it on every exit path, when entered.
class unaGateGuard {
public:
  unaGateGuard(unaAbstractGate* gate, uint32_t timeout) : gate_(gate), entered_(gateEnter(gate, timeout)) {}
  unaGateGuard(unaAbstractGate& gate, uint32_t timeout) : unaGateGuard(&gate, timeout) {}
  ~unaGateGuard() {
    if (entered_) gate_->leave();
  }
  unaGateGuard(const unaGateGuard&) = delete;
  unaGateGuard& operator=(const unaGateGuard&) = delete;

  bool entered() const { return entered_; }
  explicit operator bool() const { return entered_; }

private:
  unaAbstractGate* gate_;
  bool entered_;
};
