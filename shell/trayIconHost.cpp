#include "trayIconHost.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "trayHostWatch.h"
#include "trayLevelDisplay.h"

namespace tonvell {

QIcon trayLookIcon(const QIcon& base, TrayLook look) {
  if (look == TrayLook::passing || base.isNull()) return base;
  constexpr int kSize = 128;
  QImage image = base.pixmap(kSize, kSize).toImage().convertToFormat(QImage::Format_ARGB32);
  if (look == TrayLook::closed || look == TrayLook::waiting) {
    // Grey and half transparent: present, but resting (closed by the user, or paused for the card).
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(line[x]);
        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
      }
    }
    return QIcon(QPixmap::fromImage(image));
  }
  // A red disc with a white bar and dot in the lower right corner: wanted, but not working. Drawn pixel
  // by pixel: Qt's rasteriser fills large antialiased shapes on its thread pool, which the thread
  // checker cannot follow.
  const double size = image.width();
  const double cx = size * 0.70, cy = size * 0.70, radius = size * 0.28, ring = size * 0.04;
  auto cover = [](double inside) { return std::clamp(inside + 0.5, 0.0, 1.0); };  // antialiased edge
  // `over` (opaque) laid over `under` with coverage `alpha`, in the image's straight (not premultiplied) alpha.
  auto blend = [](QRgb under, QRgb over, double alpha) {
    const double ua = qAlpha(under) / 255.0, oa = alpha + ua * (1 - alpha);
    if (oa <= 0) return under;
    const auto mix = [&](int u, int o) { return static_cast<int>((o * alpha + u * ua * (1 - alpha)) / oa + 0.5); };
    return qRgba(mix(qRed(under), qRed(over)), mix(qGreen(under), qGreen(over)), mix(qBlue(under), qBlue(over)),
                 static_cast<int>(oa * 255 + 0.5));
  };
  const QRgb red = qRgba(0xd3, 0x2f, 0x2f, 255), white = qRgba(255, 255, 255, 255);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const double px = x + 0.5 - cx, py = y + 0.5 - cy;
      const double distance = std::sqrt(px * px + py * py);
      const double outer = cover(radius + ring - distance);
      if (outer <= 0) continue;
      QRgb pixel = blend(line[x], white, outer);                        // the white ring
      pixel = blend(pixel, red, cover(radius - distance));              // the red disc
      const double bar = std::min(cover(radius * 0.13 - std::abs(px)),  // the mark's bar ...
                                  cover(std::min(py + radius * 0.62, radius * 0.12 - py)));
      const double dotX = px, dotY = py - radius * 0.45;
      const double dot = cover(radius * 0.15 - std::sqrt(dotX * dotX + dotY * dotY));  // ... and its dot
      line[x] = blend(pixel, white, std::max(bar, dot));
    }
  }
  return QIcon(QPixmap::fromImage(image));
}

TrayFallbackWindow::TrayFallbackWindow(QMenu* popup) : popup_(popup) {
  setWindowTitle(QStringLiteral("Tonvell"));
  auto* layout = new QVBoxLayout(this);
  auto* notice = new QLabel(tr("未找到系统托盘：Tonvell 的菜单在此窗口中。\n"
                               "No notification area was found: the Tonvell menu is in this window."),
                            this);
  // The status lines are short and each stands alone; only the notice and the last message wrap, at
  // a width that keeps the window small.
  status_ = new QLabel(this);
  message_ = new QLabel(this);
  constexpr int kTextWidth = 360;
  for (QLabel* wrapped : {notice, message_}) {
    wrapped->setWordWrap(true);
    wrapped->setFixedWidth(kTextWidth);
  }
  auto* menuButton = new QPushButton(QStringLiteral("Tonvell"), this);
  menuButton->setMenu(popup_);
  layout->addWidget(notice);
  layout->addWidget(status_);
  layout->addWidget(message_);
  layout->addWidget(menuButton);
  fitText();
}

void TrayFallbackWindow::fitText() {
  // The window is as large as its lines need, in either language, and grows when a longer line comes.
  // The wrapped lines are as tall as their text at their width: the layout's plain minimum counts
  // them one line high and would squeeze the lines beside them.
  QLayout* lines = layout();
  lines->activate();
  const int w = std::max(width(), lines->totalMinimumSize().width());
  const int h = lines->hasHeightForWidth() ? lines->totalHeightForWidth(w) : lines->totalMinimumSize().height();
  setMinimumSize(lines->totalMinimumSize().width(), h);
  if (width() < w || height() < h) resize(std::max(width(), w), std::max(height(), h));
}

void TrayFallbackWindow::showMessage(const QString& title, const QString& text) {
  message_->setText(title + QStringLiteral(": ") + text);
  fitText();
}

void TrayFallbackWindow::showStatus(const QString& status) {
  status_->setText(status);
  fitText();
}

void TrayFallbackWindow::closeEvent(QCloseEvent* event) {
  // This window is the only way to the menu: closing it must not leave the program unreachable.
  event->ignore();
  // A minimised window still counts as visible in Qt, so followTray() does not bring it up again
  // every two seconds.
  showMinimized();
}

void TrayFallbackWindow::contextMenuEvent(QContextMenuEvent* event) { popup_->popup(event->globalPos()); }

TrayIconHost::TrayIconHost(QMenu* popup, const QIcon& icon, std::function<bool()> available, QObject* parent)
    : QObject(parent), popup_(popup), baseIcon_(icon), available_(std::move(available)) {
  if (available_) {
    watch_ = new QTimer(this);
    connect(watch_, &QTimer::timeout, this, &TrayIconHost::followTray);
    watch_->start(2000);
  } else {
    hostWatch_ = new TrayHostWatch(QDBusConnection::sessionBus(), this);
    connect(hostWatch_, &TrayHostWatch::changed, this, &TrayIconHost::followTray);
  }
  followTray();
}

TrayIconHost::~TrayIconHost() {
  if (watch_ != nullptr) watch_->stop();
  if (tray_ != nullptr) tray_->hide();
  delete fallback_;
}

bool TrayIconHost::trayPresent() const {
  if (available_) return available_();
  // Once made, the icon lives only in a host of the kind Qt chose for it.
  if (tray_ != nullptr) return statusNotifierIcon_ ? hostWatch_->statusNotifierHost() : hostWatch_->xembedHost();
  return hostWatch_->statusNotifierHost() || hostWatch_->xembedHost();
}

void TrayIconHost::makeTrayIcon() {
  // Qt asks the session bus for a StatusNotifierItem host now, and makes an XEmbed icon without one.
  statusNotifierIcon_ = hostWatch_ != nullptr && hostWatch_->statusNotifierHost();
  tray_ = new QSystemTrayIcon(trayLevelIcon(trayLookIcon(baseIcon_, look_), levelStep_), this);
  // Right button only: the menu opens from the context request, a left click does nothing.
  tray_->setContextMenu(popup_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) emit primaryActivated();
  });
  tray_->setToolTip(shownToolTip());
  tray_->show();
}

void TrayIconHost::followTray() {
  const bool haveTray = trayPresent();
  if (haveTray) {
    if (tray_ == nullptr) makeTrayIcon();
    if (fallback_ != nullptr) fallback_->hide();
    return;
  }
  if (fallback_ == nullptr) {
    fallback_ = new TrayFallbackWindow(popup_);
    fallback_->setWindowIcon(trayLevelIcon(trayLookIcon(baseIcon_, look_), levelStep_));
    fallback_->showStatus(shownToolTip());
    if (!lastText_.isEmpty()) fallback_->showMessage(lastTitle_, lastText_);
  }
  if (!fallback_->isVisible()) fallback_->show();
}

void TrayIconHost::setLook(TrayLook look, const QString& toolTip) {
  // Icon and tooltip are compared separately, so a repeated call costs nothing and a new text
  // alone does not redraw the icon pixel by pixel.
  if (look != look_) {
    look_ = look;
    showIcon();
  }
  if (toolTip != toolTip_) {
    toolTip_ = toolTip;
    showToolTip();
  }
}

void TrayIconHost::setLevel(int step, const QString& levelLine) {
  if (step != levelStep_) {
    levelStep_ = step;
    showIcon();
  }
  if (levelLine != levelLine_) {
    levelLine_ = levelLine;
    showToolTip();
  }
}

void TrayIconHost::showIcon() {
  const QIcon icon = trayLevelIcon(trayLookIcon(baseIcon_, look_), levelStep_);
  if (tray_ != nullptr) tray_->setIcon(icon);
  if (fallback_ != nullptr) fallback_->setWindowIcon(icon);
}

QString TrayIconHost::shownToolTip() const {
  return levelLine_.isEmpty() ? toolTip_ : toolTip_ + QStringLiteral("\n") + levelLine_;
}

void TrayIconHost::showToolTip() {
  if (tray_ != nullptr) tray_->setToolTip(shownToolTip());
  if (fallback_ != nullptr) fallback_->showStatus(shownToolTip());
}

void TrayIconHost::ShowBalloonHint(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                                   int timeoutMs) {
  lastTitle_ = title.left(63);
  lastText_ = text.left(255);
  lastIcon_ = icon;
  lastTimeout_ = timeoutMs;
  ++balloonCount_;
  if (fallback_ != nullptr) fallback_->showMessage(lastTitle_, lastText_);
  if (tray_ == nullptr || (fallback_ != nullptr && fallback_->isVisible())) return;
  // Give the tray a moment to embed the icon so the balloon appears beside it.
  QTimer::singleShot(500, tray_, [this] { tray_->showMessage(lastTitle_, lastText_, lastIcon_, lastTimeout_); });
}

}  // namespace tonvell
