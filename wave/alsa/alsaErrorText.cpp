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
  const char* base = waveResultBaseText(code);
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
