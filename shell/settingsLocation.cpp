/*
 * Builds the settings path from the environment, with the lookup passed in so that the path rules
 * do not depend on the real process environment.
 */
#include "settingsLocation.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tonvell {

std::string settingsFilePath(const std::function<const char*(const char*)>& getenv, const std::string& homeFallback) {
  std::string base;
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = getenv("HOME");
    // A relative HOME is treated like an unset one: with a fallback of /home/u the base becomes
    // /home/u/.config.
    base = (home != nullptr && home[0] == '/') ? std::string(home) : homeFallback;
    base += "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Tonvell/" + kSettingsFileName;
}

std::string settingsFilePath() {
  std::string fallback = "/tmp";
  // The account's home folder replaces /tmp when the user database has an entry.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) fallback = pw->pw_dir;
  return settingsFilePath([](const char* name) { return std::getenv(name); }, fallback);
}

}  // namespace tonvell
