// The mixer backend's way to PipeWire: the process's one connection (pipewireConnection), its card
// map, and a watch of the params of the cards' nodes and devices (pipewireParamWatch).
//
// Every call is bounded by the time-out given; a daemon that is not connected is asked to connect
// once per look, within the same bound, so that a daemon started after the program is found.
#pragma once

#include <cstdint>
#include <memory>

#include "pipewireConnection.h"
#include "pipewireMixerAccess.h"
#include "pipewireParamWatch.h"

class pipewireGraphAccess final : public pipewireMixerAccess {
public:
  explicit pipewireGraphAccess(pipewireConnection& connection, uint32_t timeoutMs = 2000);

  // The access of the process's one connection (made on first use).
  static std::shared_ptr<pipewireGraphAccess> shared();

  bool cards(std::vector<pipewireMixerCard>& out) override;
  bool write(const pipewireWrite& change) override;

private:
  pipewireConnection& connection_;
  const uint32_t timeoutMs_;
  pipewireParamWatch watch_;
};
