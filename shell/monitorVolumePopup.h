// The monitor volume and mute in a small window of their own, for trays whose menus show only texts
// (StatusNotifierItem trays: XFCE's panel, waybar, KDE, GNOME's AppIndicator): there the menu's
// "监听音量" item opens it beside the pointer. It closes when it loses the focus or on Escape.
#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;
class QSlider;

namespace tonvell {

class MonitorVolumePopup : public QFrame {
  Q_OBJECT
public:
  MonitorVolumePopup();

  // Shows the values without reporting them back.
  void setVolume(int percent);
  void setMuted(bool muted);
  // Shows the popup near `point` (the pointer), inside the screen's free area.
  void showNear(const QPoint& point);

  QSlider* slider() const { return slider_; }
  QCheckBox* muteBox() const { return mute_; }

signals:
  // As the menu's slider reports them: every change, and the changes worth storing.
  void volumeChanged(int percent);
  void volumeCommitted(int percent);
  void muteChanged(bool muted);

protected:
  void changeEvent(QEvent* event) override;

private:
  void showFigure(int percent);

  QSlider* slider_;
  QLabel* figure_;
  QCheckBox* mute_;
  bool quiet_ = false;
};

}  // namespace tonvell
