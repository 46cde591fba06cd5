// Small mixer descriptions for the simulated mixer: tests of the mixer tree, the mixer routines and
// the window, and the mixer benchmarks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mixerDescription.h"

// A uniform mute has one value for all channels. With uniform false the flag is left off and each
// channel has its own value, as for the microphone in typicalCard. The maximum of 1 makes it an
// on/off control.
inline mixerControlDescription muteSwitch(bool uniform = true, std::vector<int32_t> values = {}) {
  mixerControlDescription c;
  c.type = MIXERCONTROL_CONTROLTYPE_MUTE;
  c.flags = uniform ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
  c.name = "Mute";
  c.maximum = 1;
  c.values = std::move(values);
  return c;
}

// Without the uniform flag the channels are set separately, so a stereo line takes two values,
// such as {40000, 40000} for the speakers in typicalCard, each at most 65535.
inline mixerControlDescription volumeFader(std::vector<int32_t> values = {}) {
  mixerControlDescription c;
  c.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c.name = "Volume";
  c.maximum = 65535;
  c.values = std::move(values);
  return c;
}

// items and values run in parallel: values[i] is 1 when items[i] is selected. With the items Mic,
// Line, CD, the values {1, 0, 0} select Mic. The type decides the kind of selector, so the caller
// passes it.
inline mixerControlDescription selector(uint32_t type, std::vector<mixerItemDescription> items,
                                        std::vector<int32_t> values) {
  mixerControlDescription c;
  c.type = type;
  c.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  c.name = "Recording Source";
  c.maximum = 1;
  c.items = std::move(items);
  c.values = std::move(values);
  return c;
}

// A line's position in its destination's sources is its index, so callers must add the lines in
// the order the tests count them.
inline mixerLineDescription sourceLine(uint32_t type, std::string name,
                                       std::vector<mixerControlDescription> controls = {}, uint32_t channels = 2) {
  mixerLineDescription l;
  l.componentType = type;
  l.name = std::move(name);
  l.controls = std::move(controls);
  l.channels = channels;
  return l;
}

// Takes sources before controls, the reverse of what a reader may expect from the comment on the
// usual card, which names a destination's controls first. The channel count keeps the
// description's default.
inline mixerLineDescription destinationLine(uint32_t type, uint32_t target,
                                            std::vector<mixerLineDescription> sources = {},
                                            std::vector<mixerControlDescription> controls = {}) {
  mixerLineDescription l;
  l.componentType = type;
  l.targetType = target;
  l.name = "Destination";
  l.sources = std::move(sources);
  l.controls = std::move(controls);
  return l;
}

// The usual card:
//   destination 0, speakers: volume, uniform mute; sources 0 wave (volume, mute), 1 microphone
//     (volume, two-channel mute), 2 line (volume, mute), 3 CD (volume only);
//   destination 1, wave-in: the selector over sources 0 microphone, 1 line, 2 CD (volume each).
// In the tree, the recording sources sit at positions 0 CD, 1 line, 2 microphone.
constexpr uint32_t typicalPlayback = 0;
// This and typicalPlayback are indexes into destinations, so they hold only while typicalCard adds
// the speakers first and wave-in second.
constexpr uint32_t typicalRecording = 1;
// selectorType lets a test put another kind of selector in place of the MUX. selectorValues needs
// one entry per recording source, in the order Mic, Line, CD; {0, 1, 0} would start with Line
// selected.
inline mixerDescription typicalCard(std::string name = "Sound Card",
                                    uint32_t selectorType = MIXERCONTROL_CONTROLTYPE_MUX,
                                    std::vector<int32_t> selectorValues = {1, 0, 0}) {
  mixerDescription m;
  m.name = std::move(name);
  m.destinations.push_back(
      destinationLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_TARGETTYPE_WAVEOUT,
                      {sourceLine(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", {volumeFader(), muteSwitch()}),
                       sourceLine(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Mic", {volumeFader(), muteSwitch(false)}),
                       sourceLine(MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line", {volumeFader(), muteSwitch()}),
                       sourceLine(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD", {volumeFader()})},
                      {volumeFader({40000, 40000}), muteSwitch()}));
  // The item numbers 0, 1, 2 match the positions of the sources in this destination, not those
  // among the playback sources, where Mic, Line and CD are 1, 2 and 3. Reordering these lines
  // means changing the items and the default selectorValues too.
  m.destinations.push_back(
      destinationLine(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERLINE_TARGETTYPE_WAVEIN,
                      {sourceLine(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Mic", {volumeFader()}),
                       sourceLine(MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line", {volumeFader()}),
                       sourceLine(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD", {volumeFader()})},
                      {selector(selectorType, {{"Mic", 0}, {"Line", 1}, {"CD", 2}}, std::move(selectorValues))}));
  return m;
}
