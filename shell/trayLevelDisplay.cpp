#include "trayLevelDisplay.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace tonvell {

QIcon trayLevelIcon(const QIcon& icon, int step) {
  if (step < 0 || icon.isNull()) return icon;
  // 64 px covers every tray size (16 to 48 px, and 2x screens) at a quarter of 128 px's drawing.
  constexpr int kSize = 64;
  QImage image = icon.pixmap(kSize, kSize).toImage().convertToFormat(QImage::Format_ARGB32);
  QPainter painter(&image);
  // A bar a fifth of the icon wide at the right edge: wide enough to read at 16 px.
  const int barWidth = image.width() / 5;
  const int left = image.width() - barWidth;
  const int steps = LevelMeter::kSteps;
  const double segment = double(image.height()) / steps;
  painter.fillRect(left, 0, barWidth, image.height(), QColor(0x20, 0x20, 0x20, 0xc0));
  for (int i = 0; i < std::min(step, steps); ++i) {
    // Green for normal levels, yellow in the top quarter, red for the last segment (near full scale).
    const QColor colour = i >= steps - 1               ? QColor(0xe5, 0x39, 0x35)
                          : i >= steps - steps / 4 - 1 ? QColor(0xfd, 0xd8, 0x35)
                                                       : QColor(0x43, 0xa0, 0x47);
    const int bottom = image.height() - int(segment * i);
    const int top = image.height() - int(segment * (i + 1));
    painter.fillRect(left + 2, top + 1, barWidth - 4, std::max(1, bottom - top - 2), colour);
  }
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

TrayLevelDisplay::TrayLevelDisplay(LevelSource source, QObject* parent) : QObject(parent), source_(std::move(source)) {
  timer_.setInterval(int(LevelMeter::kIntervalMs));
  // A coarse timer may wake with other timers of the program: the meter needs no precision.
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &TrayLevelDisplay::poll);
}

void TrayLevelDisplay::setCaptureOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  meter_.reset();
  if (open) {
    timer_.start();
    poll();
  } else {
    timer_.stop();
    ++redraws_;
    emit barChanged(-1);
    emit levelTextChanged(QString());
  }
}

void TrayLevelDisplay::poll() {
  if (!open_) return;
  if (meter_.update(levelDbfs(source_ ? source_() : 0))) {
    ++redraws_;
    emit barChanged(meter_.step());
  }
  if (meter_.textChanged()) emit levelTextChanged(levelText());
}

QString TrayLevelDisplay::levelText() const {
  if (!open_) return QString();
  return tr("输入电平：%1").arg(QString::fromStdString(LevelMeter::dbfsText(meter_.dbfs())));
}

}  // namespace tonvell
