/*
 * Runs the wait on a single-shot QTimer, whose timeout calls the handler through timedOut().
 */
#include "recoveryTimer.h"

#include <QTimer>

namespace tonvell {

QtRecoveryTimer::QtRecoveryTimer() : timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  // The timer is the sender and is owned here, so this connection ends with it.
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { timedOut(); });
}

QtRecoveryTimer::~QtRecoveryTimer() { timer_->stop(); }

void QtRecoveryTimer::start(uint32_t ms) { timer_->start(static_cast<int>(ms)); }

void QtRecoveryTimer::stop() { timer_->stop(); }

bool QtRecoveryTimer::waiting() const { return timer_->isActive(); }

}  // namespace tonvell
