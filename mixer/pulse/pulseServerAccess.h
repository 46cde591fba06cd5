// The mixer backend's way to the sound server: the process's one connection (pulseConnection).
//
// Every call is bounded by the time-out given; a server that is not connected is asked to connect
// once per look, within the same bound, so that a server started after the program is found.
#pragma once

#include <cstdint>

#include "pulseConnection.h"
#include "pulseMixerAccess.h"

class pulseServerAccess final : public pulseMixerAccess {
public:
  explicit pulseServerAccess(pulseConnection& connection, uint32_t timeoutMs = 2000);

  bool snapshot(pulseServerSnapshot& out) override;
  bool write(const pulseWrite& change) override;

private:
  pulseConnection& connection_;
  const uint32_t timeoutMs_;
};
