// The tray icon with its popup menu and start balloon. Where the desktop has no notification area,
// a small status window carries the same menu instead (its close button only minimises it), and it
// tells the user so once; it goes away when a notification area turns up, and comes back if it
// disappears, so the menu can always be reached.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QTimer;

namespace tonvell {

class TrayFallbackWindow : public QWidget {
  Q_OBJECT
public:
  explicit TrayFallbackWindow(QMenu* popup);
  void showMessage(const QString& title, const QString& text);
  QLabel* messageLabel() const { return message_; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  QMenu* popup_;
  QLabel* message_;
};

class TrayIconHost : public QObject {
  Q_OBJECT
public:
  // `available` tells whether the desktop has a notification area; empty asks Qt.
  TrayIconHost(QMenu* popup, const QIcon& icon, std::function<bool()> available, QObject* parent = nullptr);
  ~TrayIconHost() override;

  // The tray shows at most 63 characters of title and 255 of text.
  void ShowBalloonHint(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int timeoutMs);

  bool usingFallback() const { return fallback_ != nullptr && fallback_->isVisible(); }
  TrayFallbackWindow* fallbackWindow() const { return fallback_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }

  // What the last balloon said, for the user's record and for tests.
  int balloonCount() const { return balloonCount_; }
  QString lastBalloonTitle() const { return lastTitle_; }
  QString lastBalloonText() const { return lastText_; }
  QSystemTrayIcon::MessageIcon lastBalloonIcon() const { return lastIcon_; }
  int lastBalloonTimeout() const { return lastTimeout_; }

private:
  void followTray();

  QMenu* popup_;
  QSystemTrayIcon* tray_;
  TrayFallbackWindow* fallback_ = nullptr;
  QTimer* watch_;
  std::function<bool()> available_;
  int balloonCount_ = 0;
  QString lastTitle_, lastText_;
  QSystemTrayIcon::MessageIcon lastIcon_ = QSystemTrayIcon::NoIcon;
  int lastTimeout_ = 0;
};

}  // namespace tonvell
