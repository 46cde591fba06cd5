#include "pipewireMixerService.h"

#include <cstring>

#include "pipewireGraphAccess.h"

pipewireMixerService::pipewireMixerService(std::shared_ptr<pipewireMixerAccess> access)
    : access_(access ? std::move(access) : pipewireGraphAccess::shared()) {}

void pipewireMixerService::refresh() {
  std::vector<pipewireMixerCard> cards;
  // PipeWire that cannot be asked has no card: the sound card list is empty, as without cards.
  if (!access_->cards(cards)) cards.clear();
  std::vector<pipewireMixerLayout> layouts;
  std::vector<mixerDescription> mixers;
  for (const pipewireMixerCard& card : cards) {
    layouts.push_back(pipewireDescribeCard(card));
    mixers.push_back(layouts.back().mixer);
  }
  setMixers(mixers);
  cards_ = std::move(layouts);
}

MMRESULT pipewireMixerService::writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) {
  if (mixerId >= cards_.size() || ctl.valueSize != 4) return MMSYSERR_NOTSUPPORTED;
  const pipewireControlBinding* binding = cards_[mixerId].bindingAt(ctl.place);
  if (!binding) return MMSYSERR_NOTSUPPORTED;
  std::vector<int32_t> newValues(newData.size() / 4);
  std::memcpy(newValues.data(), newData.data(), newValues.size() * 4);
  pipewireWrite change;
  if (!pipewireWriteFor(*binding, newValues, change)) return MMSYSERR_NOERROR;  // nothing asked for
  return access_->write(change) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}
