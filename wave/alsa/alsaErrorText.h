// Result codes and texts of the ALSA wave backend: ALSA's negative errno values become the standard
// result codes, noted with what ALSA said (see waveBackendErrors.h).
#pragma once

#include "unaTypes.h"
#include "waveBackendErrors.h"

// Code for an ALSA error met while opening or configuring a PCM.
MMRESULT alsaOpenErrorToResult(int alsaError);

// Code for an ALSA error met while the stream runs (the device vanished, the server died, ...).
MMRESULT alsaRunErrorToResult(int alsaError);

// The texts of the ALSA backend's failures, with snd_strerror's words.
class alsaErrorDetails : public waveBackendErrors {
public:
  alsaErrorDetails();
};
