/*
 * Keeps a snapshot of each sound card and turns changes of mixer controls into ALSA element
 * writes. refresh fills the model and cards_ in the same order, so a mixer identifier is also an
 * index into cards_. writeControl relies on that to find the control's binding and the elements it
 * acts on.
 */
#include "alsaMixerService.h"

#include <cstring>

#include "alsaSystemAccess.h"

alsaMixerService::alsaMixerService(std::shared_ptr<alsaCardAccess> access)
    : access_(access ? std::move(access) : std::make_shared<alsaSystemAccess>()) {}

void alsaMixerService::refresh() {
  std::vector<card> cards;
  std::vector<mixerDescription> mixers;
  for (const alsaCardInfo& info : access_->cards()) {
    card c;
    c.device = info.device;
    // A card whose mixer cannot be read is still a mixer, with its name and nothing to control.
    if (!access_->readElements(info.device, c.elements)) c.elements.clear();
    c.layout = alsaDescribeCard(info.name, c.elements);
    if (c.elements.empty()) c.layout = alsaMixerLayout{mixerDescription{info.name, {}, false, false, false}, {}};
    c.layout.mixer.failCaps = !info.nameKnown;
    mixers.push_back(c.layout.mixer);
    cards.push_back(std::move(c));
  }
  setMixers(mixers);
  cards_ = std::move(cards);
}

MMRESULT alsaMixerService::writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) {
  if (mixerId >= cards_.size() || ctl.valueSize != 4) return MMSYSERR_NOTSUPPORTED;
  card& c = cards_[mixerId];
  const alsaControlBinding* binding = c.layout.bindingAt(ctl.place);
  if (!binding) return MMSYSERR_NOTSUPPORTED;
  std::vector<int32_t> oldValues(ctl.data.size() / 4);
  std::vector<int32_t> newValues(newData.size() / 4);
  std::memcpy(oldValues.data(), ctl.data.data(), oldValues.size() * 4);
  std::memcpy(newValues.data(), newData.data(), newValues.size() * 4);
  // The list of writes is complete before the first one runs. Each success enters the snapshot at
  // once, so when a later write fails the snapshot still holds the earlier ones.
  for (const alsaElementWrite& w : alsaWritesFor(*binding, c.elements, oldValues, newValues)) {
    if (!access_->writeElement(c.device, w)) return MMSYSERR_ERROR;
    alsaApplyWrite(c.elements, w);
  }
  return MMSYSERR_NOERROR;
}
