// A mixer told in plain terms: destinations, their sources, and the controls of every line.
//
// The simulated mixer is built from such a description, and the ALSA backend describes each card this
// way; mixerModelService turns a description into the records of the mixer service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unaMsMixerService.h"

// One item of a list control (a selector).
struct mixerItemDescription {
  std::string name;
  // The source line (index on the same destination) the item stands for: its line identifier becomes
  // the item's first parameter. -1 leaves param1 as given.
  int source = -1;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
};

struct mixerControlDescription {
  uint32_t type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  uint32_t flags = 0;  // MIXERCONTROL_CONTROLF_*; MULTIPLE is implied by items
  std::string name;
  std::vector<mixerItemDescription> items;
  int32_t minimum = 0;
  int32_t maximum = 0;
  uint32_t steps = 0;
  uint32_t customSize = 0;  // bytes of one value of a control with custom units
  // Initial values of a control whose values are 32 bits wide, at position item + channel x items
  // (one channel when the control is uniform). Missing values are 0. A custom control takes them as
  // the raw bytes of its value.
  std::vector<int32_t> values;

  // Faults the simulated mixer plays: the named call answers MMSYSERR_ERROR.
  bool failListText = false;
  bool failValues = false;
  bool failWrites = false;
};

struct mixerLineDescription {
  uint32_t componentType = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
  uint32_t targetType = MIXERLINE_TARGETTYPE_UNDEFINED;
  uint32_t channels = 2;
  std::string name;
  std::vector<mixerControlDescription> controls;
  std::vector<mixerLineDescription> sources;  // destinations only

  bool failInfo = false;      // mixerGetLineInfoW fails for this line
  bool failControls = false;  // mixerGetLineControlsW fails for this line
};

struct mixerDescription {
  std::string name;  // product name
  std::vector<mixerLineDescription> destinations;

  bool failCaps = false;   // mixerGetDevCapsW fails
  bool failOpen = false;   // mixerOpen fails
  bool failClose = false;  // mixerClose fails
};
