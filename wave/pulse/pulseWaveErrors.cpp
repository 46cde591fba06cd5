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
  if (code >= kSlots) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (paError != 0)
    std::snprintf(detail_[code], kDetail, "%s: %s", what ? what : "sound server", pa_strerror(paError));
  else
    std::snprintf(detail_[code], kDetail, "%s", what ? what : "");
}

MMRESULT pulseWaveErrors::text(MMRESULT code, char* text, uint32_t cchText) {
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
