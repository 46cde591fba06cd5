/*
 * Maps ALSA's negative errno values to wave result codes through two tables, one for opening and
 * one for a running stream, because the same error can mean different things in each.
 */
#include "alsaErrorText.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "unaWaveResultText.h"
#include "unaWaveService.h"

MMRESULT alsaOpenErrorToResult(int alsaError) {
  // Negated to match the positive errno constants: -EBUSY arrives here as EBUSY and gives
  // MMSYSERR_ALLOCATED.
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

MMRESULT alsaRunErrorToResult(int alsaError) {
  // EINVAL and EBUSY have no case here, so both become MMSYSERR_ERROR.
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

alsaErrorDetails::alsaErrorDetails() : waveBackendErrors("ALSA", snd_strerror) {}
