// Result codes and texts of the sound-server wave backend.
//
// libpulse reports PA_ERR_* codes and stream states; the wave service reports multimedia result codes.
// Each failure becomes one of the standard codes, and what happened in plain words ("the sound server
// went away", "the sound server ended the stream", with libpulse's own text) is remembered per code
// so that the error-text calls say more than the bare code. The store is fixed-size: noting an error
// never allocates.
#pragma once

#include <cstdint>
#include <mutex>

#include "unaTypes.h"
#include "unaWaveErrorDetails.h"

// Code for a libpulse error (PA_ERR_*) met while opening a stream.
MMRESULT pulseOpenErrorToResult(int paError);

// What is noted for the common failures.
inline constexpr const char* kPulseTextNoServer = "no sound server answers";
inline constexpr const char* kPulseTextServerGone = "the sound server went away";
inline constexpr const char* kPulseTextStreamEnded = "the sound server ended the stream";
// The capture's source is the monitor of a sink that our own playback plays into: recording it would
// feed our output back into itself.
inline constexpr const char* kPulseTextOwnOutput = "the input would record our own output";

class pulseWaveErrors {
public:
  // Remembers "<what>: <pa_strerror(paError)>" (or just what, when paError is 0) for code.
  void note(MMRESULT code, const char* what, int paError);

  // Writes the text of code into text (terminated, at most cchText - 1 characters): the base text,
  // followed by the last detail noted for that code. MMSYSERR_BADERRNUM for an unknown code,
  // MMSYSERR_INVALPARAM for a missing or empty buffer.
  MMRESULT text(MMRESULT code, char* text, uint32_t cchText);

private:
  unaWaveErrorDetails store_;
};
