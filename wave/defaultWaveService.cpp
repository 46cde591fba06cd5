// The process-wide default wave service: the ALSA backend when it is built in, else a virtual card.
#include "unaWaveService.h"

#ifdef TONVELL_HAVE_ALSA_WAVE
#include "alsaWaveService.h"
#else
#include "simWaveService.h"
#endif

unaWaveService& defaultWaveService() {
#ifdef TONVELL_HAVE_ALSA_WAVE
  static alsaWaveService service;
#else
  static simWaveService service;
#endif
  return service;
}
