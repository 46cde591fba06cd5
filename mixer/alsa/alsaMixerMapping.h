// How an ALSA card is presented as a mixer, in plain code.
//
// A card becomes a mixer with two destinations:
//   0  playback  (speakers, target wave-out): the master's volume and mute, and one source line per
//                element that plays an input or stream into the output (volume, and MUTE from the
//                playback switch);
//   1  recording (wave-in, target wave-in): the capture master's volume, the recording selector, and
//                one source line per input that can be recorded.
// The recording selector is a MUX over the items of the card's enumerated capture source element when
// it has one, otherwise a MIXER-type multiple select over the capture switches of the sources. Each
// selector item's first parameter is the line identifier of the source it stands for.
//
// The mixer tree lists a destination's sources from the highest source index down and, among alike
// sources, prefers the first it meets. Sources are therefore numbered in reverse of the card's order,
// so that the tree shows them in the card's order and the card's first microphone is the one picked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alsaMixerElements.h"
#include "boundMixerLayout.h"
#include "mixerDescription.h"
#include "mixerModelService.h"

// The source component type an input's name stands for (MIXERLINE_COMPONENTTYPE_SRC_*).
uint32_t alsaSourceTypeForName(std::string_view name);
// The same for an input of a sound server (a PulseAudio port, a PipeWire route), whose names come
// from the ALSA card profiles ("analog-input-linein", "analog-input-headset-mic"): by its name, and
// when that tells nothing by its description.
uint32_t alsaSourceTypeForPortName(std::string_view name, std::string_view description = {});

// How one control of the presented mixer reaches the card.
struct alsaControlBinding {
  enum class kind { volume, mute, mux, captureSwitches };
  kind what = kind::volume;
  bool capture = false;              // volume: the capture volume rather than the playback volume
  size_t element = 0;                // volume, mute, mux: the element
  std::vector<size_t> itemElements;  // captureSwitches: the element of each item
  std::vector<unsigned> itemEnums;   // mux: the enumerated item of each selector item
};

using alsaMixerLayout = boundMixerLayout<alsaControlBinding>;

constexpr uint32_t alsaPlaybackDestination = 0;
constexpr uint32_t alsaRecordingDestination = 1;

// The mixer a card with these elements is presented as, with its current values.
alsaMixerLayout alsaDescribeCard(const std::string& cardName, const std::vector<alsaMixerElement>& elements);

// The element changes that carry a control's values from oldValues to newValues. Values sit at
// position item + channel x items, as the mixer service keeps them.
std::vector<alsaElementWrite> alsaWritesFor(const alsaControlBinding& binding,
                                            const std::vector<alsaMixerElement>& elements,
                                            const std::vector<int32_t>& oldValues,
                                            const std::vector<int32_t>& newValues);

// Keeps a snapshot of the elements in step with a change carried to the card.
void alsaApplyWrite(std::vector<alsaMixerElement>& elements, const alsaElementWrite& change);

// Volumes of the mixer service run from 0 to 65535; ALSA's from the element's minimum to maximum.
int32_t alsaVolumeToMixer(long value, long minimum, long maximum);
long alsaVolumeFromMixer(int32_t value, long minimum, long maximum);
