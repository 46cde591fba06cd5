// Turns SIGTERM and SIGINT into a call on the user-interface thread: the signal handler only writes a
// byte into a socket pair, and a socket notifier in the event loop runs the callback.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tonvell {

class SignalExitBridge : public QObject {
  Q_OBJECT
public:
  explicit SignalExitBridge(std::function<void()> onSignal, QObject* parent = nullptr);
  ~SignalExitBridge() override;  // restores the previous handlers

  bool installed() const { return notifier_ != nullptr; }

private:
  void drain();

  std::function<void()> onSignal_;
  int fds_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tonvell
