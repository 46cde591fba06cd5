// Whether PipeWire is the sound server that carries this desktop's sound: the probe of the backend
// registry's "pipewire" entry (wave/pipewire/pipewireAudioBackend.cpp calls it with its bound).
//
// forced (TONVELL_AUDIO_BACKEND=pipewire): the shared connection is started and keeps trying in the
// background when no daemon answers yet (it waits at most timeoutMs for the first answer); the answer
// is always true.
// Not forced ("auto"): true when the daemon answers within timeoutMs and its graph has a sink or a
// source that is not ours (Audio/Sink, Audio/Source, Audio/Duplex). A PipeWire that runs beside
// PulseAudio only for screen sharing has none and is not taken; then, and when no daemon answers,
// the shared connection is dropped again (no retries in the background) and the answer is false.
#pragma once

#include <cstdint>

bool pipewireCarriesSound(bool forced, uint32_t timeoutMs);
