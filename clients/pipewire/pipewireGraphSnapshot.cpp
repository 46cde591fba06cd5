/*
 * Classifies nodes by comparing their media.class text, finds nodes and devices by scanning the
 * snapshot's vectors, and pulls the node name out of a default metadata value. Lookups return
 * pointers into those vectors, so a result lasts only until the vectors change or the snapshot
 * goes.
 */
#include "pipewireGraphSnapshot.h"

#include <spa/utils/json.h>

#include <cstring>
#include <string_view>

namespace {
bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

bool pipewireNode::isSink() const { return mediaClass == "Audio/Sink" || mediaClass == "Audio/Duplex"; }

bool pipewireNode::isSource() const {
  return mediaClass == "Audio/Source" || mediaClass == "Audio/Source/Virtual" || mediaClass == "Audio/Duplex";
}

bool pipewireNode::isStream() const { return startsWith(mediaClass, "Stream/"); }

bool pipewireNode::isOurs() const { return pipewirePropertyOf(props, "application.name") == "Tonvell"; }

const pipewireNode* pipewireGraphSnapshot::findNode(const std::string& name) const {
  // An unset default is an empty name; without this test it would match the first node that has no
  // node.name.
  if (name.empty()) return nullptr;
  for (const pipewireNode& n : nodes)
    if (n.name == name) return &n;
  return nullptr;
}

const pipewireNode* pipewireGraphSnapshot::findNodeById(uint32_t id) const {
  for (const pipewireNode& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

const pipewireDevice* pipewireGraphSnapshot::findDevice(uint32_t id) const {
  for (const pipewireDevice& d : devices)
    if (d.id == id) return &d;
  return nullptr;
}

bool pipewireGraphSnapshot::hasAudioEndpoints() const {
  for (const pipewireNode& n : nodes)
    if ((n.isSink() || n.isSource()) && !n.isOurs()) return true;
  return false;
}

std::string pipewirePropertyOf(const pipewireProperties& props, const char* key) {
  const auto found = props.find(key);
  return found == props.end() ? std::string() : found->second;
}

std::string pipewireDefaultNodeName(const char* value) {
  if (!value) return {};
  spa_json outer;
  spa_json_init(&outer, value, std::strlen(value));
  spa_json object;
  if (spa_json_enter_object(&outer, &object) <= 0) {
    // Not an object: a bare name, as an older session manager or a hand-set value may give.
    const std::string_view text(value);
    // Text with a brace or a quote is broken JSON rather than a name, so it gives empty.
    return text.find_first_of("{}\"") == std::string_view::npos ? std::string(text) : std::string();
  }
  char key[64];
  while (spa_json_get_string(&object, key, sizeof key) > 0) {
    // Another key's value is stepped over whole, even a nested one, so the next string read is a
    // key again. With {"id":5,"name":"a"} the 5 is skipped and "a" returned.
    if (std::strcmp(key, "name") != 0) {
      const char* skipped;
      if (spa_json_next(&object, &skipped) <= 0) break;
      continue;
    }
    char name[1024];
    if (spa_json_get_string(&object, name, sizeof name) > 0) return name;
    break;
  }
  return {};
}
