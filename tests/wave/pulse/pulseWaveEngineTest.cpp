// The wave device engine over the sound-server wave backend and the private PulseAudio server: a capture
// device whose every block is written into a playback device - the program's pass-through - carries a
// signal played into "src" to "dst" sample for sample.
#include <gtest/gtest.h>

#include "enginePassThroughCheck.h"
#include "pulseWaveService.h"
#include "testSoundServer.h"

namespace {

TEST(pulseWaveEngine, CaptureToPlaybackPassThroughCarriesTheSignalIntact) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  checkEnginePassThrough(svc);
}

}  // namespace
