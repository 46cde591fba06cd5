// Standard texts of the wave service's result codes, shared by the backends (header-only, like the
// service interface, so a backend library needs nothing else of the engine).
#pragma once

#include "unaWaveService.h"

// Base text of a result code a wave backend produces or knows; nullptr for any other code.
inline const char* waveResultBaseText(MMRESULT code) {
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
