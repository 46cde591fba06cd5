// A card presented as a mixer by a backend: the description the mixer service is built from, and for
// each control that reaches the system, how it does (the backend's own binding type).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "mixerDescription.h"
#include "mixerModelService.h"

template <typename Binding>
struct boundMixerLayout {
  using bindingType = Binding;

  mixerDescription mixer;
  std::vector<std::pair<mixerControlPlace, Binding>> bindings;

  // The binding of the control at a place, or null for a control that reaches nothing.
  const Binding* bindingAt(const mixerControlPlace& place) const {
    for (const auto& [at, binding] : bindings)
      if (at.destination == place.destination && at.source == place.source && at.position == place.position)
        return &binding;
    return nullptr;
  }

  void bind(uint32_t destination, int source, size_t position, Binding b) {
    bindings.push_back({mixerControlPlace{destination, source, static_cast<uint32_t>(position)}, std::move(b)});
  }
};
