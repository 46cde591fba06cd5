/*
 * Creates null-sink nodes on the daemon and exports a simulated sound card device whose routes
 * other PipeWire clients can read and choose. A client's request reaches the device's static
 * methods on the loop thread, which record it, change the route in use and emit new info so that
 * listeners read the params again. The graph's public calls come from the test's thread and take
 * the loop lock before touching the same device state. Creating an object ends in a wait for its
 * global id, by which the later calls find the device.
 */
#include "pipewireTestGraph.h"

#include <spa/monitor/device.h>
#include <spa/monitor/utils.h>
#include <spa/param/param.h>
#include <spa/param/profile.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <cerrno>

namespace {

constexpr uint32_t kNoId = 0xffffffffu;

// The caller owns the result: addNode frees it after the create call, while a device keeps its own
// until it is destroyed.
pw_properties* propertiesOf(const std::map<std::string, std::string>& props) {
  pw_properties* p = pw_properties_new(nullptr, nullptr);
  for (const auto& [key, value] : props) pw_properties_set(p, key.c_str(), value.c_str());
  return p;
}

// Waits for a proxy's global id, with the loop locked.
struct boundWait {
  pw_thread_loop* loop = nullptr;
  uint32_t id = kNoId;
  bool failed = false;
  spa_hook hook{};

  // Runs on the loop thread while waitBound sleeps in its timed wait. The false means the signal
  // does not wait for the woken thread to accept it.
  static void onBound(void* data, uint32_t globalId) {
    auto* self = static_cast<boundWait*>(data);
    self->id = globalId;
    pw_thread_loop_signal(self->loop, false);
  }
  static void onError(void* data, int, int, const char*) {
    auto* self = static_cast<boundWait*>(data);
    self->failed = true;
    pw_thread_loop_signal(self->loop, false);
  }
};

}  // namespace

// A sound card's device as the test exports it. Its methods run on the test client's loop thread.
struct pipewireTestDevice {
  spa_device device{};
  spa_hook_list hooks{};
  pw_properties* props = nullptr;
  // The routes name profile 1, the card's one profile (analog duplex), which the device lists too: a
  // route of a profile the device does not list is a device no client expects.
  spa_param_info params[4] = {SPA_PARAM_INFO(SPA_PARAM_EnumRoute, SPA_PARAM_INFO_READ),
                              SPA_PARAM_INFO(SPA_PARAM_Route, SPA_PARAM_INFO_READWRITE),
                              SPA_PARAM_INFO(SPA_PARAM_EnumProfile, SPA_PARAM_INFO_READ),
                              SPA_PARAM_INFO(SPA_PARAM_Profile, SPA_PARAM_INFO_READWRITE)};
  std::vector<pipewireRoute> routes;
  std::vector<pipewireRoute> active;
  // Pairs of route index and profile device, so {2, 1} is route 2 asked for on device 1.
  std::vector<std::pair<int32_t, int32_t>> requests;
  std::map<int32_t, pipewireNodeParams> routeProps;  // each route's own volume, kept as a card keeps it

  // The first use of an index creates its entry at full stereo volume, unmuted. The reference
  // stays valid when other indexes are added later, since map insertions do not move elements.
  pipewireNodeParams& propsOf(int32_t index) {
    auto found = routeProps.find(index);
    if (found == routeProps.end())
      found = routeProps.emplace(index, pipewireNodeParams{true, {1.0f, 1.0f}, false}).first;
    return found->second;
  }
  pw_proxy* proxy = nullptr;
  uint32_t globalId = kNoId;

  // The proxy goes first because the info given to its listener points into props. Destroying a
  // proxy needs the loop lock, which the graph's destructor holds when it clears the devices.
  ~pipewireTestDevice() {
    if (proxy) pw_proxy_destroy(proxy);
    if (props) pw_properties_free(props);
  }

  // The result borrows props and params from the device and owns nothing; the change mask tells
  // the listener which of them to look at.
  spa_device_info info(uint64_t changes) {
    spa_device_info i{};
    i.version = SPA_VERSION_DEVICE_INFO;
    i.change_mask = changes;
    i.props = &props->dict;
    i.params = params;
    i.n_params = 4;
    return i;
  }

  // Tells the daemon a param changed, as a device does: its serial flag flips.
  void changed(size_t param) {
    // The index is the position in params: 0 is the list of routes, 1 the routes in use. Flipping
    // the bit, rather than setting it, makes the flags differ from the last ones sent at each
    // call, which is how a listener knows to read again.
    params[param].flags ^= SPA_PARAM_INFO_SERIAL;
    const spa_device_info i = info(SPA_DEVICE_CHANGE_MASK_PARAMS);
    spa_device_emit_info(&hooks, &i);
  }

  static int addListener(void* object, spa_hook* listener, const spa_device_events* events, void* data) {
    auto* self = static_cast<pipewireTestDevice*>(object);
    spa_hook_list save;
    // Isolating leaves just the new listener in the list, so the first full info goes to it alone;
    // the join below puts the earlier listeners back.
    spa_hook_list_isolate(&self->hooks, &save, listener, events, data);
    const spa_device_info i = self->info(SPA_DEVICE_CHANGE_MASK_PROPS | SPA_DEVICE_CHANGE_MASK_PARAMS);
    spa_device_emit_info(&self->hooks, &i);
    spa_hook_list_join(&self->hooks, &save);
    return 0;
  }

  static int sync(void* object, int seq) {
    auto* self = static_cast<pipewireTestDevice*>(object);
    // Echoing the sequence number tells the caller that what it asked before is done; the other
    // methods finish before they return, so nothing is pending here.
    spa_device_emit_result(&self->hooks, seq, 0, 0, nullptr);
    return 0;
  }

  // The pod is built inside the caller's buffer and is valid only as long as that buffer.
  static const spa_pod* profilePod(uint8_t* buffer, size_t size, uint32_t id) {
    spa_pod_builder b{};
    spa_pod_builder_init(&b, buffer, static_cast<uint32_t>(size));
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamProfile, id, SPA_PARAM_PROFILE_index, SPA_POD_Int(1), SPA_PARAM_PROFILE_name,
        SPA_POD_String("output:analog-stereo+input:analog-stereo"), SPA_PARAM_PROFILE_description,
        SPA_POD_String("Analog Stereo Duplex"), SPA_PARAM_PROFILE_priority, SPA_POD_Int(6565),
        SPA_PARAM_PROFILE_available, SPA_POD_Id(SPA_PARAM_AVAILABILITY_yes)));
  }

  // Results are emitted before this returns, so pods in stack buffers are enough. Each carries the
  // caller's seq, which pairs it with the request.
  static int enumParams(void* object, int seq, uint32_t id, uint32_t start, uint32_t max, const spa_pod*) {
    auto* self = static_cast<pipewireTestDevice*>(object);
    if (id == SPA_PARAM_EnumProfile || id == SPA_PARAM_Profile) {
      uint8_t buffer[1024];
      spa_result_device_params result{};
      result.id = id;
      result.next = 1;
      result.param = const_cast<spa_pod*>(profilePod(buffer, sizeof buffer, id));
      // There is one profile, at position 0: a caller that continues from next, which is 1, gets
      // no further result.
      if (start == 0 && max > 0) spa_device_emit_result(&self->hooks, seq, 0, SPA_RESULT_TYPE_DEVICE_PARAMS, &result);
      return 0;
    }
    if (id != SPA_PARAM_EnumRoute && id != SPA_PARAM_Route) return -ENOENT;
    const std::vector<pipewireRoute>& list = id == SPA_PARAM_EnumRoute ? self->routes : self->active;
    uint8_t buffer[4096];
    // The index i is a position in the whole list, while told counts against max. With two routes,
    // start 1 and max 5, one result goes out, with index 1 and next 2.
    for (uint32_t i = start, told = 0; i < list.size() && told < max; ++i, ++told) {
      spa_result_device_params result{};
      result.id = id;
      result.index = i;
      result.next = i + 1;
      result.param = const_cast<spa_pod*>(pipewireRoutePod(buffer, sizeof buffer, list[i], id));
      if (result.param) spa_device_emit_result(&self->hooks, seq, 0, SPA_RESULT_TYPE_DEVICE_PARAMS, &result);
    }
    return 0;
  }

  static int setParam(void* object, uint32_t id, uint32_t, const spa_pod* param) {
    auto* self = static_cast<pipewireTestDevice*>(object);
    if (id != SPA_PARAM_Route) return -ENOTSUP;
    pipewireRoute asked;
    if (!pipewireParseRoute(param, asked)) return -EINVAL;
    // Recorded before the index is looked up, so a request for an unknown route is also listed
    // although it is answered with -EINVAL.
    self->requests.push_back({asked.index, asked.device});
    for (const pipewireRoute& r : self->routes) {
      if (r.index != asked.index) continue;
      // A volume or mute given with the route is the route's own from now on.
      if (const spa_pod_prop* props = spa_pod_find_prop(param, nullptr, SPA_PARAM_ROUTE_props))
        pipewireParseProps(&props->value, self->propsOf(r.index));
      // A copy, so the entry in routes is not tied to the profile device asked for.
      pipewireRoute now = r;
      now.device = asked.device;
      now.props = self->propsOf(r.index);
      // One route at most is in use per profile device. With the microphone active on device 1, a
      // request {2, 1} removes it and adds route 2; a route on device 0 would stay.
      std::erase_if(self->active, [&](const pipewireRoute& a) { return a.device == asked.device; });
      self->active.push_back(now);
      self->changed(1);
      return 0;
    }
    return -EINVAL;
  }
};

// Each failed step returns early and leaves core_ null, which is what ok() tests. The loop thread
// already runs when the connection is made, hence the lock around it.
pipewireTestGraph::pipewireTestGraph() {
  pw_init(nullptr, nullptr);
  loop_ = pw_thread_loop_new("tonvell-test-pw", nullptr);
  if (!loop_) return;
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (!context_ || pw_thread_loop_start(loop_) != 0) return;
  pw_thread_loop_lock(loop_);
  core_ = pw_context_connect(context_, nullptr, 0);
  pw_thread_loop_unlock(loop_);
}

// Proxies go before the core they belong to, under the lock. The loop is stopped after unlocking,
// because stopping joins a thread that may need the lock. The context uses the loop, so it is
// destroyed before it.
pipewireTestGraph::~pipewireTestGraph() {
  if (loop_) {
    pw_thread_loop_lock(loop_);
    devices_.clear();
    for (pw_proxy* p : nodes_) pw_proxy_destroy(p);
    nodes_.clear();
    if (core_) pw_core_disconnect(core_);
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
  }
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
}

// Call with the loop locked since before the proxy was made: the bound event then cannot arrive
// before the listener is added. The timed wait releases the lock while it sleeps, which lets the
// loop thread deliver the event.
uint32_t pipewireTestGraph::waitBound(pw_proxy* proxy, uint32_t timeoutMs) {
  boundWait wait;
  wait.loop = loop_;
  static const pw_proxy_events events = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.bound = &boundWait::onBound;
    e.error = &boundWait::onError;
    return e;
  }();
  pw_proxy_add_listener(proxy, &wait.hook, &events, &wait);
  // An absolute time, so a wake-up that brings neither id nor error does not extend the wait.
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, static_cast<int64_t>(timeoutMs) * SPA_NSEC_PER_MSEC);
  while (wait.id == kNoId && !wait.failed)
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
  // The hook and its data live on this stack frame and must leave the proxy's list before the
  // return.
  spa_hook_remove(&wait.hook);
  return wait.failed ? kNoId : wait.id;
}

uint32_t pipewireTestGraph::addNode(const std::map<std::string, std::string>& props, uint32_t timeoutMs) {
  if (!core_) return kNoId;
  std::map<std::string, std::string> all = props;
  // emplace keeps a key that is already there, so the caller's properties win over these defaults.
  all.emplace("factory.name", "support.null-audio-sink");
  all.emplace("audio.position", "FL,FR");
  // Removed with the test's client: never suspended, as wireplumber 0.4 crashes on the idle timer of a
  // node that went before it fired.
  all.emplace("session.suspend-timeout-seconds", "0");
  pw_properties* p = propertiesOf(all);
  pw_thread_loop_lock(loop_);
  auto* proxy = static_cast<pw_proxy*>(
      pw_core_create_object(core_, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &p->dict, 0));
  uint32_t id = kNoId;
  if (proxy) {
    // Stored before the wait, so the destructor also destroys a node whose id never came.
    nodes_.push_back(proxy);
    id = waitBound(proxy, timeoutMs);
  }
  pw_thread_loop_unlock(loop_);
  pw_properties_free(p);
  return id;
}

uint32_t pipewireTestGraph::addRouteDevice(const std::map<std::string, std::string>& props,
                                           std::vector<pipewireRoute> routes, std::vector<pipewireRoute> active,
                                           uint32_t timeoutMs) {
  if (!core_) return kNoId;
  auto d = std::make_unique<pipewireTestDevice>();
  std::map<std::string, std::string> all = props;
  all.emplace("media.class", "Audio/Device");
  all.emplace("device.api", "tonvell-test");
  d->props = propertiesOf(all);
  d->routes = std::move(routes);
  d->active = std::move(active);
  // Every route tells its volume (two channels), as a card's routes do; a session manager that
  // restores a route keeps that many.
  for (pipewireRoute& r : d->routes) r.props = d->propsOf(r.index);
  for (pipewireRoute& r : d->active) r.props = d->propsOf(r.index);
  static const spa_device_methods methods = {SPA_VERSION_DEVICE_METHODS, &pipewireTestDevice::addListener,
                                             &pipewireTestDevice::sync, &pipewireTestDevice::enumParams,
                                             &pipewireTestDevice::setParam};
  d->device.iface = SPA_INTERFACE_INIT(SPA_TYPE_INTERFACE_Device, SPA_VERSION_DEVICE, &methods, d.get());
  // The hook list and the interface must be ready before the export, which adds a listener through
  // addListener.
  spa_hook_list_init(&d->hooks);
  pw_thread_loop_lock(loop_);
  d->proxy = static_cast<pw_proxy*>(pw_core_export(core_, SPA_TYPE_INTERFACE_Device, &d->props->dict, &d->device, 0));
  uint32_t id = kNoId;
  if (d->proxy) {
    // The methods hold the device's raw address; moving the unique_ptr into the list leaves that
    // address unchanged.
    id = d->globalId = waitBound(d->proxy, timeoutMs);
    devices_.push_back(std::move(d));
  }
  pw_thread_loop_unlock(loop_);
  return id;
}

// Returns a copy taken under the lock, as setParam appends on the loop thread. An unknown device
// gives an empty list.
std::vector<std::pair<int32_t, int32_t>> pipewireTestGraph::routeRequests(uint32_t deviceId) {
  if (!loop_) return {};
  pw_thread_loop_lock(loop_);
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const auto& d : devices_)
    if (d->globalId == deviceId) out = d->requests;
  pw_thread_loop_unlock(loop_);
  return out;
}

// An index not used before on a known device yields the starting volume, through propsOf.
pipewireNodeParams pipewireTestGraph::routeProps(uint32_t deviceId, int32_t index) {
  if (!loop_) return {};
  pw_thread_loop_lock(loop_);
  pipewireNodeParams out;
  for (const auto& d : devices_)
    if (d->globalId == deviceId) out = d->propsOf(index);
  pw_thread_loop_unlock(loop_);
  return out;
}

void pipewireTestGraph::setRouteAvailable(uint32_t deviceId, int32_t index, uint32_t available) {
  if (!loop_) return;
  pw_thread_loop_lock(loop_);
  for (const auto& d : devices_) {
    if (d->globalId != deviceId) continue;
    for (pipewireRoute& r : d->routes)
      if (r.index == index) r.available = available;
    // Position 0 is the list of routes, the one changed here; the copies in active keep the
    // availability they had.
    d->changed(0);
  }
  pw_thread_loop_unlock(loop_);
}
