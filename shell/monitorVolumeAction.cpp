#include "monitorVolumeAction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace tonvell {

MonitorVolumeAction::MonitorVolumeAction(QObject* parent) : QWidgetAction(parent) {
  row_ = new QWidget();
  auto* layout = new QHBoxLayout(row_);
  layout->setContentsMargins(8, 2, 8, 2);
  setText(tr("监听音量"));  // for menus that show the text, and for screen readers
  caption_ = new QLabel(text(), row_);
  slider_ = new QSlider(Qt::Horizontal, row_);
  slider_->setRange(0, 100);
  slider_->setSingleStep(5);
  slider_->setPageStep(10);
  slider_->setMinimumWidth(100);
  slider_->setValue(100);
  figure_ = new QLabel(row_);
  // Wide enough for "100 %" so the slider does not jump while the figure changes.
  figure_->setMinimumWidth(figure_->fontMetrics().horizontalAdvance(QStringLiteral("100 %")) + 2);
  figure_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(caption_);
  layout->addWidget(slider_, 1);
  layout->addWidget(figure_);
  setDefaultWidget(row_);
  showFigure(100);

  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    showFigure(value);
    if (quiet_) return;
    emit volumeChanged(value);
    // Keys and the wheel change the value without a drag: each such step is final.
    if (!slider_->isSliderDown()) emit volumeCommitted(value);
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] { emit volumeCommitted(slider_->value()); });
}

int MonitorVolumeAction::volume() const { return slider_->value(); }

void MonitorVolumeAction::setVolume(int percent) {
  quiet_ = true;
  slider_->setValue(std::clamp(percent, 0, 100));
  quiet_ = false;
  showFigure(slider_->value());
}

void MonitorVolumeAction::showFigure(int percent) { figure_->setText(tr("%1 %").arg(percent)); }

}  // namespace tonvell
