/*
 * Joins the menu's volume slider and mute item, the popup and the feedback guard to one playback
 * stream. The menu slider holds the volume and muted_ the mute state; applyVolume() combines the
 * two for the playback component, whichever control changed. Popup changes are copied to the menu
 * slider first, and finished changes go to the settings file. Captured blocks enter through
 * inspect() on the device thread, and a firing guard comes back as a queued call that mutes.
 */
#include "monitorControls.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "iniFile.h"
#include "monitorVolumePopup.h"
#include "monitorVolumeSetting.h"

namespace tonvell {

MonitorControls::MonitorControls(QMenu* menu, QAction* before, Hooks hooks, uint32_t samplesPerSec, uint32_t channels,
                                 QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), guard_(samplesPerSec, channels) {
  volumeAction_ = new MonitorVolumeAction(this);
  muteAction_ = new QAction(tr("静音"), this);
  muteAction_->setCheckable(true);
  menu->insertAction(before, volumeAction_);
  menu->insertAction(before, muteAction_);

  volumeAction_->setVolume(readMonitorVolume(TIniFile(hooks_.settingsPath)));
  connect(volumeAction_, &MonitorVolumeAction::volumeChanged, this, [this] { applyVolume(); });
  connect(volumeAction_, &MonitorVolumeAction::volumeCommitted, this, &MonitorControls::storeVolume);
  // triggered comes only from the user, while setChecked() in setMuted() emits toggled, so setting
  // the state in code does not come back here.
  connect(muteAction_, &QAction::triggered, this, [this](bool checked) { setMuted(checked); });
  // A menu that shows the slider never triggers its item; a tray that shows only the item's text
  // (a StatusNotifierItem's exported menu) does, and gets the slider in a popup instead.
  connect(volumeAction_, &QAction::triggered, this, &MonitorControls::showVolumePopup);

  // The level is read through this pointer without a null check, so the capture must be set and
  // outlive the level display.
  PipeComponentPort* capture = hooks_.capture;
  levelDisplay_ = new TrayLevelDisplay([capture] { return capture->level(); }, this);
  connect(levelDisplay_, &TrayLevelDisplay::barChanged, this, [this](int step) {
    if (hooks_.showLevel) hooks_.showLevel(step, levelDisplay_->levelText());
  });
  connect(levelDisplay_, &TrayLevelDisplay::levelTextChanged, this, [this](const QString& line) {
    if (hooks_.showLevel) hooks_.showLevel(levelDisplay_->step(), line);
  });
  // setVolume() on the slider reports nothing, so the stored volume reaches the playback component
  // only through this call.
  applyVolume();
}

MonitorControls::~MonitorControls() = default;

void MonitorControls::showVolumePopup() {
  if (!popup_) {
    popup_ = std::make_unique<MonitorVolumePopup>();
    connect(popup_.get(), &MonitorVolumePopup::volumeChanged, this, [this](int percent) {
      // The menu slider takes the value silently, so the volume has to be applied separately.
      volumeAction_->setVolume(percent);
      applyVolume();
    });
    connect(popup_.get(), &MonitorVolumePopup::volumeCommitted, this, &MonitorControls::storeVolume);
    connect(popup_.get(), &MonitorVolumePopup::muteChanged, this, &MonitorControls::setMuted);
    connect(volumeAction_, &MonitorVolumeAction::volumeChanged, popup_.get(), &MonitorVolumePopup::setVolume);
  }
  // Refreshed at each opening, since values set in code are not signalled to the popup.
  popup_->setVolume(volumeAction_->volume());
  popup_->setMuted(muted_);
  popup_->showNear(QCursor::pos());
}

void MonitorControls::inspect(const void* data, uint32_t len) {
  // Queued because this runs on the capture thread, while the mute changes menu and popup widgets.
  if (guard_.inspect(data, len))
    QMetaObject::invokeMethod(this, &MonitorControls::feedbackDetected, Qt::QueuedConnection);
}

void MonitorControls::feedbackDetected() {
  if (!muted_) setMuted(true);
  if (hooks_.notify) hooks_.notify(tr("输入持续满幅一秒，可能是啸叫：监听已静音。请从菜单取消静音。"));
}

void MonitorControls::setCaptureOpen(bool open) { levelDisplay_->setCaptureOpen(open); }

void MonitorControls::setMuted(bool muted) {
  // Set before applyVolume(), which reads it.
  muted_ = muted;
  muteAction_->setChecked(muted);
  if (popup_) popup_->setMuted(muted);
  // Unmuting is the user's answer to the guard: it watches afresh.
  if (!muted) guard_.rearm();
  applyVolume();
}

void MonitorControls::applyVolume() {
  // With the slider at 40 this sends 40, or 0 while muted; the slider keeps its 40, so unmuting
  // restores it.
  if (hooks_.playback != nullptr) hooks_.playback->setVolumePercent(muted_ ? 0 : uint32_t(volumeAction_->volume()));
}

void MonitorControls::storeVolume(int percent) {
  TIniFile ini(hooks_.settingsPath);
  writeMonitorVolume(ini, percent);  // a file that cannot be written keeps the old value; the volume still applies
}

}  // namespace tonvell
