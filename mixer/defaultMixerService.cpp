#include "alsaMixerService.h"
#include "unaMsMixerService.h"

#ifdef TONVELL_HAVE_PULSE_MIXER
#include "pulseBackendChoice.h"
#include "pulseMixerService.h"
#endif

unaMsMixerService& unaMsMixerDefaultService() {
  // Made on first use, so a program that never asks never touches ALSA or the sound server.
#ifdef TONVELL_HAVE_PULSE_MIXER
  // The same backend as the wave service's, so that mixer i and wave device i are the same card.
  if (chosenAudioBackend() == audioBackend::pulse) {
    static pulseMixerService service;
    return service;
  }
#endif
  static alsaMixerService service;
  return service;
}
