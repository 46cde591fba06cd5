// The parts every sound server's card is presented with as a mixer (PulseAudio's through libpulse,
// PipeWire's through its own client): a volume, a mute switch, and the inputs one can record from.
//
// The mixer tree lists a destination's sources from the highest source index down and, among alike
// sources, takes the first it meets. The inputs are therefore numbered in reverse of the order of
// preference - the input in use, then inputs whose jack is not known to be empty, then by the
// server's priority - so that choosing "the microphone" keeps a microphone already chosen, and
// otherwise takes the best plugged-in one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mixerDescription.h"

// The two destinations of a card, still without controls and sources: playback (speakers, target
// wave-out) and recording (wave-in, target wave-in), two channels until the device says otherwise.
mixerLineDescription serverPlaybackLine();
mixerLineDescription serverRecordingLine();

// A volume control from 0 to 65535 with these values, one per channel (uniform when there is one).
mixerControlDescription serverVolumeControl(const std::vector<int32_t>& values);
// A server's mute is one switch for all channels.
mixerControlDescription serverMuteControl(bool muted);

// One input of a recording device as the server lists it (a port, a route).
struct serverInput {
  std::string name;
  uint32_t componentType = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
  bool active = false;     // the one recording now
  bool unplugged = false;  // its jack is known to be empty
  int64_t priority = 0;    // higher: the better default
};

// Adds one source line per input to dest (channels as dest's), in reverse order of preference, and
// returns the selector (a MUX) that lists the inputs in the server's order, item i standing for
// inputs[i] and checked when it is the active one.
mixerControlDescription serverDescribeInputs(mixerLineDescription& dest, const std::vector<serverInput>& inputs);
