// PipeWire's backend of the mixer service: every card of the card map is a mixer, numbered as the
// wave service and the sound card list number them.
//
// Mixer i is card i; its product name is the card's description. How a card is presented is told in
// pipewireMixerMapping.h. Every mixerGetNumDevs takes a fresh look; changes go straight to PipeWire
// (volume and mute of the card's nodes, and the input route of its device).
#pragma once

#include <memory>
#include <vector>

#include "layoutMixerService.h"
#include "pipewireMixerAccess.h"
#include "pipewireMixerMapping.h"

class pipewireMixerService final : public layoutMixerService<pipewireMixerLayout> {
public:
  // Presents the cards `access` reaches; the default is the process's one connection.
  explicit pipewireMixerService(std::shared_ptr<pipewireMixerAccess> access = nullptr);

private:
  bool describeCards(std::vector<pipewireMixerLayout>& out) override;
  MMRESULT writeBound(const pipewireControlBinding& binding, const std::vector<int32_t>& newValues) override;

  std::shared_ptr<pipewireMixerAccess> access_;
};
