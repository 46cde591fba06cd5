// Geometry of the main window: hidden as a 0 x 0 window off-screen, shown as a 420 x 330 dialog
// centred on the whole screen.
#pragma once

#include <cstdint>

namespace tonvell {

struct WindowGeometry {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bool operator==(const WindowGeometry&) const = default;
};

inline constexpr WindowGeometry kHiddenGeometry{-100, -100, 0, 0};
inline constexpr int32_t kDialogWidth = 420;
inline constexpr int32_t kDialogHeight = 330;
// The client area the dialog's controls are laid out in (the rest of 420 x 330 is the frame).
inline constexpr int32_t kClientWidth = 412;
inline constexpr int32_t kClientHeight = 296;

// C++ integer division truncates toward zero, as the placement requires for screens smaller than
// the dialog too.
constexpr WindowGeometry centredDialog(int32_t screenWidth, int32_t screenHeight) {
  return {(screenWidth - kDialogWidth) / 2, (screenHeight - kDialogHeight) / 2, kDialogWidth, kDialogHeight};
}

constexpr bool isShown(const WindowGeometry& g) { return g.width > 0 && g.height > 0; }

}  // namespace tonvell
