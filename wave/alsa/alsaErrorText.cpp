/*
 * ALSA's negative error numbers are mapped to multimedia result codes by two tables, one for
 * opening and one for running, and the detail text is kept in a store under the resulting code.
 */
#include "alsaErrorText.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "unaWaveResultText.h"
#include "unaWaveService.h"

MMRESULT alsaOpenErrorToResult(int alsaError) {
  switch (-alsaError) {
    case 0:
      return MMSYSERR_NOERROR;
    case EBUSY:
    case EAGAIN:
      return MMSYSERR_ALLOCATED;
    case ENOMEM:
      return MMSYSERR_NOMEM;
    case EINVAL:
      return WAVERR_BADFORMAT;  // hardware parameters the device refuses
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case ENOTCONN:
      return MMSYSERR_NODRIVER;
    default:
      return MMSYSERR_NOTENABLED;
  }
}

// The same error can mean something else once the stream runs: -EINVAL is WAVERR_BADFORMAT on
// opening but falls to MMSYSERR_ERROR here.
MMRESULT alsaRunErrorToResult(int alsaError) {
  switch (-alsaError) {
    case 0:
      return MMSYSERR_NOERROR;
    case ENOMEM:
      return MMSYSERR_NOMEM;
    case ENODEV:
    case ENXIO:
    case EBADFD:
    case EIO:
    case ENOTCONN:
    case ECONNRESET:
    case EPIPE:
    case ESTRPIPE:
      return MMSYSERR_NODRIVER;
    default:
      return MMSYSERR_ERROR;
  }
}

void alsaErrorDetails::note(MMRESULT code, const char* what, int alsaError) {
  // Without a call name, a real error is labelled "ALSA". An alsaError of 0 passes no detail,
  // which avoids adding a success text.
  store_.note(code, what ? what : (alsaError != 0 ? "ALSA" : ""), alsaError != 0 ? snd_strerror(alsaError) : nullptr);
}

MMRESULT alsaErrorDetails::text(MMRESULT code, char* text, uint32_t cchText) {
  return store_.text(code, text, cchText);
}
