/*
 * Asks a sound server for its defaults, cards, sinks and sources, and copies the answers into
 * plain data. readServerSnapshot issues four asynchronous requests under the loop's lock, then
 * releases it and sleeps on a condition variable while the callbacks, running on the loop thread,
 * fill a request object on the caller's stack. Two locks are in play: the loop's lock orders the
 * libpulse calls, and the request's own mutex guards the result and the counters. The lookups by
 * name work on the finished copy and need neither.
 */
#include "pulseServerSnapshot.h"

#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

std::string pulsePropertyOf(const pulseProperties& properties, const char* key) {
  const auto it = properties.find(key);
  return it == properties.end() ? std::string() : it->second;
}

std::string pulseServerCard::description() const {
  std::string d = pulsePropertyOf(properties, PA_PROP_DEVICE_DESCRIPTION);
  return d.empty() ? name : d;
}

namespace {

const pulseServerDevice* findByName(const std::vector<pulseServerDevice>& devices, const std::string& name) {
  // An empty name stands for "none", as textOf makes of a null default name, so it must not match
  // a device whose own name is empty.
  if (name.empty()) return nullptr;
  // The pointer returned goes into the caller's vector and dies when that vector changes or its
  // snapshot is replaced.
  for (const pulseServerDevice& d : devices)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace

const pulseServerDevice* pulseServerSnapshot::findSource(const std::string& name) const {
  return findByName(sources, name);
}

const pulseServerDevice* pulseServerSnapshot::findSink(const std::string& name) const {
  return findByName(sinks, name);
}

namespace {

// Building a std::string from a null pointer is undefined, and libpulse may leave text fields
// null.
std::string textOf(const char* s) { return s ? std::string(s) : std::string(); }

pulseProperties propertiesOf(const pa_proplist* list) {
  pulseProperties out;
  if (!list) return out;
  void* state = nullptr;
  while (const char* key = pa_proplist_iterate(list, &state)) {
    // Binary properties have no text form; nothing here needs them.
    if (const char* value = pa_proplist_gets(list, key)) out[key] = value;
  }
  return out;
}

std::vector<pa_volume_t> volumesOf(const pa_cvolume& v) {
  std::vector<pa_volume_t> out;
  // Stops at the size of the values array even if the channel count claims more.
  for (uint8_t c = 0; c < v.channels && c < PA_CHANNELS_MAX; ++c) out.push_back(v.values[c]);
  return out;
}

// Sources and sinks carry their ports in records of two types with the same fields.
template <typename portInfo>
void copyPorts(pulseServerDevice& d, portInfo* const* ports, uint32_t count, const portInfo* active) {
  // Ends at a null array, at the count or at a null entry, whichever comes first.
  for (uint32_t p = 0; ports && p < count && ports[p]; ++p) {
    const portInfo& in = *ports[p];
    d.ports.push_back(
        {textOf(in.name), textOf(in.description), in.type, static_cast<uint32_t>(in.available), in.priority});
  }
  if (active) d.activePort = textOf(active->name);
}

template <typename deviceInfo>
pulseServerDevice deviceOf(const deviceInfo& in) {
  pulseServerDevice d;
  d.index = in.index;
  d.name = textOf(in.name);
  d.description = textOf(in.description);
  d.card = in.card;
  d.properties = propertiesOf(in.proplist);
  copyPorts(d, in.ports, in.n_ports, in.active_port);
  d.volumes = volumesOf(in.volume);
  d.baseVolume = in.base_volume;
  d.muted = in.mute != 0;
  return d;
}

// The answers of the four requests, filled on the main loop's thread and awaited on the caller's.
struct snapshotRequest {
  std::mutex lock;
  std::condition_variable answered;
  // Requests still unanswered; guarded by lock, like failed and result.
  int pending = 0;
  bool failed = false;
  pulseServerSnapshot result;

  // Called once per request. One failure is enough to wake the waiter: with four pending, a first
  // finish(false) leaves pending at 3 but failed set.
  void finish(bool ok) {
    std::lock_guard guard(lock);
    if (!ok) failed = true;
    --pending;
    answered.notify_all();
  }
};

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
  auto* r = static_cast<snapshotRequest*>(user);
  if (info) {
    // The guard's scope must close before finish, which takes the same non-recursive mutex.
    std::lock_guard guard(r->lock);
    r->result.defaultSinkName = textOf(info->default_sink_name);
    r->result.defaultSourceName = textOf(info->default_source_name);
  }
  r->finish(info != nullptr);
}

void onCardInfo(pa_context*, const pa_card_info* info, int eol, void* user) {
  auto* r = static_cast<snapshotRequest*>(user);
  // List callbacks run once per item with eol 0, then a last time with eol positive at the end or
  // negative on an error; only that last call counts the request as finished.
  if (eol != 0) return r->finish(eol > 0);
  if (!info) return;
  std::lock_guard guard(r->lock);
  r->result.cards.push_back({info->index, textOf(info->name), propertiesOf(info->proplist)});
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* r = static_cast<snapshotRequest*>(user);
  if (eol != 0) return r->finish(eol > 0);
  if (!info) return;
  std::lock_guard guard(r->lock);
  r->result.sinks.push_back(deviceOf(*info));
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* r = static_cast<snapshotRequest*>(user);
  if (eol != 0) return r->finish(eol > 0);
  if (!info) return;
  pulseServerDevice d = deviceOf(*info);
  d.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  d.monitorOfSink = info->monitor_of_sink;
  std::lock_guard guard(r->lock);
  r->result.sources.push_back(std::move(d));
}

// A request the server dropped (its connection failed) ends here rather than in its callback.
void onOperationState(pa_operation* o, void* user) {
  // Only cancellation is counted here: a completed request has already called finish from its info
  // callback, and counting it again would bring pending to 0 too early.
  if (pa_operation_get_state(o) == PA_OPERATION_CANCELLED) static_cast<snapshotRequest*>(user)->finish(false);
}

}  // namespace

bool readServerSnapshot(pa_threaded_mainloop* loop, pa_context* context, pulseServerSnapshot& snapshot,
                        uint32_t timeoutMs) {
  // Waiting on the loop thread would block the very thread that delivers the answers.
  if (!loop || !context || pa_threaded_mainloop_in_thread(loop)) return false;
  snapshotRequest request;
  pa_operation* ops[4] = {};

  pa_threaded_mainloop_lock(loop);
  if (pa_context_get_state(context) != PA_CONTEXT_READY) {
    pa_threaded_mainloop_unlock(loop);
    return false;
  }
  ops[0] = pa_context_get_server_info(context, onServerInfo, &request);
  ops[1] = pa_context_get_card_info_list(context, onCardInfo, &request);
  ops[2] = pa_context_get_sink_info_list(context, onSinkInfo, &request);
  ops[3] = pa_context_get_source_info_list(context, onSourceInfo, &request);
  bool issued = true;
  {
    // Counting after issuing is sound because the loop is still locked, so no callback can run
    // before pending is complete.
    std::lock_guard guard(request.lock);
    for (pa_operation* op : ops) {
      if (!op) {
        issued = false;
        continue;
      }
      ++request.pending;
      pa_operation_set_state_callback(op, onOperationState, &request);
    }
  }
  pa_threaded_mainloop_unlock(loop);

  bool ok = false;
  {
    std::unique_lock guard(request.lock);
    const bool done = request.answered.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                                [&] { return request.pending == 0 || request.failed; });
    // A request that could not be issued was never counted, so pending can reach 0 without it;
    // issued keeps that from passing as success.
    ok = done && issued && !request.failed;
  }

  // Whatever is still pending is cancelled under the loop's lock, so no callback can reach the
  // request once this function returns.
  pa_threaded_mainloop_lock(loop);
  for (pa_operation* op : ops) {
    if (!op) continue;
    // Detached first, so that the cancel below does not call back into onOperationState.
    pa_operation_set_state_callback(op, nullptr, nullptr);
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  pa_threaded_mainloop_unlock(loop);

  // No callback can run any more, so the result is moved without taking its mutex.
  if (ok) snapshot = std::move(request.result);
  return ok;
}
