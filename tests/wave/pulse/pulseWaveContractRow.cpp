// The sound-server backend's row of the wave service contract: the private test server's default
// source and sink.
#include "pulseWaveService.h"
#include "testServerRow.h"

waveBackendRow contractRow() { return testServerRow<pulseWaveService>("pulse"); }
