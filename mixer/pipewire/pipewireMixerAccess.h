// What the mixer backend needs of PipeWire: a look at its cards, and the changes it can carry.
//
// pipewireGraphAccess (pipewireGraphAccess.h) reaches the real server; tests serve cards written by
// hand and record the changes.
#pragma once

#include <vector>

#include "pipewireMixerMapping.h"

class pipewireMixerAccess {
public:
  virtual ~pipewireMixerAccess() = default;
  // The cards in device number order; false when PipeWire cannot be asked (none, gone, no answer in
  // time).
  virtual bool cards(std::vector<pipewireMixerCard>& out) = 0;
  // Carries one change to PipeWire; false when it refuses or does not answer in time.
  virtual bool write(const pipewireWrite& change) = 0;
};
