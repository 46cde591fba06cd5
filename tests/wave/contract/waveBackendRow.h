// A backend's row of the wave service contract: what the contract's cases need to know of it. Each
// backend's test folder defines contractRow() in <name>WaveContractRow.cpp; tonvell_wave_contract
// (CMakeLists.txt here) builds the contract's cases against it with the backend's labels.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include <sys/types.h>

#include "unaWaveService.h"

struct waveBackendRow {
  const char* name;
  // A new service of the backend.
  std::function<std::unique_ptr<unaWaveService>()> make;
  // Its sound goes through the private test server's null sinks ("src" in, "dst" out), so the cases
  // that play a signal through it run.
  bool soundServer = false;
  // Where it does: skips the case (fails it under CI) when that sound system is not there; null: none
  // needed.
  void (*requireServer)() = nullptr;
  // The process its sound system runs in now, for the cases that stop and kill it (0: not known).
  pid_t (*serverPid)() = nullptr;
  // It takes float samples (format tag 3).
  bool floatSamples = true;
  // It takes PCM of 8, 24 and 32 bits besides 16.
  bool otherPcmWidths = true;
  // A playback buffer is done only once it has played (the position has passed its end); false: once
  // its sound system has taken the sound (the position gets there a moment later).
  bool doneOncePlayed = true;
  // What stands for its sound system stopping to answer (a stopped server), going on again and dying.
  std::function<void(unaWaveService&)> stall;
  std::function<void(unaWaveService&)> resume;
  std::function<void(unaWaveService&)> kill;
  // After a kill, when the sound system comes back by itself and other cases share it: waits until it
  // is back as they found it (bounded); false when it is not.
  std::function<bool()> awaitReturn;
  // How long a stall lasts in the case that stalls it.
  int stallMs = 5000;
};

// A failing case names its row.
inline void PrintTo(const waveBackendRow& row, std::ostream* os) { *os << row.name; }

// The row of the backend this binary tests.
waveBackendRow contractRow();
