// A stand-in for the sound server under the mixer backend: serves a recorded server description,
// records every change and applies it to the description, as the server would.
#pragma once

#include <ostream>
#include <vector>

#include "pulseMixerAccess.h"
#include "pulseMixerMapping.h"
#include "pulseServerSnapshot.h"

// Lets a failed comparison print a write in words. The names are picked by the numeric value of
// the kind, so their order must follow that of the enumerators, and a new kind needs an entry here
// as well as a case below.
inline std::ostream& operator<<(std::ostream& os, const pulseWrite& w) {
  static constexpr const char* kinds[] = {"sink volume", "sink mute", "source volume", "source mute", "source port"};
  os << kinds[static_cast<int>(w.what)] << " of '" << w.device << "'";
  switch (w.what) {
    case pulseControlBinding::kind::sinkVolume:
    case pulseControlBinding::kind::sourceVolume:
      for (pa_volume_t v : w.volumes) os << " " << v;
      break;
    case pulseControlBinding::kind::sinkMute:
    case pulseControlBinding::kind::sourceMute:
      os << (w.muted ? " muted" : " unmuted");
      break;
    case pulseControlBinding::kind::sourcePort:
      os << " = " << w.port;
      break;
  }
  return os;
}

class fixtureServerAccess final : public pulseMixerAccess {
public:
  explicit fixtureServerAccess(pulseServerSnapshot s = {}) : server(std::move(s)) {}

  // A look is counted even when the server is unreachable, and then out is left as it was.
  bool snapshot(pulseServerSnapshot& out) override {
    ++looks;
    if (!reachable) return false;
    out = server;
    return true;
  }

  // A refused write is neither recorded nor applied. Otherwise the change is recorded first and
  // true is returned even when no device has that name, so a test has to check the name in writes.
  bool write(const pulseWrite& change) override {
    if (refuseWrites) return false;
    writes.push_back(change);
    const bool sink =
        change.what == pulseControlBinding::kind::sinkVolume || change.what == pulseControlBinding::kind::sinkMute;
    // The kind decides which list is searched, so a sink change cannot touch a source of the same
    // name.
    for (pulseServerDevice& d : sink ? server.sinks : server.sources) {
      if (d.name != change.device) continue;
      switch (change.what) {
        case pulseControlBinding::kind::sinkVolume:
        case pulseControlBinding::kind::sourceVolume:
          d.volumes = change.volumes;
          break;
        case pulseControlBinding::kind::sinkMute:
        case pulseControlBinding::kind::sourceMute:
          d.muted = change.muted;
          break;
        case pulseControlBinding::kind::sourcePort:
          d.activePort = change.port;
          break;
      }
    }
    return true;
  }

  pulseServerSnapshot server;
  bool reachable = true;
  bool refuseWrites = false;
  std::vector<pulseWrite> writes;
  int looks = 0;
};
