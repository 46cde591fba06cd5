// The monitor's own controls around the pass-through: its volume and mute in the tray menu (the
// volume stored as MonitorVolume), the feedback guard on the data path, and the level meter that
// the tray icon shows. The system volume is never touched: the volume is the playback stream's own.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "feedbackGuard.h"
#include "micFormPorts.h"
#include "monitorVolumeAction.h"
#include "trayLevelDisplay.h"

class QAction;
class QMenu;

namespace tonvell {

class MonitorVolumePopup;

class MonitorControls : public QObject {
  Q_OBJECT
public:
  struct Hooks {
    PipeComponentPort* capture = nullptr;
    PipeComponentPort* playback = nullptr;
    std::string settingsPath;
    // The level bar step (-1: none) and the tooltip's level line (empty: none).
    std::function<void(int step, const QString& levelLine)> showLevel;
    // One notification to the user.
    std::function<void(const QString& text)> notify;
  };

  // Puts the volume slider and the mute item into `menu` before `before`; reads the stored volume
  // and gives it to the playback component.
  MonitorControls(QMenu* menu, QAction* before, Hooks hooks, uint32_t samplesPerSec, uint32_t channels,
                  QObject* parent = nullptr);
  ~MonitorControls() override;

  // On the capture thread, for every block that passes through: the feedback guard looks at it
  // (no allocation, no lock; a firing is handed to this object's thread).
  void inspect(const void* data, uint32_t len);

  // The level meter runs only while the capture is open.
  void setCaptureOpen(bool open);

  void setMuted(bool muted);
  bool muted() const { return muted_; }
  int volume() const { return volumeAction_->volume(); }

  MonitorVolumeAction* volumeAction() const { return volumeAction_; }
  // The volume's own small window, for trays whose menus cannot show the slider: the menu item opens
  // it. None until first asked for.
  MonitorVolumePopup* volumePopup() const { return popup_.get(); }
  void showVolumePopup();
  QAction* muteAction() const { return muteAction_; }
  TrayLevelDisplay& levelDisplay() { return *levelDisplay_; }
  const FeedbackGuard& feedbackGuard() const { return guard_; }
  // The devices now open at another rate: the guard counts its second in those frames.
  void setSampleRate(uint32_t samplesPerSec) { guard_.setSampleRate(samplesPerSec); }

private:
  void feedbackDetected();
  void applyVolume();
  void storeVolume(int percent);

  Hooks hooks_;
  MonitorVolumeAction* volumeAction_;
  QAction* muteAction_;
  TrayLevelDisplay* levelDisplay_;
  FeedbackGuard guard_;
  bool muted_ = false;
  std::unique_ptr<MonitorVolumePopup> popup_;
};

}  // namespace tonvell
