#include "trayIconHost.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tonvell {

TrayFallbackWindow::TrayFallbackWindow(QMenu* popup) : popup_(popup) {
  setWindowTitle(QStringLiteral("Tonvell"));
  auto* layout = new QVBoxLayout(this);
  auto* notice = new QLabel(QStringLiteral("未找到系统托盘：Tonvell 的菜单在此窗口中。\n"
                                           "No notification area was found: the Tonvell menu is in this window."),
                            this);
  notice->setWordWrap(true);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  auto* menuButton = new QPushButton(QStringLiteral("Tonvell"), this);
  menuButton->setMenu(popup_);
  layout->addWidget(notice);
  layout->addWidget(message_);
  layout->addWidget(menuButton);
}

void TrayFallbackWindow::showMessage(const QString& title, const QString& text) {
  message_->setText(title + QStringLiteral(": ") + text);
}

void TrayFallbackWindow::closeEvent(QCloseEvent* event) {
  // This window is the only way to the menu: closing it must not leave the program unreachable.
  event->ignore();
  showMinimized();
}

void TrayFallbackWindow::contextMenuEvent(QContextMenuEvent* event) { popup_->popup(event->globalPos()); }

TrayIconHost::TrayIconHost(QMenu* popup, const QIcon& icon, std::function<bool()> available, QObject* parent)
    : QObject(parent),
      popup_(popup),
      tray_(new QSystemTrayIcon(icon, this)),
      watch_(new QTimer(this)),
      available_(available ? std::move(available) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
  // Right button only: the menu opens from the context request, a left click does nothing.
  tray_->setContextMenu(popup_);
  tray_->show();
  followTray();
  connect(watch_, &QTimer::timeout, this, &TrayIconHost::followTray);
  watch_->start(2000);
}

TrayIconHost::~TrayIconHost() {
  watch_->stop();
  tray_->hide();
  delete fallback_;
}

void TrayIconHost::followTray() {
  const bool haveTray = available_();
  if (haveTray) {
    if (fallback_ != nullptr) fallback_->hide();
    return;
  }
  if (fallback_ == nullptr) {
    fallback_ = new TrayFallbackWindow(popup_);
    fallback_->setWindowIcon(tray_->icon());
    if (!lastText_.isEmpty()) fallback_->showMessage(lastTitle_, lastText_);
  }
  if (!fallback_->isVisible()) fallback_->show();
}

void TrayIconHost::ShowBalloonHint(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                                   int timeoutMs) {
  lastTitle_ = title.left(63);
  lastText_ = text.left(255);
  lastIcon_ = icon;
  lastTimeout_ = timeoutMs;
  ++balloonCount_;
  if (fallback_ != nullptr && fallback_->isVisible()) {
    fallback_->showMessage(lastTitle_, lastText_);
    return;
  }
  // Give the tray a moment to embed the icon so the balloon appears beside it.
  QTimer::singleShot(500, tray_, [this] { tray_->showMessage(lastTitle_, lastText_, lastIcon_, lastTimeout_); });
}

}  // namespace tonvell
