// Result codes and texts of the ALSA wave backend.
//
// ALSA reports negative errno values; the wave service reports multimedia result codes. Every ALSA
// failure is turned into one of the standard codes, and the ALSA side of the story (which call, on
// which PCM, snd_strerror's text) is remembered per code so that the error-text call can say more than
// the bare code. The store is fixed-size: noting an error never allocates.
#pragma once

#include <cstdint>
#include <mutex>

#include "unaTypes.h"
#include "unaWaveErrorDetails.h"

// Code for an ALSA error met while opening or configuring a PCM.
MMRESULT alsaOpenErrorToResult(int alsaError);

// Code for an ALSA error met while the stream runs (the device vanished, the server died, ...).
MMRESULT alsaRunErrorToResult(int alsaError);

class alsaErrorDetails {
public:
  // Remembers "<what>: <snd_strerror(alsaError)>" (or just what, when alsaError is 0) for code.
  void note(MMRESULT code, const char* what, int alsaError);

  // Writes the text of code into text (terminated, at most cchText - 1 characters): the base text,
  // followed by the last ALSA detail noted for that code. MMSYSERR_BADERRNUM for an unknown code,
  // MMSYSERR_INVALPARAM for a missing or empty buffer.
  MMRESULT text(MMRESULT code, char* text, uint32_t cchText);

private:
  unaWaveErrorDetails store_;
};
