// Which sound card is device number i, on PipeWire.
//
// The wave service, the mixer service and the sound card list all number the cards through this one
// function, so that a device number means the same card in each of them.
//
// A card is
//   - an audio device (media.class Audio/Device) with the sinks and sources whose device.id names it;
//   - or, for sinks and sources that belong to no device but carry an ALSA card number in their
//     properties ("api.alsa.card" or "alsa.card"), the group of those with the same number.
// Sinks and sources with neither (a null sink made by hand) are not a card: they are reached as the
// default device only (device -1). Streams are never part of a card.
//
// Order: cards with an ALSA card number ("api.alsa.card"/"alsa.card" of the device, else of its first
// sink or source) come first, by that number (devices before device-less groups of the same number);
// the others follow in the order the registry announced their devices. So on a plain ALSA desktop
// device i is ALSA card i, as under the ALSA and the sound-server backends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipewireGraphSnapshot.h"

struct pipewireCardEntry {
  std::string description;            // what the sound card list shows
  std::string deviceName;             // device.name; empty for a device-less group
  uint32_t deviceId = kPipewireNoId;  // the device's global id; kPipewireNoId for a device-less group
  int alsaCard = -1;                  // the ALSA card number, or -1
  std::string sourceNodeName;         // the card's recording node, or empty
  std::string sinkNodeName;           // the card's playback node, or empty
  uint32_t sourceNodeId = kPipewireNoId;
  uint32_t sinkNodeId = kPipewireNoId;
};

// The cards, in device number order. Of several sinks (sources) of one card, the default one is taken
// when it is among them, else the one of the highest priority.session, else the first announced.
std::vector<pipewireCardEntry> pipewireCardMap(const pipewireGraphSnapshot& snapshot);

// The ALSA card number in props ("api.alsa.card", else "alsa.card"), or -1 when absent or not a number.
int pipewireAlsaCardOf(const pipewireProperties& props);
