// What the mixer backend needs of a sound server: a look at it, and the changes it can carry.
//
// pulseServerAccess (pulseServerAccess.h) reaches the real server; tests serve recorded server
// descriptions and record the changes.
#pragma once

#include "pulseMixerMapping.h"
#include "pulseServerSnapshot.h"

class pulseMixerAccess {
public:
  virtual ~pulseMixerAccess() = default;
  // False when the server cannot be asked (none, gone, or no answer in time).
  virtual bool snapshot(pulseServerSnapshot& out) = 0;
  // Carries one change to the server; false when it refuses or does not answer in time.
  virtual bool write(const pulseWrite& change) = 0;
};
