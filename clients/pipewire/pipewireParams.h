// What PipeWire says about the volume of a node and the routes of a device, as plain data, and the
// translation between that data and the pods PipeWire speaks.
//
// A node's Props carry its channel volumes (linear amplitude, 1.0 = 100 %) and its mute switch. A
// device (a sound card) lists every route it knows in EnumRoute - a jack or connector such as the
// microphone or the line input, with its direction, type and whether something is plugged in - and
// the routes in use in Route, one per profile device (the "card.profile.device" of its node).
//
// The data is a copy: nothing in it points into a pod, so it can be kept, compared and built by hand
// in tests. The parsers take what they understand and leave the rest as it was, so that a newer
// PipeWire's extra fields do no harm.
#pragma once

#include <spa/pod/pod.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A node's Props.
struct pipewireNodeParams {
  bool known = false;          // a Props param was seen
  std::vector<float> volumes;  // one per channel; empty when the node has none
  bool muted = false;

  bool operator==(const pipewireNodeParams&) const = default;
};

// One route of a device, as EnumRoute lists it or Route says it is in use.
struct pipewireRoute {
  int32_t index = -1;
  uint32_t direction = 0;  // enum spa_direction: SPA_DIRECTION_INPUT is a route that records
  int32_t device = -1;     // Route: the profile device it is in use on
  std::string name;        // "analog-input-mic"
  std::string description;
  int32_t priority = 0;
  uint32_t available = 0;                   // enum spa_param_availability
  std::map<std::string, std::string> info;  // "port.type" = "mic", "line", ...
  std::vector<int32_t> devices;             // EnumRoute: the profile devices it can serve
  std::vector<int32_t> profiles;            // EnumRoute: the profiles it belongs to
  pipewireNodeParams props;                 // Route: the route's own volume and mute

  // The value of an info key, or empty.
  std::string infoOf(const std::string& key) const;
  bool serves(int32_t profileDevice) const;

  bool operator==(const pipewireRoute&) const = default;
};

// A device's routes.
struct pipewireDeviceParams {
  bool known = false;                 // an EnumRoute or Route param was seen
  std::vector<pipewireRoute> routes;  // EnumRoute
  std::vector<pipewireRoute> active;  // Route

  // The route in use on a profile device in that direction, or null.
  const pipewireRoute* activeOn(int32_t profileDevice, uint32_t direction) const;

  bool operator==(const pipewireDeviceParams&) const = default;
};

// Takes the volume and mute a Props object holds into params (fields it lacks stay as they were);
// false when the pod is no Props object.
bool pipewireParseProps(const spa_pod* pod, pipewireNodeParams& params);
// Reads a ParamRoute object; false when the pod is none or has no index.
bool pipewireParseRoute(const spa_pod* pod, pipewireRoute& route);

// Pods for the changes the mixer makes, built into buffer (the pod lives there); null when it does
// not fit.
const spa_pod* pipewireVolumePod(uint8_t* buffer, size_t size, const std::vector<float>& volumes);
const spa_pod* pipewireMutePod(uint8_t* buffer, size_t size, bool muted);
// A route as a device tells it in EnumRoute or Route (paramId): what pipewireParseRoute reads.
const spa_pod* pipewireRoutePod(uint8_t* buffer, size_t size, const pipewireRoute& route, uint32_t paramId);
// Sets the volume or the mute (whichever is given) of route `index` in use on profile device `device`:
// the volume of a sound card's node as volume controls set it, kept by the session manager.
const spa_pod* pipewireRoutePropsPod(uint8_t* buffer, size_t size, int32_t index, int32_t device,
                                     const std::vector<float>* volumes, const bool* muted);
// Puts route `index` in use on profile device `device`, kept by the session manager for the next
// start as a route chosen in a volume control is.
const spa_pod* pipewireRouteChoicePod(uint8_t* buffer, size_t size, int32_t index, int32_t device);
