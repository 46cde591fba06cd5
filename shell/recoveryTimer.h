// The one-shot wait between two attempts to reopen a device. The program waits on a single-shot
// QTimer (no thread, no CPU while waiting); tests drive a simulated one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace tonvell {

// The waits between attempts to reopen a device while nothing answers: the first, doubled up to the
// longest. A device lost again within settleMs after it came back counts as the same failure: the
// waits go on growing instead of starting again at the first.
struct RecoveryBackoff {
  uint32_t firstDelayMs = 500;
  uint32_t longestDelayMs = 10000;
  int64_t settleMs = 10000;
};

class RecoveryTimer {
public:
  virtual ~RecoveryTimer() = default;
  // Starts the wait; a wait already running is replaced.
  virtual void start(uint32_t ms) = 0;
  virtual void stop() = 0;
  virtual bool waiting() const = 0;
  // Called on the user-interface thread when a wait ends.
  void setOnTimeout(std::function<void()> handler) { onTimeout_ = std::move(handler); }

protected:
  void timedOut() {
    if (onTimeout_) onTimeout_();
  }

private:
  std::function<void()> onTimeout_;
};

class QtRecoveryTimer final : public RecoveryTimer {
public:
  QtRecoveryTimer();
  ~QtRecoveryTimer() override;
  void start(uint32_t ms) override;
  void stop() override;
  bool waiting() const override;

private:
  std::unique_ptr<QTimer> timer_;
};

}  // namespace tonvell
