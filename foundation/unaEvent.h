// An event object: manual-reset (stays signalled until cleared) or auto-reset (a successful wait
// clears it), with millisecond waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "unaObject.h"

class unaEvent : public unaObject {
public:
  // name is kept for diagnostics only; events are private to the process.
  explicit unaEvent(bool manualReset = false, bool initialState = false, const wchar_t* name = nullptr);
  ~unaEvent() override;

  unaEvent(const unaEvent&) = delete;
  unaEvent& operator=(const unaEvent&) = delete;

  // true signals the event (waking waiters), false clears it. Returns true.
  bool setState(bool state = true);

  // True exactly when the event is signalled within timeout ms (INFINITE waits without limit).
  // An auto-reset event is cleared by the wait that sees it signalled; only one waiter gets it.
  bool waitFor(uint32_t timeout);

  bool manualReset() const { return manualReset_; }
  const std::wstring& name() const { return name_; }

private:
  const bool manualReset_;
  bool signalled_;
  std::wstring name_;
  std::mutex mutex_;
  std::condition_variable changed_;
};
