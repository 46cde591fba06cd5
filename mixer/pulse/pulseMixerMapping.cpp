/*
 * Turns one card of a server snapshot into a mixer description and, in the other direction, a
 * control's new values into a pulseWrite. pulseDescribeCard looks up the card's sink and source
 * and has layoutBuilder append the playback destination, then the recording one; beside each
 * control it stores a binding that names the device to write to. A later change finds its binding
 * with bindingAt and passes it to pulseWriteFor. The places in the bindings rest on the order in
 * which destinations and controls are appended, so the two must be changed together.
 */
#include "pulseMixerMapping.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "alsaMixerMapping.h"

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only text is lowered, so part must be given in lower case to be found.
bool contains(std::string_view text, std::string_view part) { return lower(text).find(part) != std::string::npos; }

// The type a port or source name tells. The server's ALSA profiles write names such as
// "analog-input-linein" and "analog-input-headset-mic"; the ALSA element names' rules apply once
// "linein" is read as "line in".
uint32_t typeForName(std::string_view name) {
  if (name.empty()) return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
  // Tested ahead of the ALSA rules, so a name holding one of these words is a microphone whatever
  // else it contains.
  if (contains(name, "headset") || contains(name, "handsfree") || contains(name, "headphone-input"))
    return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  std::string spaced = lower(name);
  // The search resumes 7 characters on, the length of the text put in. In "analog-input-linein"
  // the match is at 13; the string grows to 20 characters, the search resumes at 20 and ends.
  for (size_t at = spaced.find("linein"); at != std::string::npos; at = spaced.find("linein", at + 7))
    spaced.replace(at, 6, "line in");
  return alsaSourceTypeForName(spaced);
}

// The second text is consulted only when the first gives no type, so the order of the arguments
// decides which one wins; pulseSourceTypeForDevice passes the description first.
uint32_t typeForNames(std::string_view name, std::string_view description) {
  const uint32_t byName = typeForName(name);
  return byName != MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED ? byName : typeForName(description);
}

mixerControlDescription volumeControl(const std::vector<pa_volume_t>& volumes) {
  mixerControlDescription c;
  c.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c.name = "Volume";
  c.minimum = 0;
  c.maximum = 65535;
  c.steps = 65536;
  if (volumes.size() <= 1) c.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  for (pa_volume_t v : volumes) c.values.push_back(pulseVolumeToMixer(v));
  // A device without volumes still gets one value, in step with the single channel channelsOf
  // reports for it.
  if (c.values.empty()) c.values.push_back(0);
  return c;
}

// A server's mute is one switch for all channels.
mixerControlDescription muteControl(bool muted) {
  mixerControlDescription c;
  c.type = MIXERCONTROL_CONTROLTYPE_MUTE;
  c.name = "Mute";
  c.maximum = 1;
  c.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  c.values.push_back(muted ? 1 : 0);
  return c;
}

uint32_t channelsOf(const pulseServerDevice& d) {
  return d.volumes.empty() ? 1 : static_cast<uint32_t>(d.volumes.size());
}

// Null stands for "the card has no such device", whether its name is empty or absent from the
// snapshot; the describe methods then leave the controls out.
const pulseServerDevice* findDevice(const std::vector<pulseServerDevice>& devices, const std::string& name) {
  if (name.empty()) return nullptr;
  for (const pulseServerDevice& d : devices)
    if (d.name == name) return &d;
  return nullptr;
}

// The ports of a source from the most to the least preferred (see the header).
std::vector<size_t> portsByPreference(const pulseServerDevice& source) {
  std::vector<size_t> order(source.ports.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Lower ranks come first. Being active outweighs the jack, so the active port leads even when
  // reported unplugged, and unknown availability counts like plugged in.
  auto rank = [&](size_t i) {
    const pulseServerPort& p = source.ports[i];
    return std::make_tuple(p.name == source.activePort ? 0 : 1, p.availability == PA_PORT_AVAILABLE_NO ? 1 : 0);
  };
  // Priority decides only between equal ranks, and the stable sort leaves full ties in the
  // server's order. For A (active, priority 10), B (unplugged, 90) and C (unknown, 80) the ranks
  // are (0,0), (1,1) and (1,0), which gives A, C, B.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return source.ports[a].priority > source.ports[b].priority;
  });
  return order;
}

struct layoutBuilder {
  pulseMixerLayout layout;

  // The position must be the index the control has in its destination's controls, since a change
  // is matched to its binding by place. The source is -1 because the controls built here all sit
  // on the destination line.
  void bind(uint32_t destination, size_t position, pulseControlBinding b) {
    layout.bindings.push_back({mixerControlPlace{destination, -1, static_cast<uint32_t>(position)}, std::move(b)});
  }

  void describePlayback(const pulseServerDevice* sink) {
    mixerLineDescription dest;
    dest.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    dest.targetType = MIXERLINE_TARGETTYPE_WAVEOUT;
    dest.name = "Playback";
    dest.channels = 2;
    if (sink) {
      dest.channels = channelsOf(*sink);
      dest.controls.push_back(volumeControl(sink->volumes));
      bind(pulsePlaybackDestination, 0, {pulseControlBinding::kind::sinkVolume, sink->name, {}});
      dest.controls.push_back(muteControl(sink->muted));
      bind(pulsePlaybackDestination, 1, {pulseControlBinding::kind::sinkMute, sink->name, {}});
    }
    // Appended even without a sink, so that the recording destination keeps index 1.
    layout.mixer.destinations.push_back(std::move(dest));
  }

  void describeRecording(const pulseServerDevice* source) {
    mixerLineDescription dest;
    dest.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    dest.targetType = MIXERLINE_TARGETTYPE_WAVEIN;
    dest.name = "Recording";
    dest.channels = 2;
    if (!source) {
      layout.mixer.destinations.push_back(std::move(dest));
      return;
    }
    dest.channels = channelsOf(*source);
    dest.controls.push_back(volumeControl(source->volumes));
    bind(pulseRecordingDestination, 0, {pulseControlBinding::kind::sourceVolume, source->name, {}});
    dest.controls.push_back(muteControl(source->muted));
    bind(pulseRecordingDestination, 1, {pulseControlBinding::kind::sourceMute, source->name, {}});

    if (source->ports.empty()) {
      mixerLineDescription whole;
      whole.name = source->description.empty() ? source->name : source->description;
      whole.componentType = pulseSourceTypeForDevice(*source);
      whole.channels = dest.channels;
      dest.sources.push_back(std::move(whole));
      layout.mixer.destinations.push_back(std::move(dest));
      return;
    }

    const std::vector<size_t> preferred = portsByPreference(*source);
    const size_t n = preferred.size();
    dest.sources.assign(n, {});
    std::vector<int> sourceIndex(n);  // by port
    for (size_t rank = 0; rank < n; ++rank) {
      const pulseServerPort& p = source->ports[preferred[rank]];
      // The best port takes the highest source index. With ports A, B, C in the server's order and
      // preferred = {0, 2, 1}, A becomes source 2, C source 1 and B source 0, so sourceIndex is
      // {2, 0, 1}.
      const size_t at = n - 1 - rank;
      sourceIndex[preferred[rank]] = static_cast<int>(at);
      mixerLineDescription& line = dest.sources[at];
      line.name = p.description.empty() ? p.name : p.description;
      line.componentType = pulseSourceTypeForPort(p);
      line.channels = dest.channels;
    }

    // The selector lists the ports in the server's order.
    mixerControlDescription sel;
    sel.type = MIXERCONTROL_CONTROLTYPE_MUX;
    sel.flags = MIXERCONTROL_CONTROLF_UNIFORM;
    sel.name = "Input Source";
    sel.maximum = 1;
    pulseControlBinding selBinding{pulseControlBinding::kind::sourcePort, source->name, {}};
    // Items, values and itemPorts grow together, so index i means the same port in all three;
    // pulseWriteFor relies on this. The lines are numbered by preference and the items are not,
    // hence the detour through sourceIndex.
    for (size_t i = 0; i < n; ++i) {
      const pulseServerPort& p = source->ports[i];
      sel.items.push_back({p.description.empty() ? p.name : p.description, sourceIndex[i], 0, 0});
      sel.values.push_back(p.name == source->activePort ? 1 : 0);
      selBinding.itemPorts.push_back(p.name);
    }
    dest.controls.push_back(std::move(sel));
    bind(pulseRecordingDestination, 2, std::move(selBinding));
    layout.mixer.destinations.push_back(std::move(dest));
  }
};

}  // namespace

uint32_t pulseSourceTypeForPort(const pulseServerPort& port) {
  switch (port.type) {
    case PA_DEVICE_PORT_TYPE_MIC:
    case PA_DEVICE_PORT_TYPE_HEADSET:
    case PA_DEVICE_PORT_TYPE_HANDSET:
    case PA_DEVICE_PORT_TYPE_HANDSFREE:
      return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    case PA_DEVICE_PORT_TYPE_LINE:
      return MIXERLINE_COMPONENTTYPE_SRC_LINE;
    case PA_DEVICE_PORT_TYPE_SPDIF:
    case PA_DEVICE_PORT_TYPE_HDMI:
      return MIXERLINE_COMPONENTTYPE_SRC_DIGITAL;
    case PA_DEVICE_PORT_TYPE_AUX:
    case PA_DEVICE_PORT_TYPE_RADIO:
    case PA_DEVICE_PORT_TYPE_TV:
    case PA_DEVICE_PORT_TYPE_VIDEO:
      return MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
    case PA_DEVICE_PORT_TYPE_PHONE:
      return MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE;
    default:
      break;
  }
  // Servers before 14.0, and ports of a generic type (analog, USB, unknown), are told by their names.
  const uint32_t byName = typeForNames(port.name, port.description);
  if (byName != MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED) return byName;
  // The analog type is so general that it counts only after both name and description have failed
  // to tell more.
  return port.type == PA_DEVICE_PORT_TYPE_ANALOG ? MIXERLINE_COMPONENTTYPE_SRC_ANALOG
                                                 : MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

uint32_t pulseSourceTypeForDevice(const pulseServerDevice& source) {
  const std::string form = pulsePropertyOf(source.properties, PA_PROP_DEVICE_FORM_FACTOR);
  if (form == "microphone" || form == "webcam" || form == "headset" || form == "handset")
    return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  // A source's name ends in the profile ("analog-stereo"), which says nothing of what is plugged in:
  // the description speaks first.
  return typeForNames(source.description, source.name);
}

// The result points into bindings, so it is good only while the layout lives and its bindings are
// unchanged. Null means the place has no binding, which writeControl answers with
// MMSYSERR_NOTSUPPORTED.
const pulseControlBinding* pulseMixerLayout::bindingAt(const mixerControlPlace& place) const {
  for (const auto& [at, binding] : bindings)
    if (at.destination == place.destination && at.source == place.source && at.position == place.position)
      return &binding;
  return nullptr;
}

pulseMixerLayout pulseDescribeCard(const pulseCardEntry& card, const pulseServerSnapshot& snapshot) {
  layoutBuilder b;
  b.layout.mixer.name = card.description;
  b.describePlayback(findDevice(snapshot.sinks, card.sinkName));
  b.describeRecording(findDevice(snapshot.sources, card.sourceName.empty() ? card.monitorSourceName : card.sourceName));
  // The layout is a member of b, not a local of its own, so without the move it would be copied.
  return std::move(b.layout);
}

// The cap comes before scaling: with PA_VOLUME_NORM at 65536, a volume of 131072 reads as 65535,
// and 32768 gives 32767.5, which rounds to 32768.
int32_t pulseVolumeToMixer(pa_volume_t volume) {
  const double f = std::min<double>(volume, PA_VOLUME_NORM) / static_cast<double>(PA_VOLUME_NORM);
  return static_cast<int32_t>(std::lround(f * 65535.0));
}

// Values outside the range are clamped, so this never asks for more than 100 %: 65535 gives
// exactly PA_VOLUME_NORM, and a negative value gives 0.
pa_volume_t pulseVolumeFromMixer(int32_t value) {
  const double f = std::clamp<int32_t>(value, 0, 65535) / 65535.0;
  return static_cast<pa_volume_t>(std::lround(f * static_cast<double>(PA_VOLUME_NORM)));
}

bool pulseWriteFor(const pulseControlBinding& binding, const std::vector<int32_t>& newValues, pulseWrite& write) {
  // Everything is reset first, so nothing of an earlier change stays in write. On a false result
  // it still holds the kind and device and must not be sent.
  write = pulseWrite{binding.what, binding.device, {}, false, {}};
  switch (binding.what) {
    case pulseControlBinding::kind::sinkVolume:
    case pulseControlBinding::kind::sourceVolume:
      for (int32_t v : newValues) write.volumes.push_back(pulseVolumeFromMixer(v));
      return !write.volumes.empty();
    case pulseControlBinding::kind::sinkMute:
    case pulseControlBinding::kind::sourceMute:
      // Mute is uniform, so the first value speaks for all channels and any nonzero value mutes.
      write.muted = !newValues.empty() && newValues[0] != 0;
      return !newValues.empty();
    case pulseControlBinding::kind::sourcePort:
      // The chosen port is set even when it seems chosen already: the server may have moved since.
      for (size_t j = 0; j < newValues.size() && j < binding.itemPorts.size(); ++j)
        if (newValues[j]) {
          write.port = binding.itemPorts[j];
          return true;
        }
      return false;
  }
  return false;
}
