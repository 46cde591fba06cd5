/*
 * Fetches the cards the mixer shows from PipeWire and carries changes of their controls back.
 * cards() connects if needed, lets the param watch settle, then joins the nodes of one graph
 * snapshot with their watched params and those of their device, entry by entry of the card map.
 * write() hands a change to the same watch, for a route of the device or for the node itself, and
 * does no connecting of its own.
 */
#include "pipewireGraphAccess.h"

#include <cstdlib>

#include "pipewireCardMap.h"

namespace {

// The whole text must be a number from 0 up: "3" gives 3, while "3a" leaves text after the digits
// and gives -1, the mark for unknown.
int32_t profileDeviceOf(const pipewireNode& node) {
  const std::string text = pipewirePropertyOf(node.props, "card.profile.device");
  if (text.empty()) return -1;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end && *end == '\0' && value >= 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : -1;
}

// Empty when the entry has no such node or the snapshot does not hold it; the mapping then adds no
// volume or mute for that side.
std::optional<pipewireMixerNode> mixerNode(const pipewireGraphSnapshot& graph, uint32_t id,
                                           const pipewireParamWatch& watch) {
  const pipewireNode* n = id == kPipewireNoId ? nullptr : graph.findNodeById(id);
  if (!n) return std::nullopt;
  pipewireMixerNode out;
  out.id = n->id;
  out.name = n->name;
  out.description = n->description;
  out.profileDevice = profileDeviceOf(*n);
  out.formFactor = pipewirePropertyOf(n->props, "device.form-factor");
  out.params = watch.nodeParams(n->id);
  return out;
}

}  // namespace

pipewireGraphAccess::pipewireGraphAccess(pipewireConnection& connection, uint32_t timeoutMs)
    : connection_(connection), timeoutMs_(timeoutMs), watch_(connection) {}

std::shared_ptr<pipewireGraphAccess> pipewireGraphAccess::shared() {
  // Made after the connection it watches (its initializer makes that first), so gone before it at exit.
  static const std::shared_ptr<pipewireGraphAccess> access =
      std::make_shared<pipewireGraphAccess>(pipewireConnection::shared());
  return access;
}

bool pipewireGraphAccess::cards(std::vector<pipewireMixerCard>& out) {
  if (!connection_.connected() && !connection_.connect(timeoutMs_)) return false;
  // A read that did not finish in time leaves the values last read: still the best there is.
  watch_.settle(timeoutMs_);
  const pipewireGraphSnapshot graph = connection_.snapshot();
  // Cleared only once a connection stands, so a false return leaves the caller's list as it was.
  out.clear();
  for (const pipewireCardEntry& entry : pipewireCardMap(graph)) {
    pipewireMixerCard card;
    card.description = entry.description;
    card.source = mixerNode(graph, entry.sourceNodeId, watch_);
    card.sink = mixerNode(graph, entry.sinkNodeId, watch_);
    // Without a device, deviceId stays empty and the mapping binds volume and mute to the nodes
    // themselves.
    if (entry.deviceId != kPipewireNoId) {
      card.deviceId = entry.deviceId;
      card.device = watch_.deviceParams(entry.deviceId);
    }
    out.push_back(std::move(card));
  }
  return true;
}

bool pipewireGraphAccess::write(const pipewireWrite& change) {
  using kind = pipewireControlBinding::kind;
  switch (change.what) {
    case kind::sinkVolume:
    case kind::sourceVolume:
      // With a route index of 0 or more, object is the device's id; with -1 it is the node's.
      if (change.route.index >= 0)
        return watch_.setRouteVolumes(change.object, change.route.index, change.route.device, change.volumes,
                                      timeoutMs_);
      return watch_.setNodeVolumes(change.object, change.volumes, timeoutMs_);
    case kind::sinkMute:
    case kind::sourceMute:
      if (change.route.index >= 0)
        return watch_.setRouteMute(change.object, change.route.index, change.route.device, change.muted, timeoutMs_);
      return watch_.setNodeMute(change.object, change.muted, timeoutMs_);
    case kind::inputRoute:
      return watch_.setRoute(change.object, change.route.index, change.route.device, timeoutMs_);
  }
  return false;
}
