#include "monitorVolumePopup.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSlider>

#include <algorithm>

namespace tonvell {
namespace {

// A Qt::Popup takes the pointer and closes on a click elsewhere, the way a tray's own popups behave;
// Wayland grants popups only to a parent surface the user just clicked in, which a tray menu drawn by
// the panel is not, so there it is a small tool window that closes when it loses the focus.
Qt::WindowFlags popupFlags() {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) return Qt::Popup;
  return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

}  // namespace

MonitorVolumePopup::MonitorVolumePopup() : QFrame(nullptr, popupFlags()) {
  setFrameShape(QFrame::StyledPanel);
  setWindowTitle(tr("监听音量"));
  auto* layout = new QHBoxLayout(this);
  auto* caption = new QLabel(tr("监听音量"), this);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, 100);
  slider_->setSingleStep(5);
  slider_->setPageStep(10);
  slider_->setMinimumWidth(140);
  figure_ = new QLabel(this);
  figure_->setMinimumWidth(figure_->fontMetrics().horizontalAdvance(tr("%1 %").arg(100)) + 2);
  figure_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  mute_ = new QCheckBox(tr("静音"), this);
  layout->addWidget(caption);
  layout->addWidget(slider_, 1);
  layout->addWidget(figure_);
  layout->addWidget(mute_);
  setVolume(100);

  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    showFigure(value);
    if (quiet_) return;
    emit volumeChanged(value);
    if (!slider_->isSliderDown()) emit volumeCommitted(value);
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] { emit volumeCommitted(slider_->value()); });
  connect(mute_, &QCheckBox::toggled, this, [this](bool checked) {
    if (!quiet_) emit muteChanged(checked);
  });
}

void MonitorVolumePopup::setVolume(int percent) {
  quiet_ = true;
  slider_->setValue(std::clamp(percent, 0, 100));
  quiet_ = false;
  showFigure(slider_->value());
}

void MonitorVolumePopup::setMuted(bool muted) {
  quiet_ = true;
  mute_->setChecked(muted);
  quiet_ = false;
}

void MonitorVolumePopup::showFigure(int percent) { figure_->setText(tr("%1 %").arg(percent)); }

void MonitorVolumePopup::showNear(const QPoint& point) {
  adjustSize();
  const QScreen* screen = QGuiApplication::screenAt(point);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  QPoint at = point - QPoint(width() / 2, height() / 2);
  if (screen != nullptr) {
    const QRect free = screen->availableGeometry();
    at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - width())));
    at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() - height())));
  }
  move(at);
  show();
  raise();
  activateWindow();
  slider_->setFocus();
}

void MonitorVolumePopup::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // The tool window of the platforms without popups goes when the user turns to something else.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && !(windowFlags() & Qt::Popup)) hide();
}

}  // namespace tonvell
