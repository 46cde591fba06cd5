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

pulseWaveErrors::pulseWaveErrors() : waveBackendErrors("sound server", pa_strerror) {}
