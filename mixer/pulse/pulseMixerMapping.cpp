/*
 * Turns a sound server's description of a card into a mixer layout, and new control values back
 * into a write for the server. pulseDescribeCard finds the card's sink and source by name and has
 * the builder add the playback destination, then the recording one, binding each control to the
 * name of its device. pulseWriteFor later reads such a binding to fill a pulseWrite. The two
 * volume functions convert between the server's scale and the mixer's 0 to 65535, one for each
 * direction.
 */
#include "pulseMixerMapping.h"

#include <algorithm>
#include <cmath>

#include "alsaMixerMapping.h"
#include "serverMixerParts.h"

namespace {

mixerControlDescription volumeControl(const std::vector<pa_volume_t>& volumes) {
  std::vector<int32_t> values;
  for (pa_volume_t v : volumes) values.push_back(pulseVolumeToMixer(v));
  return serverVolumeControl(values);
}

// A device that reports no volumes counts as one channel, so its line never has zero channels.
uint32_t channelsOf(const pulseServerDevice& d) {
  return d.volumes.empty() ? 1 : static_cast<uint32_t>(d.volumes.size());
}

// An empty name stands for a device the card does not have and gives null. The result points into
// the vector passed in, so it must not outlive the snapshot.
const pulseServerDevice* findDevice(const std::vector<pulseServerDevice>& devices, const std::string& name) {
  if (name.empty()) return nullptr;
  for (const pulseServerDevice& d : devices)
    if (d.name == name) return &d;
  return nullptr;
}

// The third argument of each bind is the position of the control just pushed to dest: 0 volume, 1
// mute, 2 selector. Whoever adds or reorders controls must keep the two in step, or a change would
// reach the wrong setting.
struct layoutBuilder {
  pulseMixerLayout layout;

  void describePlayback(const pulseServerDevice* sink) {
    mixerLineDescription dest = serverPlaybackLine();
    if (sink) {
      dest.channels = channelsOf(*sink);
      dest.controls.push_back(volumeControl(sink->volumes));
      layout.bind(pulsePlaybackDestination, -1, 0, {pulseControlBinding::kind::sinkVolume, sink->name, {}});
      dest.controls.push_back(serverMuteControl(sink->muted));
      layout.bind(pulsePlaybackDestination, -1, 1, {pulseControlBinding::kind::sinkMute, sink->name, {}});
    }
    layout.mixer.destinations.push_back(std::move(dest));
  }

  void describeRecording(const pulseServerDevice* source) {
    mixerLineDescription dest = serverRecordingLine();
    if (!source) {
      // Pushed even when empty, so a card has both destinations whatever devices it has.
      layout.mixer.destinations.push_back(std::move(dest));
      return;
    }
    dest.channels = channelsOf(*source);
    dest.controls.push_back(volumeControl(source->volumes));
    layout.bind(pulseRecordingDestination, -1, 0, {pulseControlBinding::kind::sourceVolume, source->name, {}});
    dest.controls.push_back(serverMuteControl(source->muted));
    layout.bind(pulseRecordingDestination, -1, 1, {pulseControlBinding::kind::sourceMute, source->name, {}});

    // Without ports there is nothing to choose from: one source line stands for the whole device
    // and no selector is added.
    if (source->ports.empty()) {
      mixerLineDescription whole;
      whole.name = source->description.empty() ? source->name : source->description;
      whole.componentType = pulseSourceTypeForDevice(*source);
      whole.channels = dest.channels;
      dest.sources.push_back(std::move(whole));
      layout.mixer.destinations.push_back(std::move(dest));
      return;
    }

    std::vector<serverInput> inputs;
    pulseControlBinding selBinding{pulseControlBinding::kind::sourcePort, source->name, {}};
    for (const pulseServerPort& p : source->ports) {
      inputs.push_back({p.description.empty() ? p.name : p.description, pulseSourceTypeForPort(p),
                        p.name == source->activePort, p.availability == PA_PORT_AVAILABLE_NO, p.priority});
      // Filled in the same order as inputs, because pulseWriteFor uses the position of the chosen
      // value as the index into itemPorts.
      selBinding.itemPorts.push_back(p.name);
    }
    dest.controls.push_back(serverDescribeInputs(dest, inputs));
    layout.bind(pulseRecordingDestination, -1, 2, std::move(selBinding));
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
  const uint32_t byName = alsaSourceTypeForPortName(port.name, port.description);
  // A name that tells the type wins over the generic analog type, which is only the last resort.
  if (byName != MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED) return byName;
  return port.type == PA_DEVICE_PORT_TYPE_ANALOG ? MIXERLINE_COMPONENTTYPE_SRC_ANALOG
                                                 : MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

uint32_t pulseSourceTypeForDevice(const pulseServerDevice& source) {
  const std::string form = pulsePropertyOf(source.properties, PA_PROP_DEVICE_FORM_FACTOR);
  if (form == "microphone" || form == "webcam" || form == "headset" || form == "handset")
    return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  // A source's name ends in the profile ("analog-stereo"), which says nothing of what is plugged in:
  // the description speaks first.
  return alsaSourceTypeForPortName(source.description, source.name);
}

pulseMixerLayout pulseDescribeCard(const pulseCardEntry& card, const pulseServerSnapshot& snapshot) {
  layoutBuilder b;
  b.layout.mixer.name = card.description;
  b.describePlayback(findDevice(snapshot.sinks, card.sinkName));
  // The monitor source is used only when the card names no source; with both names empty the
  // recording destination gets no controls.
  b.describeRecording(findDevice(snapshot.sources, card.sourceName.empty() ? card.monitorSourceName : card.sourceName));
  return std::move(b.layout);
}

// Levels above PA_VOLUME_NORM read as the mixer's top. With the norm at 65536, a volume of 32768
// is 0.5, and 32767.5 rounds to 32768.
int32_t pulseVolumeToMixer(pa_volume_t volume) {
  const double f = std::min<double>(volume, PA_VOLUME_NORM) / static_cast<double>(PA_VOLUME_NORM);
  return static_cast<int32_t>(std::lround(f * 65535.0));
}

// Values outside 0 to 65535 are clamped first. 32768 becomes 32769 here, and pulseVolumeToMixer
// turns that back into 32768: rounding in both directions lets a mixer value survive the round
// trip.
pa_volume_t pulseVolumeFromMixer(int32_t value) {
  const double f = std::clamp<int32_t>(value, 0, 65535) / 65535.0;
  return static_cast<pa_volume_t>(std::lround(f * static_cast<double>(PA_VOLUME_NORM)));
}

// The write is reset first, so nothing of an earlier change stays in it. On false it holds only
// the kind and the device, and there is nothing to send.
bool pulseWriteFor(const pulseControlBinding& binding, const std::vector<int32_t>& newValues, pulseWrite& write) {
  write = pulseWrite{binding.what, binding.device, {}, false, {}};
  switch (binding.what) {
    case pulseControlBinding::kind::sinkVolume:
    case pulseControlBinding::kind::sourceVolume:
      for (int32_t v : newValues) write.volumes.push_back(pulseVolumeFromMixer(v));
      return !write.volumes.empty();
    case pulseControlBinding::kind::sinkMute:
    case pulseControlBinding::kind::sourceMute:
      // Mute is one value for the whole device, so only the first is read.
      write.muted = !newValues.empty() && newValues[0] != 0;
      return !newValues.empty();
    case pulseControlBinding::kind::sourcePort:
      // The chosen port is set even when it seems chosen already: the server may have moved since.
      for (size_t j = 0; j < newValues.size() && j < binding.itemPorts.size(); ++j)
        if (newValues[j]) {
          // The first item that is set wins: values 0, 1, 0 choose itemPorts[1]. Values beyond the
          // known ports are ignored.
          write.port = binding.itemPorts[j];
          return true;
        }
      return false;
  }
  return false;
}
