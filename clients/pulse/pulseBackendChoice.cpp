/*
 * Turns the environment variable into a request and the request into a backend, then keeps that
 * result for the life of the process. chosenAudioBackend chains the two steps and passes the
 * server probe in as a callback, so the decision function itself touches no connection. Changing
 * the variable after the first call has no effect.
 */
#include "pulseBackendChoice.h"

#include <strings.h>

#include <cstdlib>

#include "pulseConnection.h"

audioBackendRequest parseAudioBackendRequest(const char* value) {
  if (!value) return audioBackendRequest::automatic;
  if (strcasecmp(value, "pulse") == 0) return audioBackendRequest::pulse;
  if (strcasecmp(value, "alsa") == 0) return audioBackendRequest::alsa;
  return audioBackendRequest::automatic;
}

audioBackend decideAudioBackend(audioBackendRequest request, const std::function<bool()>& serverAnswers) {
  switch (request) {
    case audioBackendRequest::pulse:
      return audioBackend::pulse;
    case audioBackendRequest::alsa:
      return audioBackend::alsa;
    case audioBackendRequest::automatic:
      break;
  }
  // An empty callback counts as no answer and gives ALSA; calling it unchecked would throw.
  return serverAnswers && serverAnswers() ? audioBackend::pulse : audioBackend::alsa;
}

audioBackend chosenAudioBackend() {
  // The static initialiser runs the lambda once, and threads that arrive meanwhile wait for its
  // result.
  static const audioBackend choice = [] {
    const audioBackendRequest request = parseAudioBackendRequest(std::getenv(kAudioBackendVariable));
    const audioBackend backend = decideAudioBackend(request, [] {
      pulseConnection& connection = pulseConnection::shared();
      if (connection.connect(kServerProbeTimeoutMs)) return true;
      // No server: the ALSA backend serves, and the connection stops trying in the background.
      connection.disconnect();
      return false;
    });
    // A forced server backend connects now, so that the first open does not wait for it.
    if (request == audioBackendRequest::pulse) pulseConnection::shared().connect(kServerProbeTimeoutMs);
    return backend;
  }();
  return choice;
}

const char* audioBackendName(audioBackend backend) { return backend == audioBackend::pulse ? "pulse" : "alsa"; }
