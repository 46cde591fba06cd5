// The ALSA backend of the mixer service: every card is a mixer, in the order ALSA numbers the cards.
//
// Mixer i is the i-th card found (the wave service numbers its devices the same way); its product
// name is the card's name. How a card is presented is told in alsaMixerMapping.h. Every
// mixerGetNumDevs takes a fresh look at the cards and their elements; changes go straight to the card.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "alsaMixerElements.h"
#include "alsaMixerMapping.h"
#include "mixerModelService.h"

class alsaMixerService final : public mixerModelService {
public:
  // Presents the cards `access` reports; the default reaches the system's sound cards.
  explicit alsaMixerService(std::shared_ptr<alsaCardAccess> access = nullptr);

private:
  struct card {
    std::string device;
    std::vector<alsaMixerElement> elements;  // the snapshot the model was built from, kept in step
    alsaMixerLayout layout;
  };

  void refresh() override;
  MMRESULT writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) override;

  std::shared_ptr<alsaCardAccess> access_;
  std::vector<card> cards_;  // guarded by lock_
};
