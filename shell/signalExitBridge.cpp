/*
 * Process-wide globals link the handler to one bridge object, so at most one may be installed at a
 * time. The handler finds the write end in g_writeFd, the notifier wakes on the other end, and
 * drain() empties it before running the callback.
 */
#include "signalExitBridge.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tonvell {
namespace {

std::atomic<int> g_writeFd{-1};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

void onSignal(int) {
  // write() may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  const int fd = g_writeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // a full pipe already holds a pending wake-up
  }
  errno = saved;
}

}  // namespace

SignalExitBridge::SignalExitBridge(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  // On failure notifier_ stays null, so installed() is false and the destructor restores nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0) return;
  g_writeFd.store(fds_[0]);
  notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalExitBridge::drain);
  struct sigaction action {};
  action.sa_handler = &tonvell::onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

SignalExitBridge::~SignalExitBridge() {
  if (notifier_ == nullptr) return;
  // Handlers go back before the descriptors close, so a later signal no longer reaches onSignal().
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_writeFd.store(-1);
  delete notifier_;
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void SignalExitBridge::drain() {
  char buf[64];
  // Signals that arrived together end in one callback; the non-blocking read ends the loop once
  // the socket is empty.
  while (::read(fds_[1], buf, sizeof buf) > 0) {
  }
  if (onSignal_) onSignal_();
}

}  // namespace tonvell
