// A StatusNotifierWatcher of the test's own on a private session bus: it stands for a panel's tray
// (XFCE's, waybar, KDE's) that comes and goes when the test says, and records the icons that ask it
// to be shown.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

namespace shelltest {

class FakeStatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
  // Takes the watcher's name and path on the bus at `address` (a connection of its own).
  explicit FakeStatusNotifierWatcher(const QString& address, bool withHost = true);
  ~FakeStatusNotifierWatcher() override;
  bool started() const { return started_; }

  bool hostRegistered() const { return host_; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }
  // The panel's tray part goes (false) or comes (true), with the watcher's signal.
  void setHost(bool present);

public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
  void RegisterStatusNotifierHost(const QString& service);

signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

private:
  QString connectionName_;
  QDBusConnection bus_;
  bool started_ = false;
  bool host_;
  QStringList items_;
};

}  // namespace shelltest
