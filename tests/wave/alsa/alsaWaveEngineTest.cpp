// The wave device engine over the ALSA wave service and the private PulseAudio server: a capture
// device whose every block is written into a playback device - the program's pass-through - carries a
// signal played into "src" to "dst" sample for sample.
#include <gtest/gtest.h>

#include "enginePassThroughCheck.h"
#include "alsaWaveService.h"
#include "testSoundServer.h"

namespace {

TEST(alsaWaveEngine, CaptureToPlaybackPassThroughCarriesTheSignalIntact) {
  REQUIRE_TEST_PULSE();
  alsaWaveService svc;
  checkEnginePassThrough(svc);
}

}  // namespace
