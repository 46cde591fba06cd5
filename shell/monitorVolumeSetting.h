// The stored monitor volume: key MonitorVolume in section Common, 0..100, 100 when absent.
#pragma once

#include <cstdint>

namespace tonvell {

class TIniFile;

inline constexpr const char* kMonitorVolumeKey = "MonitorVolume";
inline constexpr int32_t kDefaultMonitorVolume = 100;

// A value out of range is taken as the nearest end; text that is no number gives the default.
int32_t readMonitorVolume(const TIniFile& ini);
bool writeMonitorVolume(TIniFile& ini, int32_t percent);

}  // namespace tonvell
