// The sound server's backend of the mixer service: every card of the server is a mixer, numbered as
// pulseCardMap numbers them (the wave service numbers its devices the same way).
//
// Mixer i is card i; its product name is the card's description. How a card is presented is told in
// pulseMixerMapping.h. Every mixerGetNumDevs takes a fresh look at the server; changes go straight
// to it (volume and mute of the card's sink and source, and the active port of its source).
#pragma once

#include <memory>
#include <vector>

#include "layoutMixerService.h"
#include "pulseMixerAccess.h"
#include "pulseMixerMapping.h"

class pulseMixerService final : public layoutMixerService<pulseMixerLayout> {
public:
  // Presents the server `access` reaches; the default is the process's one connection.
  explicit pulseMixerService(std::shared_ptr<pulseMixerAccess> access = nullptr);

private:
  bool describeCards(std::vector<pulseMixerLayout>& out) override;
  MMRESULT writeBound(const pulseControlBinding& binding, const std::vector<int32_t>& newValues) override;

  std::shared_ptr<pulseMixerAccess> access_;
};
