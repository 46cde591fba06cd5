// The sound-server backend's entry in the backend registry: it serves where a PulseAudio or PipeWire
// (pipewire-pulse) server answers.
#include <cstdint>

#include "audioBackendRegistry.h"
#include "pulseConnection.h"
#include "pulseMixerService.h"
#include "pulseWaveService.h"

namespace {
// Bound on the first look for a server.
constexpr uint32_t kServerProbeTimeoutMs = 1500;

bool pulseServerAnswers(bool forced) {
  pulseConnection& connection = pulseConnection::shared();
  // A forced server backend connects now, so that the first open does not wait for it.
  if (connection.connect(kServerProbeTimeoutMs)) return true;
  // No server: under "auto" the next backend serves, and the connection stops trying in the background.
  if (!forced) connection.disconnect();
  return false;
}
}  // namespace

audioBackendEntry pulseAudioBackend() {
  return {"pulse", pulseServerAnswers, processWaveService<pulseWaveService>, processMixerService<pulseMixerService>};
}
