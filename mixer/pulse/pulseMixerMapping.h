// How a sound server's card is presented as a mixer, in plain code.
//
// A card (an entry of pulseCardMap) becomes a mixer named by the card's description, with two
// destinations, as the ALSA backend presents a card:
//   0  playback  (speakers, target wave-out): the sink's volume and mute; no source lines (a server
//                mixes no input into its output);
//   1  recording (wave-in, target wave-in): the source's volume and mute, and the input selector: a
//                MUX whose items are the source's ports, one source line per port, typed as the
//                model's component types by the port's type and name (pulseSourceTypeForPort).
//                Choosing an item makes that port the source's active port. A source without ports
//                has one source line standing for the whole source and no selector.
// A card without a recording source of its own records its sink's monitor (as the wave service
// does), so the recording destination then stands for the monitor, which has no ports. A control is
// left out where the card has no such device at all, so a card switched off is a mixer with nothing
// to control.
//
// The mixer tree lists a destination's sources from the highest source index down and, among alike
// sources, takes the first it meets. The ports are therefore numbered in reverse of the order of
// preference - the active port, then ports whose jack is not known to be unplugged, then by the
// server's priority - so that choosing "the microphone" keeps a microphone already chosen, and
// otherwise takes the best plugged-in one.
#pragma once

#include <pulse/volume.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundMixerLayout.h"
#include "mixerDescription.h"
#include "mixerModelService.h"
#include "pulseCardMap.h"
#include "pulseServerSnapshot.h"

// The source component type (MIXERLINE_COMPONENTTYPE_SRC_*) an input port stands for.
uint32_t pulseSourceTypeForPort(const pulseServerPort& port);
// The same for a source without ports, from its form factor, name and description.
uint32_t pulseSourceTypeForDevice(const pulseServerDevice& source);

// How one control of the presented mixer reaches the server.
struct pulseControlBinding {
  enum class kind { sinkVolume, sinkMute, sourceVolume, sourceMute, sourcePort };
  kind what = kind::sinkVolume;
  std::string device;                  // the sink's or source's name
  std::vector<std::string> itemPorts;  // sourcePort: the port of each selector item
};

using pulseMixerLayout = boundMixerLayout<pulseControlBinding>;

constexpr uint32_t pulsePlaybackDestination = 0;
constexpr uint32_t pulseRecordingDestination = 1;

// The mixer a card is presented as, with the current values the snapshot holds.
pulseMixerLayout pulseDescribeCard(const pulseCardEntry& card, const pulseServerSnapshot& snapshot);

// Volumes of the mixer service run from 0 to 65535; the server's from muted (0) to PA_VOLUME_NORM
// (100 %) and beyond. Volumes above 100 % read as the mixer's maximum.
int32_t pulseVolumeToMixer(pa_volume_t volume);
pa_volume_t pulseVolumeFromMixer(int32_t value);

// The value a change of a control carries to the server.
struct pulseWrite {
  pulseControlBinding::kind what = pulseControlBinding::kind::sinkVolume;
  std::string device;
  std::vector<pa_volume_t> volumes;  // sinkVolume, sourceVolume: one per channel
  bool muted = false;                // sinkMute, sourceMute
  std::string port;                  // sourcePort

  bool operator==(const pulseWrite&) const = default;
};

// The write that carries a control's new values (position item + channel x items, as the mixer
// service keeps them) to the server; false when the values ask for nothing (a selector with no item
// chosen).
bool pulseWriteFor(const pulseControlBinding& binding, const std::vector<int32_t>& newValues, pulseWrite& write);
