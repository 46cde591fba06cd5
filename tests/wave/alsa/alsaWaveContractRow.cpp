// The ALSA backend's row of the wave service contract: ALSA's "default" device, through the private
// test server's plugin.
#include "alsaWaveService.h"
#include "testServerRow.h"

waveBackendRow contractRow() { return testServerRow<alsaWaveService>("alsa"); }
