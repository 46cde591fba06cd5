// What the PipeWire daemon's graph holds for sound, as plain data: its audio nodes and devices, the
// default source and sink, and the graph's clock.
//
// The data is a copy: nothing in it points into libpipewire, so it can be kept, compared and built by
// hand in tests. Ids are the registry's global ids (reused after an object goes; object.serial is not).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using pipewireProperties = std::map<std::string, std::string>;

// The registry's "no object" id (SPA_ID_INVALID), without the SPA headers.
inline constexpr uint32_t kPipewireNoId = 0xffffffffu;

// A node whose media.class names audio: a sink, a source, a duplex node, or a stream.
struct pipewireNode {
  uint32_t id = kPipewireNoId;
  uint64_t serial = 0;                // object.serial: never reused while the daemon runs
  std::string name;                   // node.name ("alsa_output.pci-0000_00_1b.0.analog-stereo")
  std::string description;            // node.description, else node.nick, else node.name
  std::string mediaClass;             // "Audio/Sink", "Audio/Source", "Audio/Duplex", "Stream/Input/Audio", ...
  uint32_t deviceId = kPipewireNoId;  // device.id: the device it belongs to, or kPipewireNoId
  pipewireProperties props;           // every property the node has told (its info, else its global)

  // A node that plays into hardware or a null sink: Audio/Sink or Audio/Duplex (not a stream).
  bool isSink() const;
  // A node that records: Audio/Source, Audio/Source/Virtual or Audio/Duplex (not a stream).
  bool isSource() const;
  // An application's stream (media.class Stream/...).
  bool isStream() const;
  // Made by this program (application.name "Tonvell"): never counted as the desktop's sound.
  bool isOurs() const;
};

// A device of media.class Audio/Device (a sound card as a session manager sees it).
struct pipewireDevice {
  uint32_t id = kPipewireNoId;
  uint64_t serial = 0;
  std::string name;         // device.name ("alsa_card.pci-0000_00_1b.0")
  std::string description;  // device.description, else device.nick, else device.name
  pipewireProperties props;
};

struct pipewireGraphSnapshot {
  std::vector<pipewireNode> nodes;  // in the order the registry announced them
  std::vector<pipewireDevice> devices;
  // From the "default" metadata (default.audio.source / default.audio.sink): the node names the
  // session manager uses now; empty when it says none (or there is no such metadata).
  std::string defaultSourceName;
  std::string defaultSinkName;
  // What the user chose (default.configured.audio.*), which may name a node that is absent now.
  std::string configuredSourceName;
  std::string configuredSinkName;
  // From the "settings" metadata; 0 when not told.
  uint32_t clockRate = 0;
  uint32_t clockQuantum = 0;
  uint32_t clockForceRate = 0;
  uint32_t clockForceQuantum = 0;
  bool hasDefaultMetadata = false;
  bool hasSettingsMetadata = false;

  const pipewireNode* findNode(const std::string& name) const;
  const pipewireNode* findNodeById(uint32_t id) const;
  const pipewireDevice* findDevice(uint32_t id) const;
  const pipewireNode* defaultSource() const { return findNode(defaultSourceName); }
  const pipewireNode* defaultSink() const { return findNode(defaultSinkName); }
  // The rate the graph runs at: the forced one, else clock.rate (0 when not told).
  uint32_t graphRate() const { return clockForceRate ? clockForceRate : clockRate; }
  // The graph's quantum in frames: the forced one, else clock.quantum (0 when not told).
  uint32_t graphQuantum() const { return clockForceQuantum ? clockForceQuantum : clockQuantum; }
  // True when some node carries the desktop's sound: a sink or source that is not ours.
  bool hasAudioEndpoints() const;
};

// The value of a property, or empty.
std::string pipewirePropertyOf(const pipewireProperties& props, const char* key);

// The node name in a "default" metadata value: JSON {"name":"alsa_output..."}; empty when the value
// is not such an object (a bare name is taken as it is).
std::string pipewireDefaultNodeName(const char* value);
