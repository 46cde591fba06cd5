#include "pulseWaveErrors.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <cstdio>

#include "unaWaveService.h"

const char* pulseWaveBaseText(MMRESULT code) {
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
  if (code >= kSlots) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (paError != 0)
    std::snprintf(detail_[code], kDetail, "%s: %s", what ? what : "sound server", pa_strerror(paError));
  else
    std::snprintf(detail_[code], kDetail, "%s", what ? what : "");
}

MMRESULT pulseWaveErrors::text(MMRESULT code, char* text, uint32_t cchText) {
  if (!text || cchText == 0) return MMSYSERR_INVALPARAM;
  const char* base = pulseWaveBaseText(code);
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
