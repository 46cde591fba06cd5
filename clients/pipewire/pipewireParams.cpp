/*
 * Translates in both directions between SPA pods and the plain route and volume structures.
 * Parsing walks an object's properties, hands each known key to a small typed reader and copies
 * the value out, so the results outlive the pod. Building goes through one helper that opens the
 * object, lets a callback write the properties and then checks that everything fitted the caller's
 * buffer. The two directions have to agree on keys, element types and the leading count of the
 * info struct. No state is kept between calls.
 */
#include "pipewireParams.h"

#include <spa/param/param.h>
#include <spa/param/props.h>
#include <spa/param/route.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

#include <algorithm>

namespace {

// A value a device may offer as a choice counts by its default.
const spa_pod* valueOf(const spa_pod* pod) {
  // The pointer returned still points into the given pod, so it lasts no longer than that pod
  // does. A choice stores its default first: for default 5 in a range of 0 to 10, callers read 5.
  uint32_t count = 0;
  uint32_t choice = 0;
  return spa_pod_is_choice(pod) ? spa_pod_get_values(pod, &count, &choice) : pod;
}

// A type mismatch returns false and leaves out alone, which is how pipewireParseRoute keeps a
// field's default while ignoring the result.
bool readInt(const spa_pod* pod, int32_t& out) { return spa_pod_get_int(valueOf(pod), &out) == 0; }
bool readId(const spa_pod* pod, uint32_t& out) { return spa_pod_get_id(valueOf(pod), &out) == 0; }

bool readString(const spa_pod* pod, std::string& out) {
  const char* s = nullptr;
  if (spa_pod_get_string(pod, &s) != 0 || !s) return false;
  out = s;
  return true;
}

// The bytes are copied as T without conversion, so element type and size must both match;
// otherwise the vector is empty. The null test has to come first, because it shows that the pod is
// an array, which the two macros take for granted. Two floats fill 8 bytes, so count is 2.
template <typename T>
std::vector<T> readArray(const spa_pod* pod, uint32_t type) {
  uint32_t count = 0;
  const void* values = spa_pod_get_array(pod, &count);
  if (!values || SPA_POD_ARRAY_VALUE_TYPE(pod) != type || SPA_POD_ARRAY_VALUE_SIZE(pod) != sizeof(T)) return {};
  const auto* first = static_cast<const T*>(values);
  return std::vector<T>(first, first + count);
}

// Struct(Int n, (String key, String value)*n): keys and values, as many as the struct holds.
std::map<std::string, std::string> readInfo(const spa_pod* pod) {
  std::map<std::string, std::string> info;
  if (!spa_pod_is_struct(pod)) return info;
  bool counted = false;
  // Strings alternate between key and value: "port.type" waits in key until "mic" completes the
  // pair. A repeated key keeps its last value.
  std::string key;
  bool haveKey = false;
  const void* body = SPA_POD_BODY_CONST(pod);
  const uint32_t size = SPA_POD_BODY_SIZE(pod);
  for (auto* item = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, item);
       item = static_cast<const spa_pod*>(spa_pod_next(item))) {
    // The count is skipped unread; the walk ends at the struct's bounds or at the first item that
    // is no string.
    if (!counted) {  // the item count leads
      counted = true;
      continue;
    }
    std::string text;
    // Pairs already stored are kept here, while a key still waiting for its value is dropped.
    if (!readString(item, text)) break;
    if (haveKey)
      info[key] = text;
    else
      key = text;
    haveKey = !haveKey;
  }
  return info;
}

// An object of this type and param id whose properties `body` writes; null when it does not fit.
template <typename Body>
const spa_pod* buildObject(uint8_t* buffer, size_t size, uint32_t type, uint32_t id, Body body) {
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, static_cast<uint32_t>(size));
  spa_pod_frame f{};
  spa_pod_builder_push_object(&b, &f, type, id);
  body(b);
  const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
  // The builder goes on advancing its offset once the buffer is full, so the offset shows the size
  // needed. An 80-byte pod in a 64-byte buffer ends at 80 and yields null.
  return b.state.offset <= size ? pod : nullptr;
}

}  // namespace

// An absent key and a key stored with an empty value look the same to the caller.
std::string pipewireRoute::infoOf(const std::string& key) const {
  const auto it = info.find(key);
  return it == info.end() ? std::string() : it->second;
}

bool pipewireRoute::serves(int32_t profileDevice) const {
  return std::find(devices.begin(), devices.end(), profileDevice) != devices.end();
}

// The first match wins. The pointer refers to an element of active, so changing that vector can
// invalidate it.
const pipewireRoute* pipewireDeviceParams::activeOn(int32_t profileDevice, uint32_t direction) const {
  for (const pipewireRoute& r : active)
    if (r.device == profileDevice && r.direction == direction) return &r;
  return nullptr;
}

// Merges into params, and sets known only when volumes or a readable mute turn up. A Props object
// with neither still returns true but leaves known as it was.
bool pipewireParseProps(const spa_pod* pod, pipewireNodeParams& params) {
  if (!pod || !spa_pod_is_object_type(pod, SPA_TYPE_OBJECT_Props)) return false;
  const auto* object = reinterpret_cast<const spa_pod_object*>(pod);
  const spa_pod_prop* prop = nullptr;
  SPA_POD_OBJECT_FOREACH(object, prop) {
    switch (prop->key) {
      case SPA_PROP_channelVolumes:
        params.volumes = readArray<float>(&prop->value, SPA_TYPE_Float);
        params.known = true;
        break;
      case SPA_PROP_mute: {
        bool muted = false;
        if (spa_pod_get_bool(valueOf(&prop->value), &muted) == 0) {
          params.muted = muted;
          params.known = true;
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Collects into a local route and moves it out only once an index was read, so on failure the
// caller's route is unchanged. On success it is replaced whole: a missing device becomes -1 even
// if route held 3 before.
bool pipewireParseRoute(const spa_pod* pod, pipewireRoute& route) {
  if (!pod || !spa_pod_is_object_type(pod, SPA_TYPE_OBJECT_ParamRoute)) return false;
  pipewireRoute r;
  bool indexed = false;
  const auto* object = reinterpret_cast<const spa_pod_object*>(pod);
  const spa_pod_prop* prop = nullptr;
  SPA_POD_OBJECT_FOREACH(object, prop) {
    const spa_pod* v = &prop->value;
    switch (prop->key) {
      case SPA_PARAM_ROUTE_index:
        indexed = readInt(v, r.index);
        break;
      case SPA_PARAM_ROUTE_direction:
        readId(v, r.direction);
        break;
      case SPA_PARAM_ROUTE_device:
        readInt(v, r.device);
        break;
      case SPA_PARAM_ROUTE_name:
        readString(v, r.name);
        break;
      case SPA_PARAM_ROUTE_description:
        readString(v, r.description);
        break;
      case SPA_PARAM_ROUTE_priority:
        readInt(v, r.priority);
        break;
      case SPA_PARAM_ROUTE_available:
        readId(v, r.available);
        break;
      case SPA_PARAM_ROUTE_info:
        r.info = readInfo(v);
        break;
      case SPA_PARAM_ROUTE_profiles:
        r.profiles = readArray<int32_t>(v, SPA_TYPE_Int);
        break;
      case SPA_PARAM_ROUTE_devices:
        r.devices = readArray<int32_t>(v, SPA_TYPE_Int);
        break;
      case SPA_PARAM_ROUTE_props:
        pipewireParseProps(v, r.props);
        break;
      default:
        break;
    }
  }
  if (!indexed) return false;
  route = std::move(r);
  return true;
}

const spa_pod* pipewireVolumePod(uint8_t* buffer, size_t size, const std::vector<float>& volumes) {
  return buildObject(buffer, size, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, [&](spa_pod_builder& b) {
    // This writes only the key and flags; the value has to be the very next thing built.
    spa_pod_builder_prop(&b, SPA_PROP_channelVolumes, 0);
    spa_pod_builder_array(&b, sizeof(float), SPA_TYPE_Float, static_cast<uint32_t>(volumes.size()), volumes.data());
  });
}

const spa_pod* pipewireMutePod(uint8_t* buffer, size_t size, bool muted) {
  return buildObject(buffer, size, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, [&](spa_pod_builder& b) {
    spa_pod_builder_prop(&b, SPA_PROP_mute, 0);
    spa_pod_builder_bool(&b, muted);
  });
}

const spa_pod* pipewireRoutePod(uint8_t* buffer, size_t size, const pipewireRoute& r, uint32_t paramId) {
  return buildObject(buffer, size, SPA_TYPE_OBJECT_ParamRoute, paramId, [&](spa_pod_builder& b) {
    // The closing 0 ends the variable list of key and value pairs; without it the builder would
    // read past the arguments.
    spa_pod_builder_add(&b, SPA_PARAM_ROUTE_index, SPA_POD_Int(r.index), SPA_PARAM_ROUTE_direction,
                        SPA_POD_Id(r.direction), SPA_PARAM_ROUTE_name, SPA_POD_String(r.name.c_str()),
                        SPA_PARAM_ROUTE_description, SPA_POD_String(r.description.c_str()), SPA_PARAM_ROUTE_priority,
                        SPA_POD_Int(r.priority), SPA_PARAM_ROUTE_available, SPA_POD_Id(r.available), 0);
    // A negative device is left out, and parsing the pod then gives the default of -1 again.
    if (r.device >= 0) spa_pod_builder_add(&b, SPA_PARAM_ROUTE_device, SPA_POD_Int(r.device), 0);
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_info, 0);
    spa_pod_frame info{};
    spa_pod_builder_push_struct(&b, &info);
    // The count must lead, because readInfo drops the first item: one entry becomes Struct(1,
    // "port.type", "mic").
    spa_pod_builder_int(&b, static_cast<int32_t>(r.info.size()));
    for (const auto& [key, value] : r.info) {
      spa_pod_builder_string(&b, key.c_str());
      spa_pod_builder_string(&b, value.c_str());
    }
    spa_pod_builder_pop(&b, &info);
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_profiles, 0);
    spa_pod_builder_array(&b, sizeof(int32_t), SPA_TYPE_Int, static_cast<uint32_t>(r.profiles.size()),
                          r.profiles.data());
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_devices, 0);
    spa_pod_builder_array(&b, sizeof(int32_t), SPA_TYPE_Int, static_cast<uint32_t>(r.devices.size()), r.devices.data());
    // Writing Props for an unknown state would make the parser report known as true, with no
    // volumes and mute off.
    if (r.props.known) {
      spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_props, 0);
      spa_pod_frame props{};
      // The id differs from that of a node's Props, but pipewireParseProps checks only the object
      // type and accepts both.
      spa_pod_builder_push_object(&b, &props, SPA_TYPE_OBJECT_Props, SPA_PARAM_Route);
      spa_pod_builder_prop(&b, SPA_PROP_channelVolumes, 0);
      spa_pod_builder_array(&b, sizeof(float), SPA_TYPE_Float, static_cast<uint32_t>(r.props.volumes.size()),
                            r.props.volumes.data());
      spa_pod_builder_prop(&b, SPA_PROP_mute, 0);
      spa_pod_builder_bool(&b, r.props.muted);
      spa_pod_builder_pop(&b, &props);
    }
  });
}

// Null means "do not mention this property", which keeps an explicit false apart from no change:
// muted pointing to false writes an unmute, while a null muted writes nothing about mute.
const spa_pod* pipewireRoutePropsPod(uint8_t* buffer, size_t size, int32_t index, int32_t device,
                                     const std::vector<float>* volumes, const bool* muted) {
  return buildObject(buffer, size, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_Route, [&](spa_pod_builder& b) {
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_index, 0);
    spa_pod_builder_int(&b, index);
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_device, 0);
    spa_pod_builder_int(&b, device);
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_props, 0);
    spa_pod_frame props{};
    spa_pod_builder_push_object(&b, &props, SPA_TYPE_OBJECT_Props, SPA_PARAM_Route);
    if (volumes) {
      spa_pod_builder_prop(&b, SPA_PROP_channelVolumes, 0);
      spa_pod_builder_array(&b, sizeof(float), SPA_TYPE_Float, static_cast<uint32_t>(volumes->size()), volumes->data());
    }
    if (muted) {
      spa_pod_builder_prop(&b, SPA_PROP_mute, 0);
      spa_pod_builder_bool(&b, *muted);
    }
    // The inner object must be closed before the next route property, or save would land inside
    // Props.
    spa_pod_builder_pop(&b, &props);
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_save, 0);
    spa_pod_builder_bool(&b, true);
  });
}

// Carries no Props, so the request selects the route without stating a volume or mute.
const spa_pod* pipewireRouteChoicePod(uint8_t* buffer, size_t size, int32_t index, int32_t device) {
  return buildObject(buffer, size, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_Route, [&](spa_pod_builder& b) {
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_index, 0);
    spa_pod_builder_int(&b, index);
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_device, 0);
    spa_pod_builder_int(&b, device);
    spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_save, 0);
    spa_pod_builder_bool(&b, true);
  });
}
