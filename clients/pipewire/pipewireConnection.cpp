#include "pipewireConnection.h"

#include <pipewire/extensions/metadata.h>
#include <spa/utils/result.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include "unaThread.h"

namespace {

constexpr const char* kLoopName = "tonvell-pw";
// The context's data thread, where the streams' real-time work runs; pthread names hold 15 characters.
constexpr const char* kDataThreadName = "tonvell-pw-data";

// A hook that was never added has a null link: removing it would write through null.
void removeHook(spa_hook& hook) {
  if (hook.link.next) spa_hook_remove(&hook);
  hook = spa_hook{};
}

pipewireProperties propertiesOf(const spa_dict* dict) {
  pipewireProperties props;
  if (!dict) return props;
  const spa_dict_item* item;
  spa_dict_for_each(item, dict) {
    if (item->key && item->value) props[item->key] = item->value;
  }
  return props;
}

uint32_t idProperty(const pipewireProperties& props, const char* key) {
  const std::string text = pipewirePropertyOf(props, key);
  uint32_t value = kPipewireNoId;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : kPipewireNoId;
}

uint64_t serialProperty(const pipewireProperties& props) {
  const std::string text = pipewirePropertyOf(props, PW_KEY_OBJECT_SERIAL);
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

uint32_t numberOrZero(const char* text) {
  if (!text) return 0;
  uint32_t value = 0;
  const std::string_view view(text);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  return error == std::errc() && end == view.data() + view.size() ? value : 0;
}

std::string firstOf(const pipewireProperties& props, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    std::string value = pipewirePropertyOf(props, key);
    if (!value.empty()) return value;
  }
  return {};
}

void fillNode(pipewireNode& node, pipewireProperties props) {
  node.serial = serialProperty(props);
  node.name = pipewirePropertyOf(props, PW_KEY_NODE_NAME);
  node.description = firstOf(props, {PW_KEY_NODE_DESCRIPTION, PW_KEY_NODE_NICK, PW_KEY_NODE_NAME});
  node.mediaClass = pipewirePropertyOf(props, PW_KEY_MEDIA_CLASS);
  node.deviceId = idProperty(props, PW_KEY_DEVICE_ID);
  node.props = std::move(props);
}

void fillDevice(pipewireDevice& device, pipewireProperties props) {
  device.serial = serialProperty(props);
  device.name = pipewirePropertyOf(props, PW_KEY_DEVICE_NAME);
  device.description = firstOf(props, {PW_KEY_DEVICE_DESCRIPTION, PW_KEY_DEVICE_NICK, PW_KEY_DEVICE_NAME});
  device.props = std::move(props);
}

bool isAudioNodeClass(const char* mediaClass) { return mediaClass && std::strstr(mediaClass, "Audio") != nullptr; }

// A client of PipeWire's pulse server: the daemon names the process behind each connection
// (pipewire.sec.pid, from the socket's credentials); its name is in /proc. (The client's own
// properties would say "pipewire-pulse.conf" too, but only once bound, and every client would have to
// be bound for it.)
bool isPulseServerClient(const spa_dict* props) {
  const char* pid = spa_dict_lookup(props, PW_KEY_SEC_PID);
  if (!pid || !*pid || std::strspn(pid, "0123456789") != std::strlen(pid)) return false;
  std::ifstream comm(std::string("/proc/") + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name == "pipewire-pulse";
}

// Every callback from libpipewire runs through this: nothing may throw into the loop (an allocation
// that fails while the graph is copied loses that change, not the process).
template <typename body>
void guarded(body&& run) noexcept {
  try {
    run();
  } catch (...) {
  }
}

// A wall-clock-free deadline for the loop's timed wait, timeoutMs from now.
timespec loopDeadline(pw_thread_loop* loop, uint32_t timeoutMs) {
  timespec abstime{};
  pw_thread_loop_get_time(loop, &abstime, int64_t(timeoutMs) * SPA_NSEC_PER_MSEC);
  return abstime;
}

}  // namespace

// ---- the objects of one core ----

// A proxy bound to one global (an audio node or device, or a metadata object), destroyed with it.
struct pipewireBoundObject {
  enum class kind { node, device, defaultMetadata, settingsMetadata };
  pipewireConnectionState* state = nullptr;
  uint32_t id = kPipewireNoId;
  kind what = kind::node;
  pw_proxy* proxy = nullptr;
  spa_hook objectHook{};

  pipewireBoundObject() = default;
  pipewireBoundObject(const pipewireBoundObject&) = delete;
  pipewireBoundObject& operator=(const pipewireBoundObject&) = delete;
  ~pipewireBoundObject() {
    removeHook(objectHook);
    if (proxy) pw_proxy_destroy(proxy);
  }
};

struct pipewireConnectionState {
  pipewireConnection& owner;
  pw_core* core = nullptr;
  spa_hook coreHook{};
  pw_registry* registry = nullptr;
  spa_hook registryHook{};
  std::map<uint32_t, std::unique_ptr<pipewireBoundObject>> bound;
  int firstSync = 0;   // the registry's globals are all announced when its done arrives
  int secondSync = 0;  // the bound objects' first info and properties have arrived then
  int lastDone = 0;    // the last core done seen (for syncLocked; the daemon's sequence numbers start above 0)
  bool broken = false;

  explicit pipewireConnectionState(pipewireConnection& o) : owner(o) {}
  pipewireConnectionState(const pipewireConnectionState&) = delete;
  pipewireConnectionState& operator=(const pipewireConnectionState&) = delete;
  ~pipewireConnectionState() {
    bound.clear();
    removeHook(registryHook);
    if (registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    removeHook(coreHook);
    if (core) pw_core_disconnect(core);
  }

  bool reading() const { return !owner.ready_.load(std::memory_order_relaxed); }

  // ---- the graph copy ----
  // While the graph of a new core is being read, the copy callers see stays empty (a lost daemon's
  // copy is emptied with the loss); the new one replaces it whole once read.
  pipewireGraphSnapshot staging;

  template <typename change>
  void editGraph(change&& edit) {
    if (reading()) {
      edit(staging);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(owner.graphMutex_);
      edit(owner.graph_);
    }
    owner.graphChangedLocked();
  }
  void publishGraph() {
    {
      std::lock_guard<std::mutex> guard(owner.graphMutex_);
      owner.graph_ = std::move(staging);
    }
    staging = pipewireGraphSnapshot{};
    owner.graphChangedLocked();
  }
  void tell(const pipewireChange& change) {
    if (!reading()) owner.notifyLocked(change);
  }

  // ---- registry ----
  static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    guarded([&] { static_cast<pipewireConnectionState*>(data)->global(id, type, props); });
  }
  static void onGlobalRemove(void* data, uint32_t id) {
    guarded([&] { static_cast<pipewireConnectionState*>(data)->globalRemoved(id); });
  }

  void global(uint32_t id, const char* type, const spa_dict* props) {
    if (!type || !props) return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
      if (isAudioNodeClass(spa_dict_lookup(props, PW_KEY_MEDIA_CLASS))) addNode(id, props);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
      const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
      if (mediaClass && std::strcmp(mediaClass, "Audio/Device") == 0) addDevice(id, props);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
      if (isPulseServerClient(props)) editGraph([id](pipewireGraphSnapshot& g) { g.pulseServerClients.push_back(id); });
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
      const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
      if (name && std::strcmp(name, "default") == 0) bindMetadata(id, pipewireBoundObject::kind::defaultMetadata);
      if (name && std::strcmp(name, "settings") == 0) bindMetadata(id, pipewireBoundObject::kind::settingsMetadata);
    }
  }

  pipewireBoundObject* bind(uint32_t id, const char* type, uint32_t version, pipewireBoundObject::kind what) {
    auto object = std::make_unique<pipewireBoundObject>();
    object->state = this;
    object->id = id;
    object->what = what;
    object->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry, id, type, version, 0));
    if (!object->proxy) return nullptr;
    pipewireBoundObject* raw = object.get();
    bound[id] = std::move(object);
    return raw;
  }

  void addNode(uint32_t id, const spa_dict* props) {
    pipewireNode node;
    node.id = id;
    fillNode(node, propertiesOf(props));
    editGraph([&](pipewireGraphSnapshot& g) {
      std::erase_if(g.nodes, [id](const pipewireNode& n) { return n.id == id; });
      g.nodes.push_back(std::move(node));
    });
    if (pipewireBoundObject* object =
            bind(id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, pipewireBoundObject::kind::node)) {
      static const pw_node_events events = {.version = PW_VERSION_NODE_EVENTS, .info = &onNodeInfo, .param = nullptr};
      pw_node_add_listener(reinterpret_cast<pw_node*>(object->proxy), &object->objectHook, &events, object);
    }
    tell(pipewireChange{pipewireChangeKind::node, id, false});
  }

  void addDevice(uint32_t id, const spa_dict* props) {
    pipewireDevice device;
    device.id = id;
    fillDevice(device, propertiesOf(props));
    editGraph([&](pipewireGraphSnapshot& g) {
      std::erase_if(g.devices, [id](const pipewireDevice& d) { return d.id == id; });
      g.devices.push_back(std::move(device));
    });
    if (pipewireBoundObject* object =
            bind(id, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE, pipewireBoundObject::kind::device)) {
      static const pw_device_events events = {
          .version = PW_VERSION_DEVICE_EVENTS, .info = &onDeviceInfo, .param = nullptr};
      pw_device_add_listener(reinterpret_cast<pw_device*>(object->proxy), &object->objectHook, &events, object);
    }
    tell(pipewireChange{pipewireChangeKind::device, id, false});
  }

  void bindMetadata(uint32_t id, pipewireBoundObject::kind what) {
    pipewireBoundObject* object = bind(id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, what);
    if (!object) return;
    static const pw_metadata_events events = {.version = PW_VERSION_METADATA_EVENTS, .property = &onProperty};
    pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(object->proxy), &object->objectHook, &events, object);
    editGraph([&](pipewireGraphSnapshot& g) {
      (what == pipewireBoundObject::kind::defaultMetadata ? g.hasDefaultMetadata : g.hasSettingsMetadata) = true;
    });
  }

  // What the graph copy holds under a global id, bound or not (a bind that failed leaves it unbound).
  std::optional<pipewireBoundObject::kind> kindOf(uint32_t id) {
    if (auto found = bound.find(id); found != bound.end()) return found->second->what;
    const pipewireGraphSnapshot& g = reading() ? staging : owner.graph_;
    if (g.findNodeById(id)) return pipewireBoundObject::kind::node;
    if (g.findDevice(id)) return pipewireBoundObject::kind::device;
    return std::nullopt;
  }

  void globalRemoved(uint32_t id) {
    forgetPulseServerClient(id);
    const std::optional<pipewireBoundObject::kind> what = kindOf(id);
    if (!what) return;
    bound.erase(id);
    switch (*what) {
      case pipewireBoundObject::kind::node:
        editGraph([id](pipewireGraphSnapshot& g) { std::erase_if(g.nodes, [id](auto& n) { return n.id == id; }); });
        tell(pipewireChange{pipewireChangeKind::node, id, true});
        break;
      case pipewireBoundObject::kind::device:
        editGraph([id](pipewireGraphSnapshot& g) { std::erase_if(g.devices, [id](auto& d) { return d.id == id; }); });
        tell(pipewireChange{pipewireChangeKind::device, id, true});
        break;
      case pipewireBoundObject::kind::defaultMetadata:
        editGraph([](pipewireGraphSnapshot& g) { clearDefaults(g); });
        tell(pipewireChange{pipewireChangeKind::defaults});
        break;
      case pipewireBoundObject::kind::settingsMetadata:
        editGraph([](pipewireGraphSnapshot& g) { clearSettings(g); });
        tell(pipewireChange{pipewireChangeKind::settings});
        break;
    }
  }

  void forgetPulseServerClient(uint32_t id) {
    const pipewireGraphSnapshot& g = reading() ? staging : owner.graph_;
    if (std::find(g.pulseServerClients.begin(), g.pulseServerClients.end(), id) == g.pulseServerClients.end()) return;
    editGraph([id](pipewireGraphSnapshot& g) { std::erase(g.pulseServerClients, id); });
  }

  static void clearDefaults(pipewireGraphSnapshot& g) {
    g.hasDefaultMetadata = false;
    g.defaultSourceName.clear();
    g.defaultSinkName.clear();
    g.configuredSourceName.clear();
    g.configuredSinkName.clear();
  }
  static void clearSettings(pipewireGraphSnapshot& g) {
    g.hasSettingsMetadata = false;
    g.clockRate = g.clockQuantum = g.clockForceRate = g.clockForceQuantum = 0;
  }

  // ---- bound objects ----
  static void onNodeInfo(void* data, const pw_node_info* info) {
    guarded([&] {
      auto* object = static_cast<pipewireBoundObject*>(data);
      if (!info || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS)) return;
      object->state->nodeInfo(object->id, info->props);
    });
  }
  static void onDeviceInfo(void* data, const pw_device_info* info) {
    guarded([&] {
      auto* object = static_cast<pipewireBoundObject*>(data);
      if (!info || !(info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS)) return;
      object->state->deviceInfo(object->id, info->props);
    });
  }
  static int onProperty(void* data, uint32_t subject, const char* key, const char* type, const char* value) {
    guarded([&] {
      auto* object = static_cast<pipewireBoundObject*>(data);
      object->state->property(object->what, subject, key, value);
    });
    return 0;
  }

  void nodeInfo(uint32_t id, const spa_dict* props) {
    bool changed = false;
    editGraph([&](pipewireGraphSnapshot& g) {
      for (pipewireNode& n : g.nodes)
        if (n.id == id) {
          pipewireProperties fresh = propertiesOf(props);
          changed = fresh != n.props;
          if (changed) fillNode(n, std::move(fresh));
        }
    });
    if (changed) tell(pipewireChange{pipewireChangeKind::node, id, false});
  }

  void deviceInfo(uint32_t id, const spa_dict* props) {
    bool changed = false;
    editGraph([&](pipewireGraphSnapshot& g) {
      for (pipewireDevice& d : g.devices)
        if (d.id == id) {
          pipewireProperties fresh = propertiesOf(props);
          changed = fresh != d.props;
          if (changed) fillDevice(d, std::move(fresh));
        }
    });
    if (changed) tell(pipewireChange{pipewireChangeKind::device, id, false});
  }

  void property(pipewireBoundObject::kind what, uint32_t subject, const char* key, const char* value) {
    if (subject != PW_ID_CORE) return;
    if (what == pipewireBoundObject::kind::defaultMetadata) {
      editGraph([&](pipewireGraphSnapshot& g) { defaultsProperty(g, key, value); });
      tell(pipewireChange{pipewireChangeKind::defaults});
    } else if (what == pipewireBoundObject::kind::settingsMetadata) {
      editGraph([&](pipewireGraphSnapshot& g) { settingsProperty(g, key, value); });
      tell(pipewireChange{pipewireChangeKind::settings});
    }
  }

  // A null key clears every property of the subject.
  static void defaultsProperty(pipewireGraphSnapshot& g, const char* key, const char* value) {
    const std::string name = value ? pipewireDefaultNodeName(value) : std::string();
    const std::string_view k = key ? key : "";
    if (!key || k == "default.audio.source") g.defaultSourceName = name;
    if (!key || k == "default.audio.sink") g.defaultSinkName = name;
    if (!key || k == "default.configured.audio.source") g.configuredSourceName = name;
    if (!key || k == "default.configured.audio.sink") g.configuredSinkName = name;
  }
  static void settingsProperty(pipewireGraphSnapshot& g, const char* key, const char* value) {
    const uint32_t number = numberOrZero(value);
    const std::string_view k = key ? key : "";
    if (!key || k == "clock.rate") g.clockRate = number;
    if (!key || k == "clock.quantum") g.clockQuantum = number;
    if (!key || k == "clock.force-rate") g.clockForceRate = number;
    if (!key || k == "clock.force-quantum") g.clockForceQuantum = number;
  }

  // ---- core ----
  static void onDone(void* data, uint32_t id, int seq) {
    guarded([&] { static_cast<pipewireConnectionState*>(data)->done(id, seq); });
  }
  static void onError(void* data, uint32_t id, int seq, int res, const char* message) {
    guarded([&] {
      auto* self = static_cast<pipewireConnectionState*>(data);
      // Only a broken connection ends the core; other errors belong to one request or proxy.
      if (id == PW_ID_CORE && res == -EPIPE) self->owner.coreLostLocked();
    });
  }

  void done(uint32_t id, int seq) {
    if (id != PW_ID_CORE) return;
    lastDone = seq;
    if (seq == firstSync) {
      // Binds made while the globals were announced have been sent before this: one more round
      // trip and their first info and properties are in.
      secondSync = pw_core_sync(core, PW_ID_CORE, 0);
    } else if (seq == secondSync) {
      owner.graphReadLocked();
    }
    owner.signalLocked();
  }

  bool start() {
    static const pw_core_events coreEvents = [] {
      pw_core_events events{};
      events.version = PW_VERSION_CORE_EVENTS;
      events.done = &onDone;
      events.error = &onError;
      return events;
    }();
    pw_core_add_listener(core, &coreHook, &coreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    if (!registry) return false;
    static const pw_registry_events registryEvents = {
        .version = PW_VERSION_REGISTRY_EVENTS, .global = &onGlobal, .global_remove = &onGlobalRemove};
    pw_registry_add_listener(registry, &registryHook, &registryEvents, this);
    firstSync = pw_core_sync(core, PW_ID_CORE, 0);
    return true;
  }
};

// ---- the connection ----

pipewireConnection& pipewireConnection::shared() {
  // Never destroyed: streams and listeners of other process-wide objects may still use it while the
  // process ends, and the idle loop thread ends with the process.
  static pipewireConnection* connection = new pipewireConnection;
  return *connection;
}

pipewireConnection::pipewireConnection() = default;

pipewireConnection::~pipewireConnection() {
  pw_thread_loop* threadLoop = loop();
  if (!threadLoop) return;
  {
    pipewireLoopLock lock(*this);
    wanted_ = false;
    state_.reset();
    ready_.store(false);
    if (reconnectTimer_) pw_loop_destroy_source(loopLoop(), reconnectTimer_);
    reconnectTimer_ = nullptr;
  }
  pw_thread_loop_stop(threadLoop);
  pw_context_destroy(context_);
  pw_thread_loop_destroy(threadLoop);
}

namespace {
// The loop thread carries every stream's sound and gets the treatment of the engine's time-critical
// workers (unaSetThreadPriority). Runs once, on the loop thread, at its first turn.
void raiseLoopThreadPriority(void*, uint64_t) { unaSetThreadPriority(0, THREAD_PRIORITY_TIME_CRITICAL); }

// Runs on the data thread (libpipewire names it after the program): gives it a name of its own.
int nameDataThread(spa_loop*, bool, uint32_t, const void*, size_t, void*) {
  pthread_setname_np(pthread_self(), kDataThreadName);
  return 0;
}
}  // namespace

bool pipewireConnection::startLoop() {
  if (loop()) return true;
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  pw_thread_loop* threadLoop = pw_thread_loop_new(kLoopName, nullptr);
  if (!threadLoop) return false;
  pw_loop* l = pw_thread_loop_get_loop(threadLoop);
  // The real-time client configuration: the data thread of the streams gets real-time priority.
  pw_properties* props = pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
  pw_context* context = pw_context_new(l, props, 0);
  if (!context) {
    pw_thread_loop_destroy(threadLoop);
    return false;
  }
  reconnectTimer_ = pw_loop_add_timer(l, &pipewireConnection::reconnectTimerFired, this);
  if (spa_source* raise = pw_loop_add_timer(l, &raiseLoopThreadPriority, nullptr)) {
    // One shot, at once; the source stays with the loop (a few bytes).
    timespec soon{0, 1};
    pw_loop_update_timer(l, raise, &soon, nullptr, false);
  }
  if (!reconnectTimer_ || pw_thread_loop_start(threadLoop) < 0) {
    pw_context_destroy(context);
    pw_thread_loop_destroy(threadLoop);
    reconnectTimer_ = nullptr;
    return false;
  }
  if (pw_data_loop* data = pw_context_get_data_loop(context))
    pw_data_loop_invoke(data, &nameDataThread, 0, nullptr, 0, false, nullptr);
  context_ = context;
  loop_.store(threadLoop, std::memory_order_release);
  return true;
}

bool pipewireConnection::connect(uint32_t timeoutMs) {
  {
    std::lock_guard<std::mutex> start(startMutex_);
    if (!startLoop()) return false;
  }
  // Callers that connect at once share the one attempt: the first makes the core, all wait for it.
  pipewireLoopLock lock(*this);
  wanted_ = true;
  const uint64_t failedBefore = failedAttempts_;
  if (!state_ && !reconnectArmed_) makeCoreLocked();
  // A missing daemon refuses at once: no need to wait out the bound then.
  waitLocked([&] { return ready_.load() || failedAttempts_ != failedBefore; }, timeoutMs);
  return ready_.load();
}

void pipewireConnection::disconnect() {
  if (!loop()) return;
  pipewireLoopLock lock(*this);
  if (inLoopThread()) {
    // Inside a callback, maybe the core's own: the core is dropped by the timer right after it.
    wanted_ = false;
    forgetGraphLocked();
    if (ready_.exchange(false)) notifyLocked(pipewireChange{pipewireChangeKind::serverLost});
    if (state_) state_->broken = true;
    armTimerLocked(1);
    return;
  }
  wanted_ = false;
  scheduleReconnectLocked(0);
  forgetGraphLocked();
  if (ready_.load()) notifyLocked(pipewireChange{pipewireChangeKind::serverLost});
  dropCoreLocked();
  signalLocked();
}

pw_context* pipewireConnection::context() const { return loop() ? context_ : nullptr; }

pw_core* pipewireConnection::core() const { return state_ && !state_->broken ? state_->core : nullptr; }

pw_registry* pipewireConnection::registry() const { return state_ && !state_->broken ? state_->registry : nullptr; }

pipewireGraphSnapshot pipewireConnection::snapshot() const {
  std::lock_guard<std::mutex> guard(graphMutex_);
  return graph_;
}

void pipewireConnection::forgetGraphLocked() {
  // The ids of a daemon that is gone may name other objects of the next one: nobody may act on them,
  // and a card list read meanwhile shows no card rather than the cards of a graph that is no more.
  {
    std::lock_guard<std::mutex> guard(graphMutex_);
    graph_ = pipewireGraphSnapshot{};
  }
  graphChangedLocked();
}

void pipewireConnection::graphChangedLocked() {
  snapshotVersion_.fetch_add(1, std::memory_order_acq_rel);
  // A waitForGraph() looks again: a change that no round trip follows (a client that connects, a node
  // that comes) must not leave it asleep until its bound.
  signalLocked();
}

bool pipewireConnection::waitForGraph(const std::function<bool(const pipewireGraphSnapshot&)>& done,
                                      uint32_t timeoutMs) {
  if (!loop()) return done(snapshot());
  pipewireLoopLock lock(*this);
  return waitLocked([&] { return done(graph_); }, timeoutMs);
}

void pipewireConnection::makeCoreLocked() {
  pw_properties* props =
      pw_properties_new(PW_KEY_APP_NAME, "Tonvell", PW_KEY_APP_ID, "tonvell", PW_KEY_APP_ICON_NAME, "tonvell", nullptr);
  attempts_.fetch_add(1, std::memory_order_acq_rel);
  pw_core* newCore = pw_context_connect(context_, props, 0);
  if (!newCore) {
    lostSinceReady_ = true;
    ++failedAttempts_;
    scheduleReconnectLocked(reconnectIntervalMs_.load());
    return;
  }
  generation_.fetch_add(1, std::memory_order_acq_rel);
  state_ = std::make_unique<pipewireConnectionState>(*this);
  state_->core = newCore;
  if (!state_->start()) coreLostLocked();
}

void pipewireConnection::dropCoreLocked() {
  ready_.store(false, std::memory_order_release);
  state_.reset();
}

void pipewireConnection::coreLostLocked() {
  if (!state_ || state_->broken) return;
  state_->broken = true;
  const bool wasReady = ready_.exchange(false, std::memory_order_acq_rel);
  lostSinceReady_ = true;
  ++failedAttempts_;
  forgetGraphLocked();
  if (wasReady) notifyLocked(pipewireChange{pipewireChangeKind::serverLost});
  // The core is released from the timer, not inside its own callback; a daemon being restarted needs
  // a moment, and a missing one must cost no more than a cheap attempt every interval.
  scheduleReconnectLocked(reconnectIntervalMs_.load());
  signalLocked();
}

void pipewireConnection::graphReadLocked() {
  if (state_) state_->publishGraph();
  ready_.store(true, std::memory_order_release);
  // Back after a loss, or there at last after attempts that found none: either way, news.
  if (lostSinceReady_) notifyLocked(pipewireChange{pipewireChangeKind::serverBack});
  lostSinceReady_ = false;
}

void pipewireConnection::scheduleReconnectLocked(uint32_t delayMs) { armTimerLocked(wanted_ ? delayMs : 0); }

void pipewireConnection::armTimerLocked(uint32_t delayMs) {
  if (!reconnectTimer_) return;
  timespec value{time_t(delayMs / 1000), long(delayMs % 1000) * long(SPA_NSEC_PER_MSEC)};
  // A zero value disarms the timer.
  pw_loop_update_timer(loopLoop(), reconnectTimer_, &value, nullptr, false);
  reconnectArmed_ = delayMs > 0;
}

void pipewireConnection::reconnectTimerFired(void* data, uint64_t) {
  guarded([&] {
    auto* self = static_cast<pipewireConnection*>(data);
    self->reconnectArmed_ = false;
    self->dropCoreLocked();
    if (self->wanted_) self->makeCoreLocked();
    self->signalLocked();
  });
}

void pipewireConnection::notifyLocked(const pipewireChange& change) {
  // Changes come while sound runs: the walk allocates nothing. Listeners added or removed by a listener
  // (on this thread) wait in pendingListeners_ or stay as empty entries until it ends.
  const bool outermost = !dispatching_;
  dispatching_ = true;
  for (size_t i = 0; i < listeners_.size(); ++i)
    if (listeners_[i].fn) guarded([&] { listeners_[i].fn(change); });
  if (!outermost) return;
  dispatching_ = false;
  std::erase_if(listeners_, [](const listenerEntry& l) { return !l.fn; });
  for (auto& l : pendingListeners_) listeners_.push_back(std::move(l));
  pendingListeners_.clear();
}

void pipewireConnection::signalLocked() {
  if (loop()) pw_thread_loop_signal(loop(), false);
}

bool pipewireConnection::waitLocked(const std::function<bool()>& done, uint32_t timeoutMs) {
  if (done()) return true;
  pw_thread_loop* threadLoop = loop();
  if (!threadLoop || inLoopThread()) return false;  // the loop thread cannot wait for itself
  timespec deadline = loopDeadline(threadLoop, timeoutMs);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && std::chrono::steady_clock::now() < end) {
    // Every signal of the loop wakes it to look again; anything but a signal (the deadline, an
    // error) ends the wait, so it can never spin.
    if (pw_thread_loop_timed_wait_full(threadLoop, &deadline) != 0) break;
  }
  return done();
}

bool pipewireConnection::syncLocked(uint32_t timeoutMs) {
  pw_core* c = core();
  if (!c) return false;
  pipewireConnectionState* state = state_.get();
  const int seq = pw_core_sync(c, PW_ID_CORE, 0);
  if (seq < 0) return false;
  const uint64_t generation = coreGeneration();
  auto answered = [&] {
    return generation != coreGeneration() || state_.get() != state || state->broken ||
           SPA_RESULT_ASYNC_SEQ(state->lastDone) >= SPA_RESULT_ASYNC_SEQ(seq);
  };
  return waitLocked(answered, timeoutMs) && generation == coreGeneration() && state_.get() == state && !state->broken;
}

uint64_t pipewireConnection::addListener(listener fn) {
  {
    std::lock_guard<std::mutex> start(startMutex_);
    startLoop();
  }
  pipewireLoopLock lock(*this);
  const uint64_t id = nextListenerId_++;
  (dispatching_ ? pendingListeners_ : listeners_).push_back(listenerEntry{id, std::move(fn)});
  return id;
}

void pipewireConnection::removeListener(uint64_t id) {
  if (!loop()) return;
  // Listeners run with the loop locked: once we hold the lock none of them is running.
  pipewireLoopLock lock(*this);
  auto matches = [id](const listenerEntry& l) { return l.id == id; };
  std::erase_if(pendingListeners_, matches);
  if (dispatching_) {
    // A listener removes one while the listeners are being called: leave an empty entry for now.
    for (auto& l : listeners_)
      if (l.id == id) l.fn = nullptr;
    return;
  }
  std::erase_if(listeners_, matches);
}

pipewireLoopLock::pipewireLoopLock(pipewireConnection& connection) {
  pw_thread_loop* threadLoop = connection.loop();
  if (threadLoop && !pw_thread_loop_in_thread(threadLoop)) {
    loop_ = threadLoop;
    pw_thread_loop_lock(loop_);
  }
}

pipewireLoopLock::~pipewireLoopLock() {
  if (loop_) pw_thread_loop_unlock(loop_);
}
