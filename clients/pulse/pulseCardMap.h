// Which sound card is device number i, on a sound server.
//
// The wave service, the mixer service and the sound card list all number the cards through this one
// function, so that a device number means the same card in each of them.
//
// A card is
//   - a card the server lists (pa_card_info), with the sources and sinks that name it as their card;
//   - or, for sources and sinks that belong to no card but carry an ALSA card number in their
//     properties ("alsa.card", as null sinks made with sink_properties="alsa.card=N" do), the group of
//     those with the same number.
// Sources and sinks with neither are not a card: they are reached as the server's default device
// only (device -1).
//
// Order: cards with an ALSA card number ("alsa.card" of the card, else of its first source or sink)
// come first, by that number (cards the server lists before card-less groups of the same number);
// the others follow in the order the server lists its cards. So on a plain ALSA desktop device i is
// ALSA card i, as under the ALSA backends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pulseServerSnapshot.h"

struct pulseCardEntry {
  std::string description;                // what the sound card list shows (device.description, else the name)
  std::string cardName;                   // the server's card name; empty for a card-less group
  uint32_t cardIndex = PA_INVALID_INDEX;  // the server's card index; PA_INVALID_INDEX for a card-less group
  int alsaCard = -1;                      // the ALSA card number, or -1
  std::string sourceName;                 // the card's recording source (never a monitor), or empty
  std::string sinkName;                   // the card's playback sink, or empty
  std::string monitorSourceName;          // the monitor of sinkName, or empty
};

// The cards, in device number order. Of several sources (sinks) of one card, the server's default
// one is taken when it is among them, else the first the server lists.
std::vector<pulseCardEntry> pulseCardMap(const pulseServerSnapshot& snapshot);

// The ALSA card number in properties ("alsa.card", else PipeWire's "api.alsa.card"), or -1 when
// absent or not a number.
int pulseAlsaCardOf(const pulseProperties& properties);
