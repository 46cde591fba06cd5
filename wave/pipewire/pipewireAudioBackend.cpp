// The PipeWire backend's entry in the backend registry: it serves where PipeWire carries the
// desktop's sound (not where it runs only for screen sharing beside PulseAudio).
#include <cstdint>

#include "audioBackendRegistry.h"
#include "pipewireMixerService.h"
#include "pipewireProbe.h"
#include "pipewireWaveService.h"

namespace {
// Bound on the first look for the daemon and its graph.
constexpr uint32_t kProbeTimeoutMs = 1500;

bool pipewireServes(bool forced) { return pipewireCarriesSound(forced, kProbeTimeoutMs); }
}  // namespace

audioBackendEntry pipewireAudioBackend() {
  return {"pipewire", pipewireServes, processWaveService<pipewireWaveService>,
          processMixerService<pipewireMixerService>};
}
