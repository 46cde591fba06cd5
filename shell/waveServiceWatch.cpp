#include "waveServiceWatch.h"

#include <mutex>

namespace tonvell {
namespace {

// The service keeps a plain pointer as the handler's context and may call it on its thread at any
// moment, even while the hook is being cleared: the relay therefore lives as long as the process,
// and it calls the notice under its lock, so clearing waits for a call in progress.
struct Relay {
  std::mutex lock;
  std::function<void()> notice;
};

Relay& relay() {
  static Relay* const r = new Relay;  // never destroyed: a late call must still find it
  return *r;
}

void relayNotice(void* context) {
  auto* r = static_cast<Relay*>(context);
  std::lock_guard<std::mutex> g(r->lock);
  if (r->notice) r->notice();
}

}  // namespace

std::function<void(std::function<void()> notice)> waveServiceWatch(unaWaveService& service) {
  return [&service](std::function<void()> notice) {
    Relay& r = relay();
    const bool watching = static_cast<bool>(notice);
    {
      std::lock_guard<std::mutex> g(r.lock);
      r.notice = std::move(notice);
    }
    service.setChangeHandler(watching ? &relayNotice : nullptr, watching ? &r : nullptr);
  };
}

}  // namespace tonvell
