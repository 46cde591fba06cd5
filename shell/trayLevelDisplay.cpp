#include "trayLevelDisplay.h"

#include <QImage>
#include <QPixmap>

#include <algorithm>

namespace tonvell {

QIcon trayLevelIcon(const QIcon& icon, int step) {
  if (step < 0 || icon.isNull()) return icon;
  // 64 px covers every tray size (16 to 48 px, and 2x screens) at a quarter of 128 px's drawing.
  constexpr int kSize = 64;
  QImage image = icon.pixmap(kSize, kSize).toImage().convertToFormat(QImage::Format_ARGB32);
  // Pixel by pixel, not with QPainter: Qt's rasteriser may fill on its own thread pool, which
  // ThreadSanitizer cannot follow, and a bar of a few hundred pixels needs no rasteriser.
  // A bar a fifth of the icon wide at the right edge: wide enough to read at 16 px.
  const int width = image.width(), height = image.height();
  const int barWidth = width / 5;
  const int left = width - barWidth;
  const int steps = LevelMeter::kSteps;
  const double segment = double(height) / steps;
  const QRgb track = qRgba(0x20, 0x20, 0x20, 0xc0);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The segment this row belongs to, counted from the bottom, and whether it is a gap row.
    const int fromBottom = height - 1 - y;
    const int i = std::min(steps - 1, int(fromBottom / segment));
    const int segmentTop = height - int(segment * (i + 1));
    const int segmentBottom = height - int(segment * i) - 1;
    const bool gap = y == segmentTop || y == segmentBottom;
    // Green for normal levels, yellow in the top quarter, red for the last segment (near full scale).
    const QRgb lit = i >= steps - 1               ? qRgb(0xe5, 0x39, 0x35)
                     : i >= steps - steps / 4 - 1 ? qRgb(0xfd, 0xd8, 0x35)
                                                  : qRgb(0x43, 0xa0, 0x47);
    for (int x = left; x < width; ++x) {
      const bool inside = x >= left + 2 && x < width - 2 && !gap;
      line[x] = inside && i < step ? lit : track;
    }
  }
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
