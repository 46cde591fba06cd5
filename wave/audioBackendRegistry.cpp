/*
 * Picks one backend entry, by environment variable or by probing in order, and takes both services
 * from it.
 */
#include "audioBackendRegistry.h"

#include <strings.h>

#include <cstdlib>

#include "unaMsMixerService.h"
#include "unaWaveService.h"

const audioBackendEntry* requestedAudioBackend(std::span<const audioBackendEntry> backends, const char* value) {
  if (!value) return nullptr;
  for (const audioBackendEntry& b : backends)
    if (strcasecmp(value, b.name) == 0) return &b;
  return nullptr;
}

const audioBackendEntry& chooseAudioBackend(std::span<const audioBackendEntry> backends, const char* value) {
  if (const audioBackendEntry* forced = requestedAudioBackend(backends, value)) {
    if (forced->probe) forced->probe(true);
    return *forced;
  }
  // With three entries only the first two are probed; the third is the fallback, probe or not.
  for (size_t i = 0; i + 1 < backends.size(); ++i)
    if (!backends[i].probe || backends[i].probe(false)) return backends[i];
  return backends.back();
}

const audioBackendEntry& chosenAudioBackend() {
  // The first call may wait on probes; later changes to the variable have no effect.
  static const audioBackendEntry& choice = chooseAudioBackend(audioBackends(), std::getenv(kAudioBackendVariable));
  return choice;
}

unaWaveService& defaultWaveService() { return chosenAudioBackend().waveService(); }

unaMsMixerService& unaMsMixerDefaultService() { return chosenAudioBackend().mixerService(); }
