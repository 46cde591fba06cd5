/*
 * Clamps on the way in and on the way out, so a stored 250 reads as 100 and -5 is written as 0.
 */
#include "monitorVolumeSetting.h"

#include <algorithm>

#include "iniFile.h"
#include "settingsLocation.h"

namespace tonvell {

int32_t readMonitorVolume(const TIniFile& ini) {
  return std::clamp(ini.ReadInteger(kSettingsSection, kMonitorVolumeKey, kDefaultMonitorVolume), 0, 100);
}

bool writeMonitorVolume(TIniFile& ini, int32_t percent) {
  return ini.WriteInteger(kSettingsSection, kMonitorVolumeKey, std::clamp(percent, 0, 100));
}

}  // namespace tonvell
