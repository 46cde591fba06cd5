/*
 * Turns libpulse error numbers into the wave service's result codes and keeps the detail behind
 * each failure. Streams map the error first and then note it under the resulting code, where a
 * later error-text call finds it.
 */
#include "pulseWaveErrors.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <cstdio>

#include "unaWaveResultText.h"
#include "unaWaveService.h"

MMRESULT pulseOpenErrorToResult(int paError) {
  switch (paError) {
    case PA_OK:
      return MMSYSERR_NOERROR;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
      return WAVERR_BADFORMAT;
    case PA_ERR_BUSY:
    case PA_ERR_EXIST:
      return MMSYSERR_ALLOCATED;
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
      return MMSYSERR_NOTENABLED;
    case PA_ERR_TIMEOUT:
      return MMSYSERR_NOTENABLED;
    default:
      // No such device, a refused or lost connection, a killed stream: nothing to play through.
      return MMSYSERR_NODRIVER;
  }
}

void pulseWaveErrors::note(MMRESULT code, const char* what, int paError) {
  // A null what gets a label only if there is an error number to explain.
  store_.note(code, what ? what : (paError != 0 ? "sound server" : ""), paError != 0 ? pa_strerror(paError) : nullptr);
}

MMRESULT pulseWaveErrors::text(MMRESULT code, char* text, uint32_t cchText) { return store_.text(code, text, cchText); }
