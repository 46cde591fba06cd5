// The monitor volume in the tray menu: a slider from 0 to 100 % with its figure, as one menu entry.
// It sets how loud the monitor plays, not the system volume.
#pragma once

#include <QWidgetAction>

class QLabel;
class QSlider;

namespace tonvell {

class MonitorVolumeAction : public QWidgetAction {
  Q_OBJECT
public:
  explicit MonitorVolumeAction(QObject* parent = nullptr);

  int volume() const;
  // Shows a value (clamped to 0..100) without reporting it back.
  void setVolume(int percent);

  QSlider* slider() const { return slider_; }
  QLabel* figure() const { return figure_; }

signals:
  // Every change the user makes, as it happens (while dragging too).
  void volumeChanged(int percent);
  // A change the user has finished (the slider let go, a key or wheel step): worth storing.
  void volumeCommitted(int percent);

private:
  void showFigure(int percent);

  QWidget* row_;
  QLabel* caption_;
  QSlider* slider_;
  QLabel* figure_;
  bool quiet_ = false;
};

}  // namespace tonvell
