// The process-wide default wave service: the ALSA backend.
#include "unaWaveService.h"

#include "alsaWaveService.h"

unaWaveService& defaultWaveService() {
  static alsaWaveService service;
  return service;
}
