// The process-wide default wave service: the sound-server backend when the process-wide backend choice
// says so (a server answered at start, or TONVELL_AUDIO_BACKEND=pulse), else the ALSA backend when it
// is built in, else a virtual card.
#include "unaWaveService.h"

#ifdef TONVELL_HAVE_ALSA_WAVE
#include "alsaWaveService.h"
#else
#include "simWaveService.h"
#endif

#ifdef TONVELL_HAVE_PULSE_WAVE
#include "pulseBackendChoice.h"
#include "pulseWaveService.h"
#endif

namespace {
unaWaveService& fallbackWaveService() {
#ifdef TONVELL_HAVE_ALSA_WAVE
  static alsaWaveService service;
#else
  static simWaveService service;
#endif
  return service;
}
}  // namespace

unaWaveService& defaultWaveService() {
#ifdef TONVELL_HAVE_PULSE_WAVE
  if (chosenAudioBackend() == audioBackend::pulse) {
    static pulseWaveService service;
    return service;
  }
#endif
  return fallbackWaveService();
}
