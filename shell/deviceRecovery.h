// Keeps one pipe component open for as long as it should be. When its device fails (the stream, the
// device or the sound server is gone) it closes what is left and opens it again: at once when the
// backend says the server or device is back, otherwise after a wait that starts at 0.5 s and doubles
// up to 10 s. Waiting is a single-shot timer, so nothing runs in between. The user's close stops the
// attempts and the user's open starts them again. Everything here runs on the user-interface thread;
// the device's own failure report reaches it by a queued call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "micFormPorts.h"
#include "recoveryTimer.h"

namespace tonvell {

// The reason in a backend's error text, in the words a user can take in: the engine's texts wrap the
// system's reason in the call that failed ("no device driver present (default snd_pcm_open:
// Connection refused)"), and the user needs only "Connection refused". A text without that shape is
// returned as it is.
std::string plainDeviceError(std::string_view text);

class DeviceRecovery {
public:
  using Backoff = RecoveryBackoff;
  static constexpr uint32_t firstDelayMs = Backoff{}.firstDelayMs;
  static constexpr uint32_t longestDelayMs = Backoff{}.longestDelayMs;
  // Milliseconds of a steady clock.
  using Clock = std::function<int64_t()>;

  enum class State {
    closed,   // not wanted (closed by the user)
    working,  // wanted and open
    failing,  // wanted, but the last open failed or the device was lost; attempts go on
  };
  // What happened, for the window's notifications.
  enum class Event {
    opened,      // an open asked for (by the user or the start) succeeded
    openFailed,  // an open asked for failed; attempts go on
    lost,        // a working device failed; attempts begin
    back,        // an attempt after a failure succeeded
    closed,      // closed on request
  };
  using Listener = std::function<void(Event event)>;

  // `name` is for the log ("capture", "playback").
  // `clock` empty: the steady clock.
  DeviceRecovery(std::string name, PipeComponentPort& component, RecoveryTimer& timer, Clock clock = {},
                 Backoff backoff = {});
  ~DeviceRecovery();
  DeviceRecovery(const DeviceRecovery&) = delete;
  DeviceRecovery& operator=(const DeviceRecovery&) = delete;

  void setListener(Listener listener) { listener_ = std::move(listener); }
  // Asked before every retry after a failure; false skips that attempt (it counts as failed): the
  // device to open is not there to be opened.
  void setBeforeRetry(std::function<bool()> check) { beforeRetry_ = std::move(check); }

  // The device should be open: opens it now (nothing to do while it works).
  void open();
  // The device should be closed: stops the attempts and closes it.
  void close();
  // The component reported that its open device failed.
  void deviceFailed();
  // The backend says the sound server or a device is back: a failing device tries again at once.
  void serviceChanged();

  State state() const { return state_; }
  bool wanted() const { return state_ != State::closed; }
  // The wait before the next attempt (valid while failing).
  uint32_t nextDelayMs() const { return delayMs_; }
  // Attempts made since the failure began.
  uint32_t attempts() const { return attempts_; }
  // Why the device is failing, as the backend says it (empty while it works).
  MMRESULT lastError() const { return lastError_; }
  const std::string& lastErrorText() const { return lastErrorText_; }

private:
  bool attempt();
  bool retryNow();
  void waitAndRetry();
  void onTimeout();
  void enterFailing(MMRESULT code, std::string text);
  void notify(Event event);

  std::string name_;
  PipeComponentPort& component_;
  RecoveryTimer& timer_;
  Clock clock_;
  const Backoff backoff_;
  Listener listener_;
  std::function<bool()> beforeRetry_;
  int64_t recoveredAt_ = -1;  // when a retry last succeeded; -1: not since the last open
  State state_ = State::closed;
  uint32_t delayMs_;
  uint32_t attempts_ = 0;
  MMRESULT lastError_ = 0;
  std::string lastErrorText_;
};

}  // namespace tonvell
