// waveBackendErrors: the error texts of a wave backend. Its sound system reports errors of its own
// kind (negative errno values, PA_ERR_* codes); the service reports multimedia result codes. Each
// failure is noted under the result code it became, with the sound system's side of the story (which
// call, on which device, the library's own text), so that the error-text calls say more than the bare
// code. Fixed size: noting an error never allocates.
//
// Header-only, like the service interface: a backend library needs wave/ for it, not the engine.
#pragma once

#include <cstdint>

#include "unaWaveErrorDetails.h"

class waveBackendErrors {
public:
  // The library's text for one of its error values.
  using libraryText = const char* (*)(int error);

  // library: what a note without words of its own says (the sound system's name); describe: its texts.
  waveBackendErrors(const char* library, libraryText describe) : library_(library), describe_(describe) {}

  // Remembers "<what>: <describe(error)>" (or just what, when error is 0) for code.
  void note(MMRESULT code, const char* what, int error) {
    store_.note(code, what ? what : (error != 0 ? library_ : ""), error != 0 ? describe_(error) : nullptr);
  }

  // Remembers "<what>: <detail>" (or just what, when detail is null) for code: for a sound system
  // that tells its failures in words of its own (a stream's error message) rather than as a value.
  void note(MMRESULT code, const char* what, const char* detail) { store_.note(code, what ? what : library_, detail); }

  // Writes the text of code into text (terminated, at most cchText - 1 characters): the base text,
  // followed by the last detail noted for that code. MMSYSERR_BADERRNUM for an unknown code,
  // MMSYSERR_INVALPARAM for a missing or empty buffer.
  MMRESULT text(MMRESULT code, char* text, uint32_t cchText) { return store_.text(code, text, cchText); }

private:
  const char* library_;
  libraryText describe_;
  unaWaveErrorDetails store_;
};
