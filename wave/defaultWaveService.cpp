// The process-wide default wave service: the sound-server backend when the process-wide backend choice
// says so (a server answered at start, or TONVELL_AUDIO_BACKEND=pulse), else the ALSA backend.
#include "unaWaveService.h"

#include "alsaWaveService.h"

#ifdef TONVELL_HAVE_PULSE_WAVE
#include "pulseBackendChoice.h"
#include "pulseWaveService.h"
#endif

namespace {
unaWaveService& alsaService() {
  static alsaWaveService service;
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
  return alsaService();
}
