// What a sound server (PulseAudio, or PipeWire through pipewire-pulse) says about its cards, sources
// and sinks, as plain data, and the reader that asks for it.
//
// The data is a copy: nothing in it points into libpulse, so it can be kept, compared and built by
// hand in tests (fixtures of real cards are written in these terms). Numbers and enumerations keep
// libpulse's meaning (PA_INVALID_INDEX, pa_device_port_type_t, pa_port_available_t, pa_volume_t).
#pragma once

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using pulseProperties = std::map<std::string, std::string>;

// One port of a source or sink: a jack or connector the device can be switched to.
struct pulseServerPort {
  std::string name;                                   // "analog-input-mic"
  std::string description;                            // "Microphone"
  uint32_t type = PA_DEVICE_PORT_TYPE_UNKNOWN;        // pa_device_port_type_t (servers before 14.0 say unknown)
  uint32_t availability = PA_PORT_AVAILABLE_UNKNOWN;  // pa_port_available_t
  uint32_t priority = 0;                              // higher: the better default
};

// A source or a sink.
struct pulseServerDevice {
  uint32_t index = PA_INVALID_INDEX;
  std::string name;
  std::string description;
  uint32_t card = PA_INVALID_INDEX;  // the card it belongs to, or PA_INVALID_INDEX
  pulseProperties properties;
  std::vector<pulseServerPort> ports;
  std::string activePort;            // empty when it has no port
  std::vector<pa_volume_t> volumes;  // one per channel
  pa_volume_t baseVolume = PA_VOLUME_NORM;
  bool muted = false;
  bool monitor = false;                       // a source that records what a sink plays ("<sink>.monitor")
  uint32_t monitorOfSink = PA_INVALID_INDEX;  // a monitor: the index of that sink
};

struct pulseServerCard {
  uint32_t index = PA_INVALID_INDEX;
  std::string name;  // "alsa_card.pci-0000_00_1b.0"
  pulseProperties properties;

  // device.description, else the card's name.
  std::string description() const;
};

struct pulseServerSnapshot {
  std::vector<pulseServerCard> cards;  // in the order the server lists them
  std::vector<pulseServerDevice> sources;
  std::vector<pulseServerDevice> sinks;
  std::string defaultSourceName;
  std::string defaultSinkName;

  const pulseServerDevice* findSource(const std::string& name) const;
  const pulseServerDevice* findSink(const std::string& name) const;
};

// The value of a property, or empty.
std::string pulsePropertyOf(const pulseProperties& properties, const char* key);

// Asks the server for everything above through an established context (PA_CONTEXT_READY) of a
// threaded main loop, which must not be locked by the caller nor be the calling thread. Waits at most
// timeoutMs for the answers; false when the context is not ready, a request fails, the server goes
// away or the time runs out (the requests still pending are then cancelled). The snapshot is
// replaced only on success.
bool readServerSnapshot(pa_threaded_mainloop* loop, pa_context* context, pulseServerSnapshot& snapshot,
                        uint32_t timeoutMs);
