/*
 * Rebuilds the mixers from a server snapshot on refresh and carries a control's change back as one
 * server write. A mixer identifier indexes both the base class's mixers and cards_, so refresh
 * builds the two lists in the same order and replaces both in one call, made with lock_ held.
 */
#include "pulseMixerService.h"

#include <cstring>

#include "pulseServerAccess.h"

pulseMixerService::pulseMixerService(std::shared_ptr<pulseMixerAccess> access)
    : access_(access ? std::move(access) : std::make_shared<pulseServerAccess>(pulseConnection::shared())) {}

void pulseMixerService::refresh() {
  pulseServerSnapshot snapshot;
  // A server that cannot be asked has no card: the sound card list is empty, as without cards.
  if (!access_->snapshot(snapshot)) snapshot = pulseServerSnapshot{};
  std::vector<pulseMixerLayout> cards;
  std::vector<mixerDescription> mixers;
  for (const pulseCardEntry& entry : pulseCardMap(snapshot)) {
    cards.push_back(pulseDescribeCard(entry, snapshot));
    mixers.push_back(cards.back().mixer);
  }
  setMixers(mixers);
  cards_ = std::move(cards);
}

MMRESULT pulseMixerService::writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) {
  // The bytes are read as int32_t below, so only controls with 4-byte values can be carried.
  if (mixerId >= cards_.size() || ctl.valueSize != 4) return MMSYSERR_NOTSUPPORTED;
  const pulseControlBinding* binding = cards_[mixerId].bindingAt(ctl.place);
  if (!binding) return MMSYSERR_NOTSUPPORTED;
  std::vector<int32_t> newValues(newData.size() / 4);
  std::memcpy(newValues.data(), newData.data(), newValues.size() * 4);
  pulseWrite change;
  if (!pulseWriteFor(*binding, newValues, change)) return MMSYSERR_NOERROR;  // nothing asked for
  return access_->write(change) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}
