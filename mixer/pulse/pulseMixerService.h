// The sound server's backend of the mixer service: every card of the server is a mixer, numbered as
// pulseCardMap numbers them (the wave service numbers its devices the same way).
//
// Mixer i is card i; its product name is the card's description. How a card is presented is told in
// pulseMixerMapping.h. Every mixerGetNumDevs takes a fresh look at the server; changes go straight
// to it (volume and mute of the card's sink and source, and the active port of its source).
#pragma once

#include <memory>
#include <vector>

#include "mixerModelService.h"
#include "pulseMixerAccess.h"
#include "pulseMixerMapping.h"

class pulseMixerService final : public mixerModelService {
public:
  // Presents the server `access` reaches; the default is the process's one connection.
  explicit pulseMixerService(std::shared_ptr<pulseMixerAccess> access = nullptr);

private:
  void refresh() override;
  MMRESULT writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) override;

  std::shared_ptr<pulseMixerAccess> access_;
  std::vector<pulseMixerLayout> cards_;  // guarded by lock_
};
