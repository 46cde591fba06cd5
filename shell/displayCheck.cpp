/*
 * Looks up three variables in turn and stops at the first one set to non-empty text.
 */
#include "displayCheck.h"

namespace tonvell {

bool displayNamed(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace tonvell
