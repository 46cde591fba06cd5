// One Tonvell per user and display session. The first start takes a lock file in the user's runtime
// folder (QLockFile: a lock left by a process that died is taken over) and listens on a local socket
// beside it; a later start finds the lock taken, tells the first through the socket, and ends. The
// socket carries one line each way: the later start's command ("show", "toggle", ...) and the first's
// answer once it has carried the command out.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "instanceCommand.h"

class QLocalServer;

namespace tonvell {

// The display session's name from the environment: the Wayland display, else the X display, else
// the Qt platform chosen (offscreen, ...); only characters that are safe in a file name.
QString displaySessionName(const std::function<QString(const char*)>& getenv);

class SingleInstance : public QObject {
  Q_OBJECT
public:
  // `folder`: where the lock and the socket live (the runtime folder); `session`: the display session.
  SingleInstance(const QString& folder, const QString& session, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is the first: it holds the lock and listens for later starts.
  bool claim();
  // Tells the first process that the program was started again; true when it answered within
  // `timeoutMs`. Safe to call from a thread without an event loop.
  bool tellFirst(int timeoutMs = 3000) const { return tellFirst(InstanceCommand::show, timeoutMs); }
  // Hands `command` to the first process; true once it has carried it out within `timeoutMs`.
  bool tellFirst(InstanceCommand command, int timeoutMs) const;

  QString lockPath() const { return lockPath_; }
  QString socketPath() const { return socketPath_; }

signals:
  // Another start asked this (first) process to show itself.
  void startedAgain();
  // Another start handed over a command (not `show`): carry it out before returning, the caller
  // waits for the answer sent after it.
  void commandReceived(tonvell::InstanceCommand command);

private:
  void answer();

  QString lockPath_, socketPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace tonvell
