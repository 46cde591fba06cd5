// PipeWire cards as the mixer backend sees them, written from the names PipeWire's ALSA card
// profiles give (routes "analog-input-mic", "analog-input-linein", port types "mic", "line"), and a
// stand-in for PipeWire under the mixer service that serves them, records every change and applies
// it to the cards as PipeWire would.
#pragma once

#include <spa/param/param.h>
#include <spa/utils/defs.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pipewireMixerAccess.h"
#include "pipewireMixerMapping.h"

namespace pipewireFixtures {

// Builds cards from routes and nodes and keeps them behind the mixer's access interface, so that
// tests can read and change them without a server. The small helpers fill one record each;
// builtInCard and nullSinkCard join them into a card with a device or without one.
// fixtureGraphAccess hands out a copy of its graph, and a write is logged and then applied to that
// graph, so the next read shows it. Changes find their target by object id, a device's for routes
// and a node's otherwise. An empty port type leaves "port.type" unset, for routes that must be
// told by name.
inline pipewireRoute inputRoute(int32_t index, std::string name, std::string description, std::string portType,
                                int32_t priority, uint32_t available = SPA_PARAM_AVAILABILITY_unknown,
                                std::vector<int32_t> devices = {0}) {
  pipewireRoute r;
  r.index = index;
  r.direction = SPA_DIRECTION_INPUT;
  r.name = std::move(name);
  r.description = std::move(description);
  r.priority = priority;
  r.available = available;
  if (!portType.empty()) r.info["port.type"] = std::move(portType);
  r.devices = std::move(devices);
  r.profiles = {1};
  return r;
}

// Borrows inputRoute and then turns the direction round; every output route gets the port type
// "headphones" and priority 0.
inline pipewireRoute outputRoute(int32_t index, std::string name, std::string description,
                                 std::vector<int32_t> devices) {
  pipewireRoute r = inputRoute(index, std::move(name), std::move(description), "headphones", 0,
                               SPA_PARAM_AVAILABILITY_unknown, std::move(devices));
  r.direction = SPA_DIRECTION_OUTPUT;
  return r;
}

// Route `index` in use on profile device `device`.
inline pipewireRoute activeRoute(int32_t index, int32_t device, uint32_t direction = SPA_DIRECTION_INPUT) {
  // The volume and mute in props stay as constructed; a test that wants the route to carry its own
  // sets them afterwards.
  pipewireRoute r;
  r.index = index;
  r.device = device;
  r.direction = direction;
  return r;
}

// The length of volumes gives the node its number of channels. A profileDevice of -1 means that
// the node names no profile device.
inline pipewireMixerNode node(uint32_t id, std::string name, std::string description, std::vector<float> volumes,
                              int32_t profileDevice = -1) {
  pipewireMixerNode n;
  n.id = id;
  n.name = std::move(name);
  n.description = std::move(description);
  n.profileDevice = profileDevice;
  n.params.known = true;
  n.params.volumes = std::move(volumes);
  return n;
}

// A desktop's built-in card: stereo output (profile device 0) and input (profile device 1) with the
// given input routes, the first of them in use.
inline pipewireMixerCard builtInCard(std::vector<pipewireRoute> inputs) {
  pipewireMixerCard c;
  c.description = "Built-in Audio";
  c.sink = node(51, "alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", {1.0f, 1.0f}, 0);
  c.source = node(52, "alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", {1.0f, 1.0f}, 1);
  c.deviceId = 45;
  c.device.known = true;
  c.device.routes = {outputRoute(0, "analog-output-lineout", "Line Out", {0})};
  for (pipewireRoute& r : inputs) {
    // Replaces whatever devices the route was made with, to match the source node's profile device
    // 1. A test that needs a route on another device has to change it after this call.
    r.devices = {1};
    c.device.routes.push_back(std::move(r));
  }
  c.device.active = {activeRoute(0, 0, SPA_DIRECTION_OUTPUT)};
  // Walks the card's routes rather than inputs, whose elements have been moved from by now. Only
  // the first input route becomes active; with no inputs, the output route alone is in use.
  for (const pipewireRoute& r : c.device.routes)
    if (r.direction == SPA_DIRECTION_INPUT) {
      c.device.active.push_back(activeRoute(r.index, 1));
      break;
    }
  return c;
}

// A null sink given an ALSA card number, as the test server makes them: a node, no device.
inline pipewireMixerCard nullSinkCard(std::string description, bool withSource) {
  // deviceId stays unset, so changes addressed to a device's route pass this card by.
  pipewireMixerCard c;
  c.description = description;
  c.sink = node(71, "tonvell_null", description, {1.0f, 1.0f});
  if (withSource) c.source = node(72, "tonvell_null_in", description + " Input", {1.0f, 1.0f});
  return c;
}

}  // namespace pipewireFixtures

// Lets test failures print a write in readable form. The kinds array is indexed by the
// enumerator's value, so its order must follow that of pipewireControlBinding::kind.
inline std::ostream& operator<<(std::ostream& os, const pipewireWrite& w) {
  static constexpr const char* kinds[] = {"sink volume", "sink mute", "source volume", "source mute", "input route"};
  os << kinds[static_cast<int>(w.what)] << " of " << w.object;
  switch (w.what) {
    case pipewireControlBinding::kind::sinkVolume:
    case pipewireControlBinding::kind::sourceVolume:
      for (float v : w.volumes) os << " " << v;
      break;
    case pipewireControlBinding::kind::sinkMute:
    case pipewireControlBinding::kind::sourceMute:
      os << (w.muted ? " muted" : " unmuted");
      break;
    case pipewireControlBinding::kind::inputRoute:
      os << " = route " << w.route.index << " on device " << w.route.device;
      break;
  }
  return os;
}

class fixtureGraphAccess final : public pipewireMixerAccess {
public:
  explicit fixtureGraphAccess(std::vector<pipewireMixerCard> c = {}) : graph(std::move(c)) {}

  bool cards(std::vector<pipewireMixerCard>& out) override {
    // Counted before the reachable check, so failed looks count too; on failure out is left
    // untouched.
    ++looks;
    if (!reachable) return false;
    out = graph;
    return true;
  }

  bool write(const pipewireWrite& change) override {
    // A refused change is neither logged nor applied.
    if (refuseWrites) return false;
    writes.push_back(change);
    for (pipewireMixerCard& c : graph) apply(c, change);
    return true;
  }

  std::vector<pipewireMixerCard> graph;
  bool reachable = true;
  bool refuseWrites = false;
  std::vector<pipewireWrite> writes;
  int looks = 0;

private:
  static void apply(pipewireMixerCard& c, const pipewireWrite& w) {
    using kind = pipewireControlBinding::kind;
    // With a route index set, object is a device id; otherwise it is a node id. On builtInCard, a
    // source mute for object 45 with route {1, 1} changes the active route 1 on device 1, while a
    // sink mute for object 51 without a route changes the sink node.
    if (w.route.index >= 0 && w.what != kind::inputRoute) {  // the volume of a route in use
      if (!c.deviceId || *c.deviceId != w.object) return;
      for (pipewireRoute& r : c.device.active) {
        // Both numbers must match, so a change for a route that is not in use alters nothing,
        // though write still reports success.
        if (r.index != w.route.index || r.device != w.route.device) continue;
        if (w.what == kind::sinkVolume || w.what == kind::sourceVolume)
          r.props.volumes = w.volumes;
        else
          r.props.muted = w.muted;
      }
      return;
    }
    if (w.what == kind::inputRoute) {
      if (!c.deviceId || *c.deviceId != w.object) return;
      // Only the index changes; the entry keeps its device and its props. Choosing route 2 on
      // device 1 turns the active pairs 0 on 0, 1 on 1 into 0 on 0, 2 on 1.
      for (pipewireRoute& r : c.device.active)
        if (r.device == w.route.device) r.index = w.route.index;
      return;
    }
    // A card may lack either node, so empty ones are skipped before the id is compared.
    for (auto* n : {&c.sink, &c.source}) {
      if (!*n || (*n)->id != w.object) continue;
      if (w.what == kind::sinkVolume || w.what == kind::sourceVolume)
        (*n)->params.volumes = w.volumes;
      else
        (*n)->params.muted = w.muted;
    }
  }
};
