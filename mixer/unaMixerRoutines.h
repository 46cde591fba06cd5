// The program's two mixer routines: the list of sound cards and the choice of an input.
//
// Each call builds its own mixer tree over the mixer service (the process-wide default unless one
// is passed), does its job and frees the tree: no state survives between calls, while a change made
// to the card's mixer outlasts the program. Neither raises an error, logs or shows anything.
#pragma once

#include <cstdint>
#include <string>

#include "unaMsMixerService.h"
#include "unaTypes.h"

// One line per mixer, in mixer identifier order: the mixer's product name (UTF-8) and CR LF. A mixer
// whose name cannot be read gives an empty line, so that line i always describes mixer i. Empty
// when there is no mixer.
std::string GetSoundCardList(unaMsMixerService* service = nullptr);

// forPlayback false: makes the source of this component type (MIXERLINE_COMPONENTTYPE_SRC_*) the
// recording input of mixer mixerIndex; value is not used. forPlayback true: sets that source's mute
// switch on the playback destination (value non-zero: muted). A component type of -1 stands for the
// destination line itself. False when mixerIndex is negative or the destination has no such source;
// true as soon as the source exists, whether or not the mixer took the change.
bool SetMixerSource(int32_t mixerIndex, int32_t componentType, unaBool32 forPlayback, uint32_t value,
                    unaMsMixerService* service = nullptr);
