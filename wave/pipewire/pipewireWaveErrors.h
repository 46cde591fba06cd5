// Result texts of the PipeWire wave backend: its failures become the standard result codes, noted
// with what happened in plain words and, where PipeWire gave one, its own text (see
// waveBackendErrors.h). The texts that mean what the sound-server backend's mean are the same words
// (the shell translates them once).
#pragma once

#include <spa/utils/result.h>

#include <cstring>

#include "waveBackendErrors.h"

inline constexpr const char* kPipewireTextNoServer = "no sound server answers";
inline constexpr const char* kPipewireTextServerGone = "the sound server went away";
inline constexpr const char* kPipewireTextStreamEnded = "the sound server ended the stream";
// The node of the chosen card went (unplugged): its streams end rather than move to another card.
inline constexpr const char* kPipewireTextDeviceGone = "the sound card is gone";
// The capture would record the monitor of the sink our own playback plays into.
inline constexpr const char* kPipewireTextOwnOutput = "the input would record our own output";

// PipeWire's text for one of its negative result values.
inline const char* pipewireResultText(int result) { return spa_strerror(result); }

// The texts of the PipeWire backend's failures, with PipeWire's words.
class pipewireWaveErrors : public waveBackendErrors {
public:
  pipewireWaveErrors() : waveBackendErrors("PipeWire", pipewireResultText) {}
};
