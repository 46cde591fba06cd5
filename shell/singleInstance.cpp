#include "singleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

namespace tonvell {
namespace {

const QByteArray kShown = "shown\n";  // the answer to "show", as it always was
const QByteArray kDone = "done\n";
const QByteArray kUnknown = "unknown\n";

QByteArray lineOf(InstanceCommand command) {
  return QByteArray(instanceCommandWord(command).data(), qsizetype(instanceCommandWord(command).size())) + '\n';
}

QByteArray answerTo(InstanceCommand command) { return command == InstanceCommand::show ? kShown : kDone; }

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
      const QByteArray line = peer->readLine().trimmed();
      const std::optional<InstanceCommand> command = instanceCommandFromWord(line.toStdString());
      if (!command) {
        peer->write(kUnknown);
      } else if (*command == InstanceCommand::show) {
        peer->write(kShown);
        peer->flush();
        emit startedAgain();
      } else {
        emit commandReceived(*command);  // carried out before the answer: "done" means done
        peer->write(kDone);
      }
      peer->flush();
      peer->disconnectFromServer();
    });
  }
}

bool SingleInstance::tellFirst(InstanceCommand command, int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(lineOf(command));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  }
  return socket.readLine() == answerTo(command);
}

}  // namespace tonvell
