// pipewireParamWatch: the volume of every audio sink and source node, and the routes of every audio
// device, kept current on the process's one PipeWire connection; and the changes the mixer makes to
// them.
//
// The watch binds each such node and device (a proxy of its own, beside the connection's) and reads
// the params the mixer shows: Props of a node, EnumRoute and Route of a device. It reads a param
// again whenever the object's info says that param changed (its serial flag flips), from whatever
// client the change came; an enumeration's results become the copy at once when the round trip that
// follows it returns, so a list that shrank or emptied is never left half old. Pods are read on the
// loop thread; callers get copies from any thread.
//
// When the daemon is lost every proxy goes with the core; the watch binds the objects of the new core
// as the graph announces them.
//
// Bounded: every call that waits takes a time limit and never runs on the loop thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "pipewireConnection.h"
#include "pipewireParams.h"

struct pipewireWatchedObject;  // one bound node or device (private to pipewireParamWatch.cpp)

class pipewireParamWatch {
public:
  explicit pipewireParamWatch(pipewireConnection& connection);
  ~pipewireParamWatch();
  pipewireParamWatch(const pipewireParamWatch&) = delete;
  pipewireParamWatch& operator=(const pipewireParamWatch&) = delete;

  // Binds what the graph holds and is not bound yet, and waits at most timeoutMs until the params of
  // every watched object have been read and every read asked for has answered, changes of other
  // clients the daemon has told of included. False when not connected or the time ran out (the copy
  // then holds what was read).
  bool settle(uint32_t timeoutMs);

  // Copies of what was last read (default values for an object not read). Any thread.
  pipewireNodeParams nodeParams(uint32_t nodeId) const;
  pipewireDeviceParams deviceParams(uint32_t deviceId) const;

  // Changes; each returns once the daemon has answered (true) or refused or timeoutMs passed (false).
  // An object that is not watched (gone, or not an audio node or device) refuses.
  bool setNodeVolumes(uint32_t nodeId, const std::vector<float>& volumes, uint32_t timeoutMs);
  bool setNodeMute(uint32_t nodeId, bool muted, uint32_t timeoutMs);
  // Puts route `index` in use on profile device `profileDevice` of the device.
  bool setRoute(uint32_t deviceId, int32_t index, int32_t profileDevice, uint32_t timeoutMs);
  // The volume or mute of the route in use (index) on a profile device: a sound card's node's volume.
  bool setRouteVolumes(uint32_t deviceId, int32_t index, int32_t profileDevice, const std::vector<float>& volumes,
                       uint32_t timeoutMs);
  bool setRouteMute(uint32_t deviceId, int32_t index, int32_t profileDevice, bool muted, uint32_t timeoutMs);

private:
  friend struct pipewireWatchedObject;
  void changedLocked(const pipewireChange& change);
  void bindGraphLocked();
  void bindLocked(uint32_t id, bool device);
  void dropAllLocked();
  bool settledLocked() const;
  // Sends one param to a watched object and waits for the daemon's answer (the loop locked by the caller).
  bool setParam(uint32_t id, bool device, uint32_t paramId, const spa_pod* pod, uint32_t timeoutMs);

  pipewireConnection& connection_;
  uint64_t listenerId_ = 0;
  // Guarded by the loop lock.
  std::map<uint32_t, std::unique_ptr<pipewireWatchedObject>> watched_;
  uint64_t generation_ = 0;  // the core the proxies in watched_ belong to

  // What was read; written on the loop thread with the loop lock and copyMutex_ held.
  mutable std::mutex copyMutex_;
  std::map<uint32_t, pipewireNodeParams> nodes_;
  std::map<uint32_t, pipewireDeviceParams> devices_;
};
