/*
 * Binds a proxy to each audio sink, source and device in the connection's graph and mirrors their
 * params into maps that other threads can read. An info event whose param flags changed starts an
 * enumeration followed by a sync; the results gather in a read and move to the maps under
 * copyMutex_ when the sync is done. Graph changes and settle() add bindings, while a lost server
 * or a new core generation drops them all. The setters send a pod, wait one round trip and take an
 * error on the proxy as a refusal. Proxies, hooks and watched_ belong to the loop lock.
 */
#include "pipewireParamWatch.h"

#include <spa/param/param.h>
#include <spa/utils/result.h>

#include <exception>

namespace {

void removeHook(spa_hook& hook) {
  // A null link means the hook was never added or is already removed. Clearing it afterwards makes
  // a second call harmless, which the destructor relies on after onDestroy.
  if (hook.link.next) spa_hook_remove(&hook);
  hook = spa_hook{};
}

// No exception leaves a callback of the loop thread.
template <typename F>
void guarded(F&& f) noexcept {
  // A throw drops the rest of that event's work; if it got out of this noexcept function the
  // process would end.
  try {
    f();
  } catch (...) {
  }
}

// Compares the sequence parts of two async results. A done of 7 covers a sync of 5 or 7, but not
// one of 8.
bool seqReached(int done, int asked) { return SPA_RESULT_ASYNC_SEQ(done) >= SPA_RESULT_ASYNC_SEQ(asked); }

}  // namespace

// One bound node or device and the reads of its params under way. Lives on the loop thread.
struct pipewireWatchedObject {
  // One enumeration of a param: its results so far, taken as the copy when the round trip after it
  // returns.
  struct read {
    // Param events must carry this number to count for the read; those of an enumeration it
    // replaced do not match and are dropped.
    int seq = 0;
    // The sync sent after the enumeration; the read is complete once a done reaches this number.
    int syncSeq = 0;
    bool pending = false;
    pipewireNodeParams props;
    std::vector<pipewireRoute> routes;
  };

  pipewireParamWatch& owner;
  const uint32_t id;
  const bool device;
  pw_proxy* proxy = nullptr;
  spa_hook objectHook{};
  spa_hook proxyHook{};
  // Set by the first info that tells params. Until then it is unknown which reads are needed, so
  // the object is not settled.
  bool infoSeen = false;
  std::map<uint32_t, uint32_t> flags;  // param id -> the flags last told
  std::map<uint32_t, read> reads;      // param id -> its latest enumeration
  int nextSeq = 1;
  int errors = 0;  // errors the daemon told of on this proxy (a refused change)

  pipewireWatchedObject(pipewireParamWatch& o, uint32_t i, bool d) : owner(o), id(i), device(d) {}
  pipewireWatchedObject(const pipewireWatchedObject&) = delete;
  pipewireWatchedObject& operator=(const pipewireWatchedObject&) = delete;
  // The hooks go first, so that destroying the proxy does not call onDestroy on an object that is
  // itself being destroyed.
  ~pipewireWatchedObject() {
    removeHook(objectHook);
    removeHook(proxyHook);
    if (proxy) pw_proxy_destroy(proxy);
  }

  bool settled() const {
    if (!proxy) return true;  // gone with its core: nothing more will come
    if (!infoSeen) return false;
    for (const auto& [paramId, r] : reads)
      if (r.pending) return false;
    return true;
  }

  // A node's volume, a device's routes.
  bool wanted(uint32_t paramId) const {
    return device ? paramId == SPA_PARAM_EnumRoute || paramId == SPA_PARAM_Route : paramId == SPA_PARAM_Props;
  }

  // The info told the params' flags: every wanted readable param whose flags changed is read again.
  void paramsTold(const spa_param_info* params, uint32_t count) {
    std::vector<uint32_t> again;
    for (uint32_t i = 0; i < count; ++i) {
      const spa_param_info& p = params[i];
      if (!wanted(p.id) || !(p.flags & SPA_PARAM_INFO_READ)) continue;
      const auto known = flags.find(p.id);
      // A param is read on first sight and whenever its flags differ from the last ones told. The
      // same flags told twice cause one read; a flipped serial bit causes another.
      if (known == flags.end() || known->second != p.flags) again.push_back(p.id);
      flags[p.id] = p.flags;
    }
    infoSeen = true;
    enumerate(again);
    // Signalled even when nothing had to be read, since infoSeen alone may be what settle() is
    // waiting for.
    owner.connection_.signalLocked();
  }

  // Starts a fresh read for each param, then sends one sync for the whole batch. The daemon
  // answers in order, so the done for that sync comes after the results.
  void enumerate(const std::vector<uint32_t>& paramIds) {
    if (paramIds.empty() || !proxy) return;
    std::vector<uint32_t> asked;
    for (uint32_t paramId : paramIds) {
      read r;
      r.seq = nextSeq++;
      r.pending = true;
      const int res =
          device ? pw_device_enum_params(reinterpret_cast<pw_device*>(proxy), r.seq, paramId, 0, UINT32_MAX, nullptr)
                 : pw_node_enum_params(reinterpret_cast<pw_node*>(proxy), r.seq, paramId, 0, UINT32_MAX, nullptr);
      // A request that could not be sent leaves the param's previous read entry as it was.
      if (res < 0) continue;
      // The events of the enumeration carry the request's sequence number as the call returns it.
      if (SPA_RESULT_IS_ASYNC(res)) r.seq = res;
      // Replaces any unfinished read of the same param, along with its partial results; only the
      // latest enumeration can be published.
      reads[paramId] = std::move(r);
      asked.push_back(paramId);
    }
    const int syncSeq = pw_proxy_sync(proxy, 0);
    for (uint32_t paramId : asked) {
      if (syncSeq < 0)
        reads[paramId].pending = false;  // no answer will come: the old copy stays
      else
        reads[paramId].syncSeq = syncSeq;
    }
  }

  void param(int seq, uint32_t paramId, const spa_pod* pod) {
    const auto found = reads.find(paramId);
    // Drops results of a replaced enumeration and those arriving after the read was closed.
    if (found == reads.end() || found->second.seq != seq || !found->second.pending) return;
    read& r = found->second;
    if (paramId == SPA_PARAM_Props) {
      pipewireParseProps(pod, r.props);
    } else {
      // Each pod holds one route, so the list grows by one per event; a pod that does not parse is
      // left out.
      pipewireRoute route;
      if (pipewireParseRoute(pod, route)) r.routes.push_back(std::move(route));
    }
  }

  // Publishes each read whose sync has returned. With reads waiting on syncs 8 and 11, a done of 8
  // publishes the first and leaves the second pending.
  void done(int seq) {
    bool published = false;
    for (auto& [paramId, r] : reads) {
      if (!r.pending || !seqReached(seq, r.syncSeq)) continue;
      r.pending = false;
      publish(paramId, r);
      published = true;
    }
    if (published) owner.connection_.signalLocked();
  }

  void publish(uint32_t paramId, read& r) {
    // Results gather without this mutex and are moved in under it, so readers on other threads see
    // either the old copy or the complete new one.
    std::lock_guard<std::mutex> guard(owner.copyMutex_);
    if (!device) {
      owner.nodes_[id] = std::move(r.props);
      return;
    }
    // The entry is created by whichever of the two lists arrives first, so known can be true while
    // the other list is still empty.
    pipewireDeviceParams& d = owner.devices_[id];
    d.known = true;
    (paramId == SPA_PARAM_EnumRoute ? d.routes : d.active) = std::move(r.routes);
  }

  // ---- events ----
  static void onNodeInfo(void* data, const pw_node_info* info) {
    guarded([&] {
      // Infos also come for changes of state or properties; without the params bit there are no
      // new flags to compare.
      if (info && (info->change_mask & PW_NODE_CHANGE_MASK_PARAMS))
        static_cast<pipewireWatchedObject*>(data)->paramsTold(info->params, info->n_params);
    });
  }
  static void onDeviceInfo(void* data, const pw_device_info* info) {
    guarded([&] {
      if (info && (info->change_mask & PW_DEVICE_CHANGE_MASK_PARAMS))
        static_cast<pipewireWatchedObject*>(data)->paramsTold(info->params, info->n_params);
    });
  }
  static void onParam(void* data, int seq, uint32_t paramId, uint32_t, uint32_t, const spa_pod* pod) {
    guarded([&] { static_cast<pipewireWatchedObject*>(data)->param(seq, paramId, pod); });
  }
  static void onDone(void* data, int seq) {
    guarded([&] { static_cast<pipewireWatchedObject*>(data)->done(seq); });
  }
  static void onError(void* data, int, int, const char*) {
    auto* self = static_cast<pipewireWatchedObject*>(data);
    // setParam() compares this count before and after its round trip to learn whether the daemon
    // refused.
    ++self->errors;
    self->owner.connection_.signalLocked();
  }
  // The core went and took the proxy with it.
  static void onDestroy(void* data) {
    // The hooks must leave the proxy's listener lists before it is freed. The null proxy keeps the
    // destructor from destroying it again, and makes settled() true so that no waiter hangs on
    // this object.
    auto* self = static_cast<pipewireWatchedObject*>(data);
    removeHook(self->objectHook);
    removeHook(self->proxyHook);
    self->proxy = nullptr;
    self->owner.connection_.signalLocked();
  }

  // On failure the proxy stays null and no listener is added, so the caller can simply discard the
  // object.
  bool bind(pw_registry* registry) {
    proxy = static_cast<pw_proxy*>(pw_registry_bind(registry, id,
                                                    device ? PW_TYPE_INTERFACE_Device : PW_TYPE_INTERFACE_Node,
                                                    device ? PW_VERSION_DEVICE : PW_VERSION_NODE, 0));
    if (!proxy) return false;
    // The event tables are static because a hook keeps a pointer to its table, not a copy.
    static const pw_proxy_events proxyEvents = [] {
      pw_proxy_events e{};
      e.version = PW_VERSION_PROXY_EVENTS;
      e.destroy = &onDestroy;
      e.done = &onDone;
      e.error = &onError;
      return e;
    }();
    pw_proxy_add_listener(proxy, &proxyHook, &proxyEvents, this);
    if (device) {
      static const pw_device_events events = {
          .version = PW_VERSION_DEVICE_EVENTS, .info = &onDeviceInfo, .param = &onParam};
      pw_device_add_listener(reinterpret_cast<pw_device*>(proxy), &objectHook, &events, this);
    } else {
      static const pw_node_events events = {.version = PW_VERSION_NODE_EVENTS, .info = &onNodeInfo, .param = &onParam};
      pw_node_add_listener(reinterpret_cast<pw_node*>(proxy), &objectHook, &events, this);
    }
    return true;
  }
};

pipewireParamWatch::pipewireParamWatch(pipewireConnection& connection) : connection_(connection) {
  listenerId_ = connection_.addListener([this](const pipewireChange& change) { changedLocked(change); });
}

pipewireParamWatch::~pipewireParamWatch() {
  // The listener goes first, so no later graph change can bind anew. The proxies are then
  // destroyed explicitly under the loop lock, since member destruction would happen after the lock
  // is released.
  connection_.removeListener(listenerId_);
  pipewireLoopLock lock(connection_);
  watched_.clear();
}

void pipewireParamWatch::changedLocked(const pipewireChange& change) {
  guarded([&] {
    switch (change.kind) {
      case pipewireChangeKind::serverLost:
        dropAllLocked();
        break;
      case pipewireChangeKind::serverBack:
        bindGraphLocked();
        break;
      case pipewireChangeKind::node:
      case pipewireChangeKind::device:
        if (change.removed) {
          // Registry ids are reused, so the binding and the copies go at once; otherwise a new
          // object with this id would look already watched and show old values.
          watched_.erase(change.id);
          std::lock_guard<std::mutex> guard(copyMutex_);
          nodes_.erase(change.id);
          devices_.erase(change.id);
        } else {
          // Scans the whole graph instead of binding just this id, which also picks up objects
          // whose earlier bind failed.
          bindGraphLocked();
        }
        break;
      default:
        break;
    }
  });
}

// The copies go with the proxies, so readers get default values rather than the volumes of objects
// that are gone.
void pipewireParamWatch::dropAllLocked() {
  watched_.clear();
  std::lock_guard<std::mutex> guard(copyMutex_);
  nodes_.clear();
  devices_.clear();
}

void pipewireParamWatch::bindGraphLocked() {
  if (!connection_.registry()) return;
  // Objects bound under generation 3 are all dropped once the core reports 4, and the loops below
  // bind the graph afresh.
  if (generation_ != connection_.coreGeneration()) {
    dropAllLocked();  // ids of an older core may name other objects now
    generation_ = connection_.coreGeneration();
  }
  const pipewireGraphSnapshot& graph = connection_.graphLocked();
  // Streams match neither test and stay unbound. The count check keeps an object from getting a
  // second proxy.
  for (const pipewireNode& n : graph.nodes)
    if ((n.isSink() || n.isSource()) && !watched_.count(n.id)) bindLocked(n.id, false);
  for (const pipewireDevice& d : graph.devices)
    if (!watched_.count(d.id)) bindLocked(d.id, true);
}

void pipewireParamWatch::bindLocked(uint32_t id, bool device) {
  auto object = std::make_unique<pipewireWatchedObject>(*this, id, device);
  // A failed bind is not stored, so the next graph change or settle() tries it again.
  if (object->bind(connection_.registry())) watched_[id] = std::move(object);
}

bool pipewireParamWatch::settledLocked() const {
  for (const auto& [id, object] : watched_)
    if (!object->settled()) return false;
  return true;
}

bool pipewireParamWatch::settle(uint32_t timeoutMs) {
  // The loop thread cannot wait here: the answers it would wait for are delivered by that same
  // thread.
  if (connection_.inLoopThread() || !connection_.connected()) return false;
  pipewireLoopLock lock(connection_);
  // Has to precede the sync, so that the first infos of newly bound objects arrive within that
  // round trip.
  bindGraphLocked();
  // The round trip brings every info the daemon sent before it, so the reads they ask for are under
  // way when the wait begins.
  if (!connection_.syncLocked(timeoutMs)) return false;
  return connection_.waitLocked([this] { return settledLocked(); }, timeoutMs);
}

pipewireNodeParams pipewireParamWatch::nodeParams(uint32_t nodeId) const {
  // The result is copied out before the mutex is released. The loop lock is not needed, so a read
  // does not wait for a setter's round trip.
  std::lock_guard<std::mutex> guard(copyMutex_);
  const auto found = nodes_.find(nodeId);
  return found == nodes_.end() ? pipewireNodeParams{} : found->second;
}

pipewireDeviceParams pipewireParamWatch::deviceParams(uint32_t deviceId) const {
  std::lock_guard<std::mutex> guard(copyMutex_);
  const auto found = devices_.find(deviceId);
  return found == devices_.end() ? pipewireDeviceParams{} : found->second;
}

bool pipewireParamWatch::setParam(uint32_t id, bool device, uint32_t paramId, const spa_pod* pod, uint32_t timeoutMs) {
  if (!pod) return false;
  const auto found = watched_.find(id);
  // The id must be watched as the expected kind, with a live proxy of the current core; an id from
  // an older core may now name another object.
  if (found == watched_.end() || !found->second->proxy || found->second->device != device ||
      generation_ != connection_.coreGeneration())
    return false;
  pipewireWatchedObject& object = *found->second;
  // An error told on this proxy during the wait counts as a refusal: 2 before and 3 after gives
  // false.
  const int errorsBefore = object.errors;
  const int res = device ? pw_device_set_param(reinterpret_cast<pw_device*>(object.proxy), paramId, 0, pod)
                         : pw_node_set_param(reinterpret_cast<pw_node*>(object.proxy), paramId, 0, pod);
  if (res < 0 || !connection_.syncLocked(timeoutMs)) return false;
  // The loop ran while we waited: the object may have gone meanwhile.
  const auto still = watched_.find(id);
  // The reference may dangle by now, so errors is read only after the map is seen to hold this
  // same object under the id.
  return still != watched_.end() && still->second.get() == &object && object.errors == errorsBefore;
}

bool pipewireParamWatch::setNodeVolumes(uint32_t nodeId, const std::vector<float>& volumes, uint32_t timeoutMs) {
  if (connection_.inLoopThread() || volumes.empty()) return false;
  // The pod is built in this stack buffer, which therefore has to live until setParam() returns;
  // the other setters do the same.
  uint8_t buffer[1024];
  pipewireLoopLock lock(connection_);
  return setParam(nodeId, false, SPA_PARAM_Props, pipewireVolumePod(buffer, sizeof buffer, volumes), timeoutMs);
}

bool pipewireParamWatch::setNodeMute(uint32_t nodeId, bool muted, uint32_t timeoutMs) {
  if (connection_.inLoopThread()) return false;
  uint8_t buffer[256];
  pipewireLoopLock lock(connection_);
  return setParam(nodeId, false, SPA_PARAM_Props, pipewireMutePod(buffer, sizeof buffer, muted), timeoutMs);
}

bool pipewireParamWatch::setRouteVolumes(uint32_t deviceId, int32_t index, int32_t profileDevice,
                                         const std::vector<float>& volumes, uint32_t timeoutMs) {
  // Negative numbers name no route or profile device, and an empty volume list would change
  // nothing, so these are refused before the loop is locked.
  if (connection_.inLoopThread() || index < 0 || profileDevice < 0 || volumes.empty()) return false;
  uint8_t buffer[1024];
  pipewireLoopLock lock(connection_);
  return setParam(deviceId, true, SPA_PARAM_Route,
                  pipewireRoutePropsPod(buffer, sizeof buffer, index, profileDevice, &volumes, nullptr), timeoutMs);
}

bool pipewireParamWatch::setRouteMute(uint32_t deviceId, int32_t index, int32_t profileDevice, bool muted,
                                      uint32_t timeoutMs) {
  if (connection_.inLoopThread() || index < 0 || profileDevice < 0) return false;
  uint8_t buffer[512];
  pipewireLoopLock lock(connection_);
  // Goes through the same builder as setRouteVolumes(), with null for the volumes and the mute
  // given by address.
  return setParam(deviceId, true, SPA_PARAM_Route,
                  pipewireRoutePropsPod(buffer, sizeof buffer, index, profileDevice, nullptr, &muted), timeoutMs);
}

// Sends the same Route param as the two setters above, but the pod is built from the route and
// profile device alone, with no volume or mute passed.
bool pipewireParamWatch::setRoute(uint32_t deviceId, int32_t index, int32_t profileDevice, uint32_t timeoutMs) {
  if (connection_.inLoopThread() || index < 0 || profileDevice < 0) return false;
  uint8_t buffer[256];
  pipewireLoopLock lock(connection_);
  return setParam(deviceId, true, SPA_PARAM_Route, pipewireRouteChoicePod(buffer, sizeof buffer, index, profileDevice),
                  timeoutMs);
}
