// A mixer service over cards that a backend presents as layouts (boundMixerLayout): the backend says
// what the cards are and carries a bound control's change; the rest is the same for every such backend
// (the sound server's through libpulse, PipeWire's).
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "mixerModelService.h"

template <typename Layout>
class layoutMixerService : public mixerModelService {
protected:
  using binding = typename Layout::bindingType;

  // The cards now, in mixer identifier order; false when the system cannot be asked (none, gone, no
  // answer in time): it then has no card, as without cards.
  virtual bool describeCards(std::vector<Layout>& out) = 0;
  // Carries a bound control's new values (position item + channel x items) to the system.
  virtual MMRESULT writeBound(const binding& b, const std::vector<int32_t>& newValues) = 0;

private:
  void refresh() final {
    std::vector<Layout> layouts;
    if (!describeCards(layouts)) layouts.clear();
    std::vector<mixerDescription> mixers;
    for (const Layout& l : layouts) mixers.push_back(l.mixer);
    setMixers(mixers);
    cards_ = std::move(layouts);
  }

  MMRESULT writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) final {
    if (mixerId >= cards_.size() || ctl.valueSize != 4) return MMSYSERR_NOTSUPPORTED;
    const binding* b = cards_[mixerId].bindingAt(ctl.place);
    if (!b) return MMSYSERR_NOTSUPPORTED;
    std::vector<int32_t> newValues(newData.size() / 4);
    std::memcpy(newValues.data(), newData.data(), newValues.size() * 4);
    return writeBound(*b, newValues);
  }

  std::vector<Layout> cards_;  // guarded by lock_
};
