#include "soundQuality.h"

#include <cstdio>

namespace tonvell {

LatencyMode latencyModeFrom(int64_t stored) {
  // Files from before the third mode said any non-zero value for the low-latency mode.
  if (stored == 0) return LatencyMode::standard;
  return stored == 2 ? LatencyMode::lowest : LatencyMode::low;
}

uint32_t chunksPerSecondFor(LatencyMode mode) {
  switch (mode) {
    case LatencyMode::low:
      return 100;
    case LatencyMode::lowest:
      return 200;
    case LatencyMode::standard:
      break;
  }
  return 25;
}

std::string chunkMsText(uint32_t chunkUs) {
  // To the nearest tenth; a chunk a few microseconds off whole ms (a rate's rounding) shows whole.
  const uint32_t tenths = (chunkUs + 50) / 100;
  char text[16];
  if (tenths % 10 == 0)
    std::snprintf(text, sizeof text, "%u", tenths / 10);
  else
    std::snprintf(text, sizeof text, "%u.%u", tenths / 10, tenths % 10);
  return text;
}

uint32_t sampleRateSettingFrom(int64_t stored) {
  switch (stored) {
    case 0:
    case 22050:
    case 44100:
    case 48000:
      return uint32_t(stored);
    default:
      return kDefaultSampleRate;
  }
}

uint32_t effectiveSampleRate(uint32_t setting, LatencyMode mode, uint32_t deviceRate) {
  if (setting != kDeviceOwnRate && mode != LatencyMode::lowest) return setting;
  return deviceRate != 0 ? deviceRate : 48000;
}

}  // namespace tonvell
