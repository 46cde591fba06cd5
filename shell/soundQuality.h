// The two choices that shape the sound's way through the program: how long a chunk is (the latency
// mode) and at what rate it is sampled. The settings page and tonvell-loop share them.
#pragma once

#include <cstdint>
#include <string>

namespace tonvell {

// Stored as LowLatency=0/1/2 in the settings file.
enum class LatencyMode : int { standard = 0, low = 1, lowest = 2 };

// A stored number as a mode: 0 standard, 2 lowest, any other the low mode (as it always was).
LatencyMode latencyModeFrom(int64_t stored);

// Chunks per second: 40 ms, 10 ms, or 5 ms in the lowest mode. In the lowest mode a sound server
// that tells its own period (PipeWire's quantum) sets the chunk instead (chunkFollowsServerPeriod);
// the pulse protocol and ALSA tell none, and 5 ms stands for it, about one quantum of 256 frames at
// 48 kHz.
uint32_t chunksPerSecondFor(LatencyMode mode);
// Whether the chunk is the sound server's own period where it tells one: the lowest mode.
inline bool chunkFollowsServerPeriod(LatencyMode mode) { return mode == LatencyMode::lowest; }

// A chunk's duration for people: "40", "10", "5", or with one decimal where it is not whole ms
// ("2.7" for 128 frames at 48 kHz, "5.3" for 256).
std::string chunkMsText(uint32_t chunkUs);

// The stored SampleRate: 22050 (the default), 44100, 48000, or 0 for the device's own rate.
inline constexpr uint32_t kDefaultSampleRate = 22050;
inline constexpr uint32_t kDeviceOwnRate = 0;
// A stored or given rate as one of those; anything else is the default.
uint32_t sampleRateSettingFrom(int64_t stored);

// The rate the devices open at. The lowest mode always takes the device's own rate: a conversion
// would add its delay back. `deviceRate` is what the service says the capture device works at (0 when
// it cannot tell: then 48000 Hz, the rate most devices run at).
uint32_t effectiveSampleRate(uint32_t setting, LatencyMode mode, uint32_t deviceRate);

}  // namespace tonvell
