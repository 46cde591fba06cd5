#include "alsaErrorText.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "unaWaveService.h"

const char* alsaWaveBaseText(MMRESULT code) {
  switch (code) {
    case MMSYSERR_NOERROR:
      return "no error";
    case MMSYSERR_ERROR:
      return "unspecified error";
    case MMSYSERR_BADDEVICEID:
      return "device ID out of range";
    case MMSYSERR_NOTENABLED:
      return "driver failed enable";
    case MMSYSERR_ALLOCATED:
      return "device already allocated";
    case MMSYSERR_INVALHANDLE:
      return "device handle is invalid";
    case MMSYSERR_NODRIVER:
      return "no device driver present";
    case MMSYSERR_NOMEM:
      return "memory allocation error";
    case MMSYSERR_NOTSUPPORTED:
      return "function isn't supported";
    case MMSYSERR_BADERRNUM:
      return "error value out of range";
    case MMSYSERR_INVALFLAG:
      return "invalid flag passed";
    case MMSYSERR_INVALPARAM:
      return "invalid parameter passed";
    case MMSYSERR_HANDLEBUSY:
      return "handle being used simultaneously on another thread (eg callback)";
    case WAVERR_BADFORMAT:
      return "unsupported wave format";
    case WAVERR_STILLPLAYING:
      return "still something playing";
    case WAVERR_UNPREPARED:
      return "header not prepared";
    case WAVERR_SYNC:
      return "device is synchronous";
    default:
      return nullptr;
  }
}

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
  if (code >= kSlots) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (alsaError != 0)
    std::snprintf(detail_[code], kDetail, "%s: %s", what ? what : "ALSA", snd_strerror(alsaError));
  else
    std::snprintf(detail_[code], kDetail, "%s", what ? what : "");
}

MMRESULT alsaErrorDetails::text(MMRESULT code, char* text, uint32_t cchText) {
  if (!text || cchText == 0) return MMSYSERR_INVALPARAM;
  const char* base = alsaWaveBaseText(code);
  if (!base) {
    text[0] = 0;
    return MMSYSERR_BADERRNUM;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (code < kSlots && detail_[code][0])
    std::snprintf(text, cchText, "%s (%s)", base, detail_[code]);
  else
    std::snprintf(text, cchText, "%s", base);
  return MMSYSERR_NOERROR;
}
