// The row of a backend whose sound system is the private test server (scripts/with-test-pulse.sh or
// scripts/with-test-pipewire.sh): it stalls when the server is stopped (SIGSTOP) and dies with it
// (SIGKILL). serverPid names the process the backend talks to (by default the one of
// TONVELL_TEST_PULSE_PID); the cases that kill it run on a server of their own (OWN_SERVER), or on one
// that is started again by itself (the row's awaitReturn).
#pragma once

#include <signal.h>

#include <memory>

#include "testSoundServer.h"
#include "waveBackendRow.h"

inline void requireTestPulse() { REQUIRE_TEST_PULSE(); }

// requireServer: the guard of the server the backend talks to (by default the private PulseAudio's).
template <class Service>
waveBackendRow testServerRow(const char* name, pid_t (*serverPid)() = testSoundServerPid,
                             void (*requireServer)() = requireTestPulse) {
  waveBackendRow row{name, [] { return std::unique_ptr<unaWaveService>(std::make_unique<Service>()); }};
  row.soundServer = true;
  row.requireServer = requireServer;
  row.serverPid = serverPid;
  row.stall = [serverPid](unaWaveService&) { kill(serverPid(), SIGSTOP); };
  row.resume = [serverPid](unaWaveService&) { kill(serverPid(), SIGCONT); };
  row.kill = [serverPid](unaWaveService&) { kill(serverPid(), SIGKILL); };
  return row;
}
