#include "pipewireMixerMapping.h"

#include <spa/param/param.h>
#include <spa/utils/defs.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "alsaMixerMapping.h"
#include "serverMixerParts.h"

namespace {

// The port types a card profile gives its routes ("port.type").
uint32_t typeForPortType(std::string_view type) {
  if (type == "mic" || type == "headset" || type == "handset" || type == "handsfree")
    return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  if (type == "line") return MIXERLINE_COMPONENTTYPE_SRC_LINE;
  if (type == "spdif" || type == "hdmi") return MIXERLINE_COMPONENTTYPE_SRC_DIGITAL;
  if (type == "aux" || type == "radio" || type == "tv" || type == "video") return MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
  if (type == "phone") return MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE;
  return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

std::string displayName(const std::string& description, const std::string& name) {
  return description.empty() ? name : description;
}

uint32_t channelsOf(const pipewireNodeParams& params) {
  return params.volumes.empty() ? 1 : static_cast<uint32_t>(params.volumes.size());
}

mixerControlDescription volumeControl(const pipewireNodeParams& params) {
  std::vector<int32_t> values;
  for (float v : params.volumes) values.push_back(pipewireVolumeToMixer(v));
  return serverVolumeControl(values);
}

// The route in use whose volume is the node's, or null (no device, no route on its profile device, or
// a route that tells no volume).
const pipewireRoute* volumeRouteOf(const pipewireMixerCard& card, const pipewireMixerNode& node, uint32_t direction) {
  if (!card.deviceId || node.profileDevice < 0) return nullptr;
  const pipewireRoute* r = card.device.activeOn(node.profileDevice, direction);
  return r && r->props.known && !r->props.volumes.empty() ? r : nullptr;
}

// The input routes that serve the node: those of its profile device, or every input route when the
// node does not say which profile device it is.
std::vector<const pipewireRoute*> inputRoutesOf(const pipewireMixerCard& card, const pipewireMixerNode& node) {
  std::vector<const pipewireRoute*> routes;
  for (const pipewireRoute& r : card.device.routes)
    if (r.direction == SPA_DIRECTION_INPUT && (node.profileDevice < 0 || r.serves(node.profileDevice)))
      routes.push_back(&r);
  return routes;
}

// The route in use for the node, or null.
const pipewireRoute* activeInputRoute(const pipewireMixerCard& card, const pipewireMixerNode& node) {
  if (node.profileDevice >= 0) return card.device.activeOn(node.profileDevice, SPA_DIRECTION_INPUT);
  for (const pipewireRoute& r : card.device.active)
    if (r.direction == SPA_DIRECTION_INPUT) return &r;
  return nullptr;
}

// The profile device a route is put in use on: the node's, else the one it is in use on now, else
// the first it serves.
int32_t profileDeviceFor(const pipewireRoute& route, const pipewireMixerNode& node, const pipewireRoute* active) {
  if (node.profileDevice >= 0) return node.profileDevice;
  if (active && active->device >= 0) return active->device;
  return route.devices.empty() ? 0 : route.devices.front();
}

struct layoutBuilder {
  const pipewireMixerCard& card;
  pipewireMixerLayout layout;

  // The node's volume and mute, as controls 0 and 1: its route's where it has one in use.
  void nodeControls(mixerLineDescription& dest, uint32_t destination, const pipewireMixerNode& node, uint32_t direction,
                    pipewireControlBinding::kind volume, pipewireControlBinding::kind mute) {
    const pipewireRoute* r = volumeRouteOf(card, node, direction);
    const pipewireNodeParams& params = r ? r->props : node.params;
    const uint32_t object = r ? *card.deviceId : node.id;
    const pipewireRouteChoice route = r ? pipewireRouteChoice{r->index, r->device} : pipewireRouteChoice{};
    dest.channels = channelsOf(params);
    dest.controls.push_back(volumeControl(params));
    layout.bind(destination, -1, 0, {volume, object, {}, route});
    dest.controls.push_back(serverMuteControl(params.muted));
    layout.bind(destination, -1, 1, {mute, object, {}, route});
  }

  void describePlayback() {
    mixerLineDescription dest = serverPlaybackLine();
    if (card.sink)
      nodeControls(dest, pipewirePlaybackDestination, *card.sink, SPA_DIRECTION_OUTPUT,
                   pipewireControlBinding::kind::sinkVolume, pipewireControlBinding::kind::sinkMute);
    layout.mixer.destinations.push_back(std::move(dest));
  }

  void describeRecording() {
    mixerLineDescription dest = serverRecordingLine();
    if (!card.source) {
      layout.mixer.destinations.push_back(std::move(dest));
      return;
    }
    const pipewireMixerNode& source = *card.source;
    nodeControls(dest, pipewireRecordingDestination, source, SPA_DIRECTION_INPUT,
                 pipewireControlBinding::kind::sourceVolume, pipewireControlBinding::kind::sourceMute);

    std::vector<const pipewireRoute*> routes;
    if (card.deviceId) routes = inputRoutesOf(card, source);
    if (routes.empty()) {
      mixerLineDescription whole;
      whole.name = displayName(source.description, source.name);
      whole.componentType = pipewireSourceTypeForNode(source);
      whole.channels = dest.channels;
      dest.sources.push_back(std::move(whole));
      layout.mixer.destinations.push_back(std::move(dest));
      return;
    }

    const pipewireRoute* active = activeInputRoute(card, source);
    std::vector<serverInput> inputs;
    pipewireControlBinding selBinding{pipewireControlBinding::kind::inputRoute, *card.deviceId, {}};
    for (const pipewireRoute* r : routes) {
      inputs.push_back({displayName(r->description, r->name), pipewireSourceTypeForRoute(*r),
                        active && active->index == r->index, r->available == SPA_PARAM_AVAILABILITY_no, r->priority});
      selBinding.itemRoutes.push_back({r->index, profileDeviceFor(*r, source, active)});
    }
    dest.controls.push_back(serverDescribeInputs(dest, inputs));
    layout.bind(pipewireRecordingDestination, -1, 2, std::move(selBinding));
    layout.mixer.destinations.push_back(std::move(dest));
  }
};

}  // namespace

uint32_t pipewireSourceTypeForRoute(const pipewireRoute& route) {
  const std::string portType = route.infoOf("port.type");
  if (const uint32_t byType = typeForPortType(portType); byType != MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED) return byType;
  // Routes of a generic type (analog, USB, unknown) are told by their names.
  const uint32_t byName = alsaSourceTypeForPortName(route.name, route.description);
  if (byName != MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED) return byName;
  return portType == "analog" ? MIXERLINE_COMPONENTTYPE_SRC_ANALOG : MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

uint32_t pipewireSourceTypeForNode(const pipewireMixerNode& node) {
  const std::string& form = node.formFactor;
  if (form == "microphone" || form == "webcam" || form == "headset" || form == "handset")
    return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  // A node's name ends in the profile ("analog-stereo"), which says nothing of what is plugged in:
  // the description speaks first.
  return alsaSourceTypeForPortName(node.description, node.name);
}

pipewireMixerLayout pipewireDescribeCard(const pipewireMixerCard& card) {
  layoutBuilder b{card, {}};
  b.layout.mixer.name = card.description;
  b.describePlayback();
  b.describeRecording();
  return std::move(b.layout);
}

int32_t pipewireVolumeToMixer(float volume) {
  if (!(volume > 0.0f)) return 0;  // also NaN
  const double f = std::min(std::cbrt(static_cast<double>(volume)), 1.0);
  return static_cast<int32_t>(std::lround(f * 65535.0));
}

float pipewireVolumeFromMixer(int32_t value) {
  const double f = std::clamp<int32_t>(value, 0, 65535) / 65535.0;
  return static_cast<float>(f * f * f);
}

bool pipewireWriteFor(const pipewireControlBinding& binding, const std::vector<int32_t>& newValues,
                      pipewireWrite& write) {
  write = pipewireWrite{binding.what, binding.object, {}, false, binding.route};
  switch (binding.what) {
    case pipewireControlBinding::kind::sinkVolume:
    case pipewireControlBinding::kind::sourceVolume:
      for (int32_t v : newValues) write.volumes.push_back(pipewireVolumeFromMixer(v));
      return !write.volumes.empty();
    case pipewireControlBinding::kind::sinkMute:
    case pipewireControlBinding::kind::sourceMute:
      write.muted = !newValues.empty() && newValues[0] != 0;
      return !newValues.empty();
    case pipewireControlBinding::kind::inputRoute:
      // The chosen route is set even when it seems in use already: the device may have moved since.
      for (size_t j = 0; j < newValues.size() && j < binding.itemRoutes.size(); ++j)
        if (newValues[j]) {
          write.route = binding.itemRoutes[j];
          return true;
        }
      return false;
  }
  return false;
}
