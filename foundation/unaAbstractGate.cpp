/*
 * Routes the public enter and leave to the virtual acquire and release, which a derived class may
 * override, while the static and free forms add a null check in front.
 */
#include "unaAbstractGate.h"

unaAbstractGate::~unaAbstractGate() = default;

bool unaAbstractGate::enter(uint32_t timeout) {
  // An exception thrown by an override of acquire counts as a gate not acquired.
  try {
    return acquire(timeout);
  } catch (...) {
    return false;
  }
}

void unaAbstractGate::leave() { release(); }

bool unaAbstractGate::enter(unaAbstractGate* gate, uint32_t timeout) { return gate != nullptr && gate->enter(timeout); }

void unaAbstractGate::leave(unaAbstractGate* gate) {
  if (gate != nullptr) gate->leave();
}

bool unaAbstractGate::acquire(uint32_t) { return true; }

void unaAbstractGate::release() {}

bool gateEnter(unaAbstractGate* gate, uint32_t timeout) { return unaAbstractGate::enter(gate, timeout); }

void gateLeave(unaAbstractGate* gate) { unaAbstractGate::leave(gate); }
