/*
 * Maps result codes to fixed English texts without asking a wave service, which makes it usable as
 * a fallback when the service has no text. The returned messages are string literals: they stay
 * valid for the whole run and must not be freed.
 */
#include "unaWaveErrorText.h"

const char* deviceErrorMessage(MMRESULT code) {
  switch (code) {
    case 1:
      return "unspecified error";
    case 2:
      return "device ID out of range";
    case 3:
      return "driver failed enable";
    case 4:
      return "device already allocated";
    case 5:
      return "device handle is invalid";
    case 6:
      return "no device driver present";
    case 7:
      return "memory allocation error";
    case 8:
      return "function isn't supported";
    case 9:
      return "error value out of range";
    case 10:
      return "invalid flag passed";
    case 11:
      return "invalid parameter passed";
    case 12:
      return "handle being used simultaneously on another thread (eg callback)";
    case 13:
      return "specified alias not found";
    case 14:
      return "bad registry database";
    case 15:
      return "registry key not found";
    case 16:
      return "registry read error";
    case 17:
      return "registry write error";
    case 18:
      return "registry delete error";
    case 19:
      return "registry value not found";
    case 20:
      return "driver does not call DriverCallback";
    // The numbering jumps here from 20 to 512; codes in between end in the default text.
    case 512:
      return "NOT POSSIBLE";
    case 513:
      return "BUSY";
    case 514:
      return "UNPREPARED";
    case 515:
      return "CANCELED";
    // Code 0 has no case either, so success also reads as "unknown error code".
    default:
      return "unknown error code";
  }
}

// Code 2 gives "2: device ID out of range."
std::string deviceErrorText(MMRESULT code) { return std::to_string(code) + ": " + deviceErrorMessage(code) + "."; }
