// pulseBackendChoice: the process-wide choice between the sound-server backend (libpulse) and the ALSA
// backend, shared by the wave service and the mixer service so that both talk to the same thing.
//
// The environment variable TONVELL_AUDIO_BACKEND decides: "pulse" always takes the server backend (it
// then waits for a server that is not up yet), "alsa" always takes ALSA, and "auto" (the default, also
// for an empty or unknown value) takes the server backend when a server answers at the first call
// within a short bound, else ALSA - so a bare ALSA machine works exactly as without the server backend.
#pragma once

#include <cstdint>
#include <functional>

enum class audioBackend { pulse, alsa };
enum class audioBackendRequest { automatic, pulse, alsa };

// The name of the variable and the bound on the first server probe.
inline constexpr const char* kAudioBackendVariable = "TONVELL_AUDIO_BACKEND";
inline constexpr uint32_t kServerProbeTimeoutMs = 1500;

// The request a value of TONVELL_AUDIO_BACKEND makes (case-insensitive; null, empty or unknown: auto).
audioBackendRequest parseAudioBackendRequest(const char* value);

// The backend for a request; serverAnswers is asked only when the request is automatic.
audioBackend decideAudioBackend(audioBackendRequest request, const std::function<bool()>& serverAnswers);

// The process's choice, made once (thread-safe) from the environment and, for auto, a probe of the
// shared pulseConnection (left connected when it answers, left alone otherwise).
audioBackend chosenAudioBackend();

const char* audioBackendName(audioBackend backend);
