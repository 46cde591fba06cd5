// The thin layer over libasound: lists the cards, reads a control device's simple mixer elements and
// changes one element. Nothing here decides how a card looks as a mixer (see alsaMixerMapping.h).
#pragma once

#include <string>
#include <vector>

#include "alsaMixerElements.h"

class alsaSystemAccess final : public alsaCardAccess {
public:
  // The sound cards, in the order snd_card_next finds them, opened as "hw:<card number>".
  alsaSystemAccess();
  // These control devices (for example "pulse"), in this order, named by their card information.
  explicit alsaSystemAccess(std::vector<std::string> devices);

  std::vector<alsaCardInfo> cards() override;
  bool readElements(const std::string& device, std::vector<alsaMixerElement>& elements) override;
  bool writeElement(const std::string& device, const alsaElementWrite& change) override;

private:
  std::vector<std::string> devices_;
  bool soundCards_ = true;
};
