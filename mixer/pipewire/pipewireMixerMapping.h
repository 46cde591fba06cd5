// How a PipeWire sound card is presented as a mixer, in plain code.
//
// A card (an entry of the card map: its source node, its sink node and the device both belong to)
// becomes a mixer named by the card's description, with two destinations, as the other backends
// present a card:
//   0  playback  (speakers, target wave-out): the sink node's volume and mute; no source lines;
//   1  recording (wave-in, target wave-in): the source node's volume and mute, and the input
//                selector: a MUX whose items are the device's input routes for the source's profile
//                device, one source line per route, typed by the route's port type (microphone,
//                line, ...). Choosing an item puts that route in use on the device. A source without
//                routes (a null sink's node, a device without jacks) has one source line standing
//                for the whole node and no selector.
// A control is left out where the card has no such node: a card without a source node (an output-only
// card, which the wave service does not record from either) has an empty recording destination, and
// a card switched off is a mixer with nothing to control.
//
// A node's volume and mute are those of the route in use on its profile device where its device has
// one (a sound card's node: the card's own mixer, as every volume control sets it), else the node's
// own Props (a null sink).
//
// Volumes: PipeWire keeps linear amplitudes; the mixer shows their cube root, the scale volume
// controls (and the pulse protocol on PipeWire) show, so that a slider at half is what a user's
// volume control calls 50 %.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boundMixerLayout.h"
#include "mixerDescription.h"
#include "mixerModelService.h"
#include "pipewireParams.h"

// A source or sink node of a card, with its volume.
struct pipewireMixerNode {
  uint32_t id = 0;
  std::string name;
  std::string description;
  int32_t profileDevice = -1;  // "card.profile.device": which of the device's routes serve it; -1 unknown
  std::string formFactor;      // "device.form-factor"
  pipewireNodeParams params;
};

// What the mixer shows of one card.
struct pipewireMixerCard {
  std::string description;
  std::optional<pipewireMixerNode> source;
  std::optional<pipewireMixerNode> sink;
  std::optional<uint32_t> deviceId;  // the device the nodes belong to (none for a null sink)
  pipewireDeviceParams device;
};

// The source component type (MIXERLINE_COMPONENTTYPE_SRC_*) a route stands for.
uint32_t pipewireSourceTypeForRoute(const pipewireRoute& route);
// The same for a source node without routes, from its form factor, description and name.
uint32_t pipewireSourceTypeForNode(const pipewireMixerNode& node);

// Which route of which profile device a selector item stands for.
struct pipewireRouteChoice {
  int32_t index = -1;
  int32_t device = -1;

  bool operator==(const pipewireRouteChoice&) const = default;
};

// How one control of the presented mixer reaches PipeWire.
struct pipewireControlBinding {
  enum class kind { sinkVolume, sinkMute, sourceVolume, sourceMute, inputRoute };
  kind what = kind::sinkVolume;
  uint32_t object = 0;                          // the node; the device for inputRoute and for a route's volume
  std::vector<pipewireRouteChoice> itemRoutes;  // inputRoute: the route of each selector item
  pipewireRouteChoice route;  // volume and mute: the route in use whose they are (index -1: the node's)
};

using pipewireMixerLayout = boundMixerLayout<pipewireControlBinding>;

constexpr uint32_t pipewirePlaybackDestination = 0;
constexpr uint32_t pipewireRecordingDestination = 1;

// The mixer a card is presented as, with the values its params hold.
pipewireMixerLayout pipewireDescribeCard(const pipewireMixerCard& card);

// The mixer's 0..65535 and PipeWire's linear volume (1.0 = 100 %; above reads as the mixer's top).
int32_t pipewireVolumeToMixer(float volume);
float pipewireVolumeFromMixer(int32_t value);

// The value a change of a control carries to PipeWire.
struct pipewireWrite {
  pipewireControlBinding::kind what = pipewireControlBinding::kind::sinkVolume;
  uint32_t object = 0;
  std::vector<float> volumes;  // sinkVolume, sourceVolume: one per channel
  bool muted = false;          // sinkMute, sourceMute
  pipewireRouteChoice route;   // inputRoute; volume and mute of a route (index -1: of the node `object`)

  bool operator==(const pipewireWrite&) const = default;
};

// The write that carries a control's new values (position item + channel x items, as the mixer
// service keeps them) to PipeWire; false when they ask for nothing (a selector with no item chosen).
bool pipewireWriteFor(const pipewireControlBinding& binding, const std::vector<int32_t>& newValues,
                      pipewireWrite& write);
