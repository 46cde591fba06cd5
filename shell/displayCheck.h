// Whether a graphical session can be reached: checked before Qt starts, since Qt aborts the process
// when it finds no display.
#pragma once

#include <functional>

namespace tonvell {

// True when the environment names a display (WAYLAND_DISPLAY or DISPLAY) or a Qt platform of its own
// choice (QT_QPA_PLATFORM, e.g. offscreen); `getenv` returns a variable's value or nullptr.
bool displayNamed(const std::function<const char*(const char*)>& getenv);

}  // namespace tonvell
