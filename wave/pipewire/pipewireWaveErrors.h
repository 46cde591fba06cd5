// Result texts of the PipeWire wave backend.
//
// A failure becomes one of the standard result codes; what happened in plain words is remembered per
// code, so that the error-text calls say more than the code. The texts that mean what the sound-server
// backend's mean are the same words (the shell translates them once).
#pragma once

#include "unaWaveErrorDetails.h"

inline constexpr const char* kPipewireTextNoServer = "no sound server answers";
inline constexpr const char* kPipewireTextServerGone = "the sound server went away";
inline constexpr const char* kPipewireTextStreamEnded = "the sound server ended the stream";
// The node of the chosen card went (unplugged): its streams end rather than move to another card.
inline constexpr const char* kPipewireTextDeviceGone = "the sound card is gone";
// The capture would record the monitor of the sink our own playback plays into.
inline constexpr const char* kPipewireTextOwnOutput = "the input would record our own output";

using pipewireWaveErrors = unaWaveErrorDetails;
