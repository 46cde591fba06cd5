// A callback slot that one thread may set while another calls it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The setter swaps in a new handler under a short lock; the caller takes a reference-counted copy
// under the same lock and calls it with no lock held, so a handler may even replace itself. Taking
// the copy allocates nothing.
template <class... Args>
class unaDeviceCallback {
public:
  using handler = std::function<void(Args...)>;

  void set(handler h) {
    auto next = h ? std::make_shared<const handler>(std::move(h)) : nullptr;
    std::lock_guard<std::mutex> g(lock_);
    current_.swap(next);
  }

  bool assigned() const {
    std::lock_guard<std::mutex> g(lock_);
    return current_ != nullptr;
  }

  // The current handler (none when unset); call it with no lock held.
  std::shared_ptr<const handler> get() const {
    std::lock_guard<std::mutex> g(lock_);
    return current_;
  }

  // Calls the handler when one is set; false when none is.
  template <class... CallArgs>
  bool call(CallArgs&&... args) const {
    std::shared_ptr<const handler> h;
    {
      std::lock_guard<std::mutex> g(lock_);
      h = current_;
    }
    if (!h) return false;
    (*h)(std::forward<CallArgs>(args)...);
    return true;
  }

private:
  mutable std::mutex lock_;
  std::shared_ptr<const handler> current_;
};
