// Where the settings file lives: $XDG_CONFIG_HOME/Tonvell/Tonvellset.ini, or ~/.config/... when
// XDG_CONFIG_HOME is unset, empty or relative (the XDG base directory rules).
#pragma once

#include <functional>
#include <string>

namespace tonvell {

inline constexpr const char* kSettingsFileName = "Tonvellset.ini";
inline constexpr const char* kSettingsSection = "Common";

// `getenv` returns the value of a variable or nullptr; `homeFallback` is used when HOME is unset.
std::string settingsFilePath(const std::function<const char*(const char*)>& getenv, const std::string& homeFallback);
// The same for this process.
std::string settingsFilePath();

}  // namespace tonvell
