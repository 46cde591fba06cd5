// audioBackendRegistry: the sound systems the program can talk to, and the process's choice among them.
//
// Each backend is one entry: its name, a probe that says whether it serves on this machine, and the
// process-wide wave and mixer services it makes (made on first use, so a program that never asks
// never touches that sound system). The wave and the mixer service always come from the same entry,
// so that wave device i and mixer i are the same card.
//
// The environment variable TONVELL_AUDIO_BACKEND decides: a backend's name always takes that backend
// (its probe is told so, and may get ready, e.g. connect now; it then waits for a server that is not up
// yet), and "auto" (the default, also for an empty or unknown value) takes the first entry whose probe
// answers within its bound. The last entry needs no probe: it always serves (ALSA, so a bare ALSA
// machine works exactly as without a sound server).
#pragma once

#include <span>

class unaWaveService;
class unaMsMixerService;

struct audioBackendEntry {
  const char* name;  // the value of TONVELL_AUDIO_BACKEND that takes it
  // forced false: whether the backend serves here (bounded); forced true: the user asked for it, it
  // may get ready and its answer is not asked. Null: it always serves.
  bool (*probe)(bool forced);
  unaWaveService& (*waveService)();
  unaMsMixerService& (*mixerService)();
};

// The name of the variable.
inline constexpr const char* kAudioBackendVariable = "TONVELL_AUDIO_BACKEND";

// The entry a value of TONVELL_AUDIO_BACKEND takes (case-insensitive) among backends; null for
// automatic (null, empty, "auto" or a name no entry has).
const audioBackendEntry* requestedAudioBackend(std::span<const audioBackendEntry> backends, const char* value);

// The entry for a request: the requested one (its probe told it is forced), else the first whose probe
// answers (the last entry when none does). backends must not be empty.
const audioBackendEntry& chooseAudioBackend(std::span<const audioBackendEntry> backends, const char* value);

// The backends built into this program, in the order "auto" tries them (audioBackends.cpp, made by
// the build from the backends' folders).
std::span<const audioBackendEntry> audioBackends();

// The process's choice, made once (thread-safe) from the environment.
const audioBackendEntry& chosenAudioBackend();

// The process-wide service made by a backend: one instance per process, made on first use.
template <class Service>
unaWaveService& processWaveService() {
  static Service service;
  return service;
}
template <class Service>
unaMsMixerService& processMixerService() {
  static Service service;
  return service;
}
