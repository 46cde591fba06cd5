// The level meter in the tray: while the capture device is open it looks at the capture component's
// level ten times a second and reports a new bar only when the bar would look different, and a new
// tooltip level only when the whole-dB figure changes. While the capture is closed it does nothing
// at all (no timer runs).
#pragma once

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <functional>

#include "levelMeter.h"

namespace tonvell {

// The icon with the level bar at its right edge: a dark track and, from the bottom, `step` of
// LevelMeter::kSteps segments lit green, then yellow near the top, then red for the last ones.
// step < 0: the icon as it is (no bar).
QIcon trayLevelIcon(const QIcon& icon, int step);

class TrayLevelDisplay : public QObject {
  Q_OBJECT
public:
  // The capture component's RMS reading (the louder channel, 16-bit scale); called on this object's
  // thread, it must only read an atomic.
  using LevelSource = std::function<uint32_t()>;

  explicit TrayLevelDisplay(LevelSource source, QObject* parent = nullptr);

  // Starts the looks when the capture opens; stops them and clears the bar when it closes.
  void setCaptureOpen(bool open);
  bool running() const { return timer_.isActive(); }

  // One look (the timer's; tests call it directly).
  void poll();

  int step() const { return open_ ? meter_.step() : -1; }
  // The tooltip line ("输入电平：-23 dBFS"); empty while the capture is closed.
  QString levelText() const;
  // Bar changes reported since construction (for tests and the benchmark).
  int redraws() const { return redraws_; }

signals:
  // The bar to draw; -1: none (the capture is closed).
  void barChanged(int step);
  // The tooltip's level line changed (empty: the capture is closed).
  void levelTextChanged(const QString& text);

private:
  LevelSource source_;
  LevelMeter meter_;
  QTimer timer_;
  bool open_ = false;
  int redraws_ = 0;
};

}  // namespace tonvell
