/*
 * Answers on a session bus as the tray's registry. The constructor opens a connection, exports the
 * object and claims the service name; from then on, registered items are collected and announced,
 * and changes of the host are signalled. The destructor undoes these steps, giving up the name
 * first.
 */
#include "fakeStatusNotifierWatcher.h"

#include <QUuid>

namespace shelltest {

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const QString& address, bool withHost)
    : connectionName_(QStringLiteral("fake-watcher-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      bus_(QDBusConnection::connectToBus(address, connectionName_)),
      host_(withHost) {
  // The chain stops at the first failure and leaves started_ false. The name is claimed last, so a
  // client that sees it finds the object already exported.
  started_ = bus_.isConnected() &&
             bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                     QDBusConnection::ExportAllProperties) &&
             bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  bus_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  QDBusConnection::disconnectFromBus(connectionName_);
}

void FakeStatusNotifierWatcher::setHost(bool present) {
  // Stored before the signal goes out, so a client that reads the property in response gets the
  // new value.
  host_ = present;
  if (present)
    emit StatusNotifierHostRegistered();
  else
    emit StatusNotifierHostUnregistered();
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
  // An item names its bus name, or only its path (then the sender's name is the service).
  items_.append(service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
  emit StatusNotifierItemRegistered(items_.last());
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) { setHost(true); }

}  // namespace shelltest
