// Watches for a notification area to show the icon in, as it comes and goes: a StatusNotifierItem host
// (the StatusNotifierWatcher on the session bus with a host registered: KDE, XFCE's panel, waybar,
// GNOME's AppIndicator extension) and, on X11, an XEmbed tray (the owner of the selection
// _NET_SYSTEM_TRAY_S<screen>). A panel that starts after the program (an autostart entry run before
// it) is seen when it comes.
#pragma once

#include <QDBusConnection>
#include <QObject>

class QTimer;

namespace tonvell {

class TrayHostWatch : public QObject {
  Q_OBJECT
public:
  // `bus`: where the StatusNotifierWatcher lives (the session bus; a private one in tests). The first
  // look is made at once, so that a tray already there is known before the constructor returns.
  explicit TrayHostWatch(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  bool statusNotifierHost() const { return statusNotifierHost_; }
  bool xembedHost() const { return xembedHost_; }

signals:
  // Either host came or went.
  void changed();

private slots:
  void askWatcher();  // a slot: the watcher's D-Bus signals are connected by name

private:
  void setStatusNotifierHost(bool present);
  void lookAtXEmbed();

  QDBusConnection bus_;
  bool statusNotifierHost_ = false;
  bool xembedHost_ = false;
  QTimer* xembedLook_ = nullptr;
};

}  // namespace tonvell
