// The row of a backend whose sound system is the private test server (scripts/with-test-pulse.sh):
// it stalls when the server is stopped (SIGSTOP) and dies with it (SIGKILL). The server named by
// TONVELL_TEST_PULSE_PID; the cases that kill it run on a server of their own (OWN_SERVER).
#pragma once

#include <signal.h>

#include <memory>

#include "testSoundServer.h"
#include "waveBackendRow.h"

template <class Service>
waveBackendRow testServerRow(const char* name) {
  waveBackendRow row{name, [] { return std::unique_ptr<unaWaveService>(std::make_unique<Service>()); }};
  row.soundServer = true;
  row.stall = [](unaWaveService&) { kill(testSoundServerPid(), SIGSTOP); };
  row.resume = [](unaWaveService&) { kill(testSoundServerPid(), SIGCONT); };
  row.kill = [](unaWaveService&) { kill(testSoundServerPid(), SIGKILL); };
  return row;
}
