#include "singleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

namespace tonvell {
namespace {

const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";

}  // namespace

QString displaySessionName(const std::function<QString(const char*)>& getenv) {
  QString name = getenv("WAYLAND_DISPLAY");
  if (name.isEmpty()) name = getenv("DISPLAY");
  if (name.isEmpty()) name = getenv("QT_QPA_PLATFORM");
  if (name.isEmpty()) name = QStringLiteral("default");
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  return name;
}

SingleInstance::SingleInstance(const QString& folder, const QString& session, QObject* parent)
    : QObject(parent),
      lockPath_(QDir(folder).filePath(QStringLiteral("tonvell-%1.lock").arg(session))),
      socketPath_(QDir(folder).filePath(QStringLiteral("tonvell-%1.socket").arg(session))) {}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();  // removes the socket file
}

bool SingleInstance::claim() {
  QDir().mkpath(QFileInfo(lockPath_).absolutePath());
  lock_ = std::make_unique<QLockFile>(lockPath_);
  // The lock is held for the whole run: it is stale only when its process is gone, never by age.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    lock_.reset();
    return false;
  }
  // Holding the lock, any socket left there belongs to a process that is gone.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
  server_->listen(socketPath_);  // without it the program still runs alone; later starts just end
  return true;
}

void SingleInstance::answer() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      if (!peer->canReadLine()) return;
      if (peer->readLine() == kShow) {
        peer->write(kShown);
        peer->flush();
        emit startedAgain();
      }
      peer->disconnectFromServer();
    });
  }
}

bool SingleInstance::tellFirst(int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kShow);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  }
  return socket.readLine() == kShown;
}

}  // namespace tonvell
