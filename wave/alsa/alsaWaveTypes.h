// Plain records of the ALSA wave backend that its users may see (no ALSA header needed).
#pragma once

#include <cstdint>

#include "unaTypes.h"

// Period and buffer sizes asked of ALSA for a new handle; ALSA may round them.
struct alsaPcmTiming {
  unsigned periodUs = 40000;
  unsigned bufferUs = 80000;
};

// What a handle has seen since it was opened; for diagnostics, tests and benchmarks.
struct alsaWaveStreamStats {
  uint64_t frames = 0;         // frames moved through ALSA
  uint64_t droppedFrames = 0;  // recorded while no buffer was queued, or cut off by a stop or reset
  uint64_t xruns = 0;          // overruns (capture) or underruns with sound waiting (playback)
  uint64_t buffersDone = 0;    // buffers handed back
  uint32_t periodFrames = 0;   // ALSA's period and buffer as configured
  uint32_t bufferFrames = 0;
  MMRESULT failure = 0;  // non-zero once the device has failed
};
