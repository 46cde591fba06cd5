// Result codes and texts of the sound-server wave backend: libpulse's PA_ERR_* codes and stream states
// become the standard result codes, noted with what happened in plain words ("the sound server went
// away", "the sound server ended the stream") and libpulse's own text (see waveBackendErrors.h).
#pragma once

#include "unaTypes.h"
#include "waveBackendErrors.h"

// Code for a libpulse error (PA_ERR_*) met while opening a stream.
MMRESULT pulseOpenErrorToResult(int paError);

// What is noted for the common failures.
inline constexpr const char* kPulseTextNoServer = "no sound server answers";
inline constexpr const char* kPulseTextServerGone = "the sound server went away";
inline constexpr const char* kPulseTextStreamEnded = "the sound server ended the stream";
// The capture's source is the monitor of a sink that our own playback plays into: recording it would
// feed our output back into itself.
inline constexpr const char* kPulseTextOwnOutput = "the input would record our own output";

// The texts of the sound-server backend's failures, with pa_strerror's words.
class pulseWaveErrors : public waveBackendErrors {
public:
  pulseWaveErrors();
};
