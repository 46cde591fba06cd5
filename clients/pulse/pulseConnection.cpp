#include "pulseConnection.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "unaThread.h"

namespace {
using steadyClock = std::chrono::steady_clock;

// A wall-clock deadline usecFromNow ahead, as the loop's time events want it.
timeval timevalIn(pa_usec_t usecFromNow) {
  timeval tv{};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, usecFromNow);
  return tv;
}

// A bounded wait's own time event: it only wakes the waiters.
void wakeWaiters(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// The loop thread carries every stream's sound and gets the treatment of the engine's time-critical
// workers (unaSetThreadPriority). Runs once, on the loop thread.
void raiseLoopThreadPriority(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void*) {
  api->time_free(e);
  unaSetThreadPriority(0, THREAD_PRIORITY_TIME_CRITICAL);
}

void operationStateChanged(pa_operation*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}
}  // namespace

pulseConnection& pulseConnection::shared() {
  // Never destroyed: streams and listeners of other process-wide objects may still use it while the
  // process ends, and the idle loop thread ends with the process.
  static pulseConnection* connection = new pulseConnection;
  return *connection;
}

pulseConnection::pulseConnection() = default;

pulseConnection::~pulseConnection() {
  if (!mainloop()) return;
  {
    pulseLoopLock lock(*this);
    wanted_ = false;
    if (reconnectTimer_) api()->time_free(reconnectTimer_);
    reconnectTimer_ = nullptr;
    dropContextLocked();
  }
  pa_threaded_mainloop_stop(mainloop());
  pa_threaded_mainloop_free(mainloop());
}

bool pulseConnection::startLoop() {
  if (mainloop()) return true;
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (!loop) return false;
  pa_threaded_mainloop_set_name(loop, "tonvell-pulse");
  // Before the thread runs, so the loop's first turn raises its priority.
  pa_mainloop_api* loopApi = pa_threaded_mainloop_get_api(loop);
  const timeval now = timevalIn(0);
  loopApi->time_new(loopApi, &now, &raiseLoopThreadPriority, nullptr);
  if (pa_threaded_mainloop_start(loop) < 0) {
    pa_threaded_mainloop_free(loop);
    return false;
  }
  loop_.store(loop, std::memory_order_release);
  return true;
}

bool pulseConnection::connect(uint32_t timeoutMs) {
  {
    std::lock_guard<std::mutex> start(startMutex_);
    if (!startLoop()) return false;
  }
  // Callers that connect at once share the one attempt: the first makes the context, all wait for it.
  pulseLoopLock lock(*this);
  wanted_ = true;
  const uint64_t failedBefore = failedAttempts_;
  if (!context_ && !reconnectTimer_) makeContextLocked();
  // A missing server answers at once with a refusal: no need to wait out the bound then.
  waitLocked([&] { return ready_.load() || failedAttempts_ != failedBefore; }, timeoutMs);
  return ready_.load();
}

void pulseConnection::disconnect() {
  if (!mainloop()) return;
  pulseLoopLock lock(*this);
  wanted_ = false;
  if (reconnectTimer_) api()->time_free(reconnectTimer_);
  reconnectTimer_ = nullptr;
  if (ready_.load()) notifyLocked(pulseChange{pulseChangeKind::serverLost});
  dropContextLocked();
  signalLocked();
}

pa_context* pulseConnection::contextLocked() const { return ready_.load() ? context_ : nullptr; }

void pulseConnection::makeContextLocked() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tonvell");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "tonvell");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "audio-input-microphone");
  serverKnown_ = serverIsPipewire_ = false;
  context_ = pa_context_new_with_proplist(api(), "Tonvell", props);
  pa_proplist_free(props);
  if (!context_) {
    scheduleReconnectLocked();
    return;
  }
  generation_.fetch_add(1, std::memory_order_acq_rel);
  pa_context_set_state_callback(context_, &pulseConnection::contextStateCallback, this);
  pa_context_set_subscribe_callback(context_, &pulseConnection::subscribeCallback, this);
  // Never start a server of our own: a desktop without one is served by the ALSA backend.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    dropContextLocked();
    lostSinceReady_ = true;
    ++failedAttempts_;
    scheduleReconnectLocked();
  }
}

void pulseConnection::dropContextLocked() {
  ready_.store(false, std::memory_order_release);
  serverKnown_ = serverIsPipewire_ = false;
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void pulseConnection::scheduleReconnectLocked() {
  if (!wanted_ || reconnectTimer_) return;
  const timeval tv = timevalIn(pa_usec_t(reconnectIntervalMs_.load()) * PA_USEC_PER_MSEC);
  reconnectTimer_ = api()->time_new(api(), &tv, &pulseConnection::reconnectTimerCallback, this);
}

void pulseConnection::reconnectTimerCallback(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                                             void* userdata) {
  auto* self = static_cast<pulseConnection*>(userdata);
  api->time_free(e);
  self->reconnectTimer_ = nullptr;
  // The failed context is released here rather than in its own state callback.
  self->dropContextLocked();
  if (self->wanted_) self->makeContextLocked();
}

void pulseConnection::contextStateCallback(pa_context* c, void* userdata) {
  auto* self = static_cast<pulseConnection*>(userdata);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
      self->ready_.store(true, std::memory_order_release);
      const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD |
                                               PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK);
      if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
      if (pa_operation* op = pa_context_get_server_info(c, &pulseConnection::serverInfoCallback, self))
        pa_operation_unref(op);
      else
        self->serverKnown_ = true;  // nothing more to learn: taken for PulseAudio itself
      // Back after a loss, or there at last after attempts that found none: either way, news.
      if (self->lostSinceReady_) self->notifyLocked(pulseChange{pulseChangeKind::serverBack});
      self->lostSinceReady_ = false;
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
      const bool wasReady = self->ready_.exchange(false, std::memory_order_acq_rel);
      self->lostSinceReady_ = true;
      ++self->failedAttempts_;
      if (wasReady) self->notifyLocked(pulseChange{pulseChangeKind::serverLost});
      // Try again a little later: a server being restarted needs a moment, and a missing one must not
      // cost more than a cheap attempt every interval.
      self->scheduleReconnectLocked();
      break;
    }
    default:
      break;
  }
  self->signalLocked();
}

void pulseConnection::serverInfoCallback(pa_context*, const pa_server_info* info, void* userdata) {
  auto* self = static_cast<pulseConnection*>(userdata);
  self->serverIsPipewire_ = info && info->server_name && std::strstr(info->server_name, "PipeWire") != nullptr;
  self->serverKnown_ = true;
  self->signalLocked();
}

void pulseConnection::subscribeCallback(pa_context*, pa_subscription_event_type_t t, uint32_t idx, void* userdata) {
  auto* self = static_cast<pulseConnection*>(userdata);
  self->notifyLocked(pulseChange{pulseChangeKind::device, t, idx});
}

void pulseConnection::notifyLocked(const pulseChange& change) {
  // Device events come while sound runs: the walk allocates nothing. Listeners added or removed by a
  // listener (on this thread) wait in pendingListeners_ or stay as empty entries until it ends.
  const bool outermost = !dispatching_;
  dispatching_ = true;
  for (size_t i = 0; i < listeners_.size(); ++i)
    if (listeners_[i].fn) listeners_[i].fn(change);
  if (!outermost) return;
  dispatching_ = false;
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](const listenerEntry& l) { return !l.fn; }),
                   listeners_.end());
  for (auto& l : pendingListeners_) listeners_.push_back(std::move(l));
  pendingListeners_.clear();
}

void pulseConnection::signalLocked() {
  if (mainloop()) pa_threaded_mainloop_signal(mainloop(), 0);
}

bool pulseConnection::waitLocked(const std::function<bool()>& done, uint32_t timeoutMs) {
  if (done()) return true;
  pa_threaded_mainloop* loop = mainloop();
  if (!loop || inLoopThread()) return false;  // the loop thread cannot wait for itself
  const auto deadline = steadyClock::now() + std::chrono::milliseconds(timeoutMs);
  const timeval tv = timevalIn(pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
  pa_time_event* timer = api()->time_new(api(), &tv, &wakeWaiters, loop);
  while (!done() && steadyClock::now() < deadline) {
    if (!timer) break;  // no bound available: do not wait unbounded
    pa_threaded_mainloop_wait(loop);
  }
  if (timer) api()->time_free(timer);
  return done();
}

bool pulseConnection::waitOperationLocked(pa_operation* op, uint32_t timeoutMs) {
  if (!op) return false;
  pa_operation_set_state_callback(op, &operationStateChanged, mainloop());
  const bool finished = waitLocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  const bool completed = finished && pa_operation_get_state(op) == PA_OPERATION_DONE;
  if (!finished) pa_operation_cancel(op);
  pa_operation_unref(op);
  return completed;
}

uint64_t pulseConnection::addListener(listener fn) {
  {
    std::lock_guard<std::mutex> start(startMutex_);
    startLoop();
  }
  pulseLoopLock lock(*this);
  const uint64_t id = nextListenerId_++;
  (dispatching_ ? pendingListeners_ : listeners_).push_back(listenerEntry{id, std::move(fn)});
  return id;
}

void pulseConnection::removeListener(uint64_t id) {
  if (!mainloop()) return;
  // Listeners run with the loop locked: once we hold the lock none of them is running.
  pulseLoopLock lock(*this);
  auto matches = [id](const listenerEntry& l) { return l.id == id; };
  pendingListeners_.erase(std::remove_if(pendingListeners_.begin(), pendingListeners_.end(), matches),
                          pendingListeners_.end());
  if (dispatching_) {
    // A listener removes one while the listeners are being called: leave an empty entry for now.
    for (auto& l : listeners_)
      if (l.id == id) l.fn = nullptr;
    return;
  }
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), matches), listeners_.end());
}

pulseLoopLock::pulseLoopLock(pulseConnection& connection) {
  pa_threaded_mainloop* loop = connection.mainloop();
  if (loop && !pa_threaded_mainloop_in_thread(loop)) {
    loop_ = loop;
    pa_threaded_mainloop_lock(loop_);
  }
}

pulseLoopLock::~pulseLoopLock() {
  if (loop_) pa_threaded_mainloop_unlock(loop_);
}
