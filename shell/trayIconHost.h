// The tray icon with its popup menu and start balloon. Where the desktop has no notification area,
// a small status window carries the same menu instead (its close button only minimises it), and it
// tells the user so once; it goes away when a notification area turns up, and comes back if it
// disappears, so the menu can always be reached. The icon itself is made only once a notification
// area is there: Qt chooses between a StatusNotifierItem and an XEmbed icon when the icon is made and
// keeps that choice for the whole run, so an icon made before a late panel would never be seen.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QTimer;

namespace tonvell {

// What the tray icon shows: sound passes; the user closed the device; the device is wanted but fails;
// the chosen card is away and sound waits for it (it goes on by itself when the card is back).
enum class TrayLook { passing, closed, failing, waiting };

// The icon of a look, drawn from the program's icon: the icon itself, a faded grey copy, or the icon
// with a red warning mark.
QIcon trayLookIcon(const QIcon& base, TrayLook look);

class TrayHostWatch;

class TrayFallbackWindow : public QWidget {
  Q_OBJECT
public:
  explicit TrayFallbackWindow(QMenu* popup);
  void showMessage(const QString& title, const QString& text);
  void showStatus(const QString& status);
  QLabel* messageLabel() const { return message_; }
  QLabel* statusLabel() const { return status_; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void fitText();

  QMenu* popup_;
  QLabel* status_;
  QLabel* message_;
};

class TrayIconHost : public QObject {
  Q_OBJECT
public:
  // `available` tells whether the desktop has a notification area (asked every 2 s); empty watches
  // the desktop for one (TrayHostWatch).
  TrayIconHost(QMenu* popup, const QIcon& icon, std::function<bool()> available, QObject* parent = nullptr);
  ~TrayIconHost() override;

  // The tray shows at most 63 characters of title and 255 of text.
  void ShowBalloonHint(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int timeoutMs);

  // Shows the look's icon and the tooltip (also in the status window when there is no tray).
  void setLook(TrayLook look, const QString& toolTip);
  TrayLook look() const { return look_; }
  // The look's tooltip text; the tray shows it with the level line under it while the capture is open.
  QString toolTip() const { return toolTip_; }
  QString shownToolTip() const;
  // The level bar on the icon (step -1: none) and the tooltip's level line (empty: none).
  void setLevel(int step, const QString& levelLine);
  int levelStep() const { return levelStep_; }

  bool usingFallback() const { return fallback_ != nullptr && fallback_->isVisible(); }
  TrayFallbackWindow* fallbackWindow() const { return fallback_; }
  // The icon; none until a notification area has been seen.
  QSystemTrayIcon* trayIcon() const { return tray_; }

  // What the last balloon said, for the user's record and for tests.
  int balloonCount() const { return balloonCount_; }
  QString lastBalloonTitle() const { return lastTitle_; }
  QString lastBalloonText() const { return lastText_; }
  QSystemTrayIcon::MessageIcon lastBalloonIcon() const { return lastIcon_; }
  int lastBalloonTimeout() const { return lastTimeout_; }

signals:
  // The tray's primary activation (usually a left click); the right click keeps the menu.
  void primaryActivated();

private:
  bool trayPresent() const;
  void followTray();
  void makeTrayIcon();
  void showIcon();
  void showToolTip();

  QMenu* popup_;
  QIcon baseIcon_;
  TrayLook look_ = TrayLook::passing;
  QString toolTip_;
  int levelStep_ = -1;
  QString levelLine_;
  QSystemTrayIcon* tray_ = nullptr;
  TrayFallbackWindow* fallback_ = nullptr;
  QTimer* watch_ = nullptr;
  std::function<bool()> available_;
  TrayHostWatch* hostWatch_ = nullptr;
  bool statusNotifierIcon_ = false;  // the icon was made for a StatusNotifierItem host, not XEmbed
  int balloonCount_ = 0;
  QString lastTitle_, lastText_;
  QSystemTrayIcon::MessageIcon lastIcon_ = QSystemTrayIcon::NoIcon;
  int lastTimeout_ = 0;
};

}  // namespace tonvell
