// The native PipeWire backend's row of the wave service contract: the private PipeWire without
// pipewire-pulse (its default source "src" and sink "dst"). It stalls and dies with the pipewire
// daemon, where the graph runs; the test script starts a killed daemon again by itself, and the case
// that kills it waits until the server is back as the other tests find it.
//
// Backend-specific: its streams carry 16-bit samples only (float and the other PCM widths are
// refused with WAVERR_BADFORMAT); a playback buffer is done once the graph has taken its sound, before
// the last few frames (the resampler's, where the engine's rate is not the graph's) have played.
#include <chrono>

#include "pipewireConnection.h"
#include "pipewireWaveService.h"
#include "testPipewireServer.h"
#include "testServerRow.h"
#include "testTiming.h"

namespace {
void requireNativePipewire() { REQUIRE_TEST_PIPEWIRE_NATIVE(); }

// The daemon that was killed has a successor, and the graph has the test server's sinks and defaults.
bool backAsStarted(pid_t killed) {
  using namespace std::chrono_literals;
  if (!eventually([&] { return testPipewireDaemonPid() > 0 && testPipewireDaemonPid() != killed; }, 10s)) return false;
  pipewireConnection observer;
  return eventually(
      [&] {
        if (!observer.connected() && !observer.connect(500)) return false;
        const pipewireGraphSnapshot g = observer.snapshot();
        return g.findNode("src") && g.findNode("dst") && g.defaultSinkName == "dst" && g.defaultSourceName == "src";
      },
      10s);
}
}  // namespace

waveBackendRow contractRow() {
  waveBackendRow row = testServerRow<pipewireWaveService>("pipewire", testPipewireDaemonPid, requireNativePipewire);
  row.floatSamples = false;
  row.otherPcmWidths = false;
  row.doneOncePlayed = false;
  // The pid the kill went to: the restarted daemon has another.
  static pid_t killed = 0;
  row.kill = [](unaWaveService&) {
    killed = testPipewireDaemonPid();
    kill(killed, SIGKILL);
  };
  row.awaitReturn = [] { return backAsStarted(killed); };
  return row;
}
