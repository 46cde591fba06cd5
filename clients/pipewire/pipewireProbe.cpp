/*
 * Opens the shared PipeWire connection, keeps it when forced or when audio endpoints exist, and
 * otherwise drops it.
 */
#include "pipewireProbe.h"

#include "pipewireConnection.h"

bool pipewireCarriesSound(bool forced, uint32_t timeoutMs) {
  pipewireConnection& connection = pipewireConnection::shared();
  const bool answered = connection.connect(timeoutMs);
  if (forced) return true;
  if (answered && connection.snapshot().hasAudioEndpoints()) return true;
  connection.disconnect();
  return false;
}
