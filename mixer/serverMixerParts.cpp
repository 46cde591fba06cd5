/*
 * Builds the pieces a card's mixer description is put together from: two bare destination lines,
 * volume and mute controls, and the input selector. Source lines and selector items run in
 * different orders: the lines follow preference backwards, the items keep the caller's order, and
 * each item carries the index of its line.
 */
#include "serverMixerParts.h"

#include <algorithm>
#include <tuple>

namespace {

// The inputs from the most to the least preferred (see the header).
std::vector<size_t> byPreference(const std::vector<serverInput>& inputs) {
  // Indices are sorted instead of the inputs, because the selector still needs the server's order;
  // inputs that tie keep that order too.
  std::vector<size_t> order(inputs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto rank = [&](size_t i) { return std::make_tuple(inputs[i].active ? 0 : 1, inputs[i].unplugged ? 1 : 0); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return inputs[a].priority > inputs[b].priority;
  });
  return order;
}

}  // namespace

mixerLineDescription serverPlaybackLine() {
  mixerLineDescription dest;
  dest.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  dest.targetType = MIXERLINE_TARGETTYPE_WAVEOUT;
  dest.name = "Playback";
  dest.channels = 2;
  return dest;
}

mixerLineDescription serverRecordingLine() {
  mixerLineDescription dest;
  dest.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  dest.targetType = MIXERLINE_TARGETTYPE_WAVEIN;
  dest.name = "Recording";
  dest.channels = 2;
  return dest;
}

mixerControlDescription serverVolumeControl(const std::vector<int32_t>& values) {
  mixerControlDescription c;
  c.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c.name = "Volume";
  c.minimum = 0;
  c.maximum = 65535;
  c.steps = 65536;
  if (values.size() <= 1) c.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  c.values = values;
  // An empty list still yields one value, 0, which fits the uniform flag set above for it.
  if (c.values.empty()) c.values.push_back(0);
  return c;
}

mixerControlDescription serverMuteControl(bool muted) {
  mixerControlDescription c;
  c.type = MIXERCONTROL_CONTROLTYPE_MUTE;
  c.name = "Mute";
  c.maximum = 1;
  c.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  c.values.push_back(muted ? 1 : 0);
  return c;
}

mixerControlDescription serverDescribeInputs(mixerLineDescription& dest, const std::vector<serverInput>& inputs) {
  const std::vector<size_t> preferred = byPreference(inputs);
  const size_t n = preferred.size();
  dest.sources.assign(n, {});
  std::vector<int> sourceIndex(n);  // by input
  for (size_t rank = 0; rank < n; ++rank) {
    const serverInput& in = inputs[preferred[rank]];
    // The best input gets the highest index: three inputs preferred in the order 2, 0, 1 land at
    // 2, 1, 0, so sourceIndex becomes {1, 0, 2}.
    const size_t at = n - 1 - rank;
    sourceIndex[preferred[rank]] = static_cast<int>(at);
    mixerLineDescription& line = dest.sources[at];
    line.name = in.name;
    line.componentType = in.componentType;
    // Copied here once, so dest.channels must hold its final count before this call.
    line.channels = dest.channels;
  }

  mixerControlDescription sel;
  sel.type = MIXERCONTROL_CONTROLTYPE_MUX;
  sel.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  sel.name = "Input Source";
  sel.maximum = 1;
  for (size_t i = 0; i < n; ++i) {
    sel.items.push_back({inputs[i].name, sourceIndex[i], 0, 0});
    sel.values.push_back(inputs[i].active ? 1 : 0);
  }
  return sel;
}
