// The ALSA backend's entry in the backend registry: it always serves (the last one "auto" comes to).
#include "alsaMixerService.h"
#include "alsaWaveService.h"
#include "audioBackendRegistry.h"

audioBackendEntry alsaAudioBackend() {
  return {"alsa", nullptr, processWaveService<alsaWaveService>, processMixerService<alsaMixerService>};
}
