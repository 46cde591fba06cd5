// A PipeWire client of the test's own, on a thread loop of its own, that puts objects into the
// private test server: null-sink nodes (the daemon's support.null-audio-sink in an adapter, as the
// test script's own sinks), and a sound card's device with routes, exported from the test - the
// daemon then serves it to every client as it serves a session manager's ALSA device, so a route
// chosen by another client arrives here as the device's set_param. Everything it made goes with it.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipewireParams.h"

struct pipewireTestDevice;  // an exported device (pipewireTestGraph.cpp)

// An input route of a test sound card (on profile device 1, in profile 1) of this port type.
inline pipewireRoute testInputRoute(int32_t index, const char* name, const char* description, const char* type,
                                    int32_t priority) {
  pipewireRoute r;
  r.index = index;
  r.direction = SPA_DIRECTION_INPUT;
  r.name = name;
  r.description = description;
  r.priority = priority;
  r.info = {{"port.type", type}};
  r.devices = {1};
  r.profiles = {1};
  return r;
}

// The route as the one in use on a profile device.
inline pipewireRoute inUse(pipewireRoute r, int32_t device) {
  r.device = device;
  return r;
}

class pipewireTestGraph {
public:
  pipewireTestGraph();
  ~pipewireTestGraph();
  pipewireTestGraph(const pipewireTestGraph&) = delete;
  pipewireTestGraph& operator=(const pipewireTestGraph&) = delete;

  // Connected to the private server.
  bool ok() const { return core_ != nullptr; }

  // A null-sink node with these properties (media.class, node.name, ... as given); its global id, or
  // 0xffffffff when the daemon did not make it within timeoutMs.
  uint32_t addNode(const std::map<std::string, std::string>& props, uint32_t timeoutMs = 5000);

  // A device (media.class Audio/Device plus these properties) whose EnumRoute lists `routes` and
  // whose Route holds `active`; a set_param of Route puts the route of that index in use on the
  // profile device asked for, with the volume or mute it gives, as a sound card's device does. Its global id, or 0xffffffff.
  uint32_t addRouteDevice(const std::map<std::string, std::string>& props, std::vector<pipewireRoute> routes,
                          std::vector<pipewireRoute> active, uint32_t timeoutMs = 5000);
  // The Route choices the device was sent (index, profile device), oldest first.
  std::vector<std::pair<int32_t, int32_t>> routeRequests(uint32_t deviceId);
  // The route's own volume and mute (each route starts at 100 %, unmuted).
  pipewireNodeParams routeProps(uint32_t deviceId, int32_t index);
  // Marks a route (un)plugged, as a jack sensing a plug does, and tells the daemon.
  void setRouteAvailable(uint32_t deviceId, int32_t index, uint32_t available);

private:
  uint32_t waitBound(pw_proxy* proxy, uint32_t timeoutMs);

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  std::vector<pw_proxy*> nodes_;
  std::vector<std::unique_ptr<pipewireTestDevice>> devices_;
};

// A test sound card's device (ALSA card 40) with a microphone and a line route, the microphone in
// use on profile device 1; its global id, or 0xffffffff.
inline uint32_t addMicAndLineCard(pipewireTestGraph& graph, const std::string& name, const std::string& description) {
  const pipewireRoute mic = testInputRoute(1, "analog-input-mic", "Microphone", "mic", 8700);
  return graph.addRouteDevice({{"device.name", name}, {"device.description", description}, {"api.alsa.card", "40"}},
                              {mic, testInputRoute(2, "analog-input-linein", "Line In", "line", 8100)},
                              {inUse(mic, 1)});
}
