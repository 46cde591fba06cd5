// How PipeWire's cards look as mixers and what the program's input choice does on them: the device's
// input routes as the recording inputs, typed by their port type, and the route a choice puts in use;
// volumes on PipeWire's scale; the changes a control carries.
#include "pipewireMixerMapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pipewireMixerFixtures.h"
#include "pipewireMixerService.h"
#include "rowName.h"
#include "unaMixerRoutines.h"
#include "unaMsMixer.h"

namespace {

using namespace pipewireFixtures;
using kind = pipewireControlBinding::kind;

constexpr uint32_t kMic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr uint32_t kLine = MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr uint32_t kDigital = MIXERLINE_COMPONENTTYPE_SRC_DIGITAL;
constexpr uint32_t kUndefined = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;

const pipewireRoute mic = inputRoute(1, "analog-input-mic", "Microphone", "mic", 8700);
const pipewireRoute line = inputRoute(2, "analog-input-linein", "Line In", "line", 8100);

// A recording input as the mixer shows it.
struct input {
  uint32_t type;
  std::string name;

  bool operator==(const input&) const = default;
};

std::ostream& operator<<(std::ostream& os, const input& i) { return os << "{" << i.type << ", " << i.name << "}"; }

struct cardCase {
  const char* name;
  pipewireMixerCard card;
  std::vector<input> inputs;  // the recording destination's source lines, by source index
  bool selector;
  uint32_t channels;
  std::vector<int32_t> volume;  // the recording volume; empty: no such control
  // The route choosing the microphone puts in use; kWhole: the input is the whole node, nothing to
  // switch; none: "the card has no such input".
  std::optional<int32_t> microphone;
  std::optional<int32_t> lineIn;  // the same for the line input
};

constexpr int32_t kWhole = -1;

// Test listings name a case by its name.
void PrintTo(const cardCase& c, std::ostream* os) { *os << c.name; }

pipewireMixerCard twoInputProfileDevices() {
  // A USB headset's mono microphone (profile device 1) and a second input device (2) of another
  // mapping, each with its own route; the node records from device 1.
  pipewireMixerCard c = builtInCard({inputRoute(1, "analog-input-mic", "Microphone", "mic", 8700),
                                     inputRoute(2, "analog-input-linein", "Line In", "line", 8100)});
  c.device.routes.back().devices = {2};
  return c;
}

pipewireMixerCard lineInUseFrontMicUnplugged() {
  return builtInCard(
      {inputRoute(3, "analog-input-linein", "Line In", "line", 8100),
       inputRoute(1, "analog-input-front-mic", "Front Microphone", "mic", 8500, SPA_PARAM_AVAILABILITY_no),
       inputRoute(2, "analog-input-rear-mic", "Rear Microphone", "mic", 8200, SPA_PARAM_AVAILABILITY_yes)});
}

pipewireMixerCard nodeWithoutProfileDevice() {
  pipewireMixerCard c = builtInCard({mic, line});
  c.source->profileDevice = -1;
  return c;
}

pipewireMixerCard fourChannelInterface() {
  pipewireMixerCard c = builtInCard({inputRoute(1, "analog-input", "Analog Input", "analog", 0)});
  c.source->params.volumes = {1.0f, 0.125f, 0.0f, 2.0f};  // above 100 %: the mixer's top
  return c;
}

pipewireMixerCard webcam() {
  pipewireMixerCard c = nullSinkCard("HD Webcam", true);
  c.sink.reset();
  c.source->description = "HD Webcam Mono";
  c.source->formFactor = "webcam";
  c.deviceId = 60;  // a device with no routes at all
  return c;
}

const cardCase kCards[] = {
    {"microphoneOnly", builtInCard({mic}), {{kMic, "Microphone"}}, true, 2, {65535, 65535}, 1, std::nullopt},
    {"lineOnly", builtInCard({line}), {{kLine, "Line In"}}, true, 2, {65535, 65535}, std::nullopt, 2},
    // The route in use has the highest index: the tree meets it first.
    {"microphoneAndLine",
     builtInCard({mic, line}),
     {{kLine, "Line In"}, {kMic, "Microphone"}},
     true,
     2,
     {65535, 65535},
     1,
     2},
    // Of two microphones the plugged-in one is taken, not the one of higher priority whose jack is empty.
    {"unavailableRouteLosesToAPluggedOne",
     lineInUseFrontMicUnplugged(),
     {{kMic, "Front Microphone"}, {kMic, "Rear Microphone"}, {kLine, "Line In"}},
     true,
     2,
     {65535, 65535},
     2,
     3},
    {"untypedRoutesAreToldByTheirNames",
     builtInCard({inputRoute(1, "analog-input-mic", "Microphone", "", 8700),
                  inputRoute(2, "analog-input-linein", "Line In", "unknown", 8100)}),
     {{kLine, "Line In"}, {kMic, "Microphone"}},
     true,
     2,
     {65535, 65535},
     1,
     2},
    {"headsetAndDigitalInputs",
     builtInCard({inputRoute(4, "analog-input-headset-mic", "Headset Microphone", "headset", 8800),
                  inputRoute(5, "iec958-stereo-input", "Digital Input (S/PDIF)", "spdif", 0)}),
     {{kDigital, "Digital Input (S/PDIF)"}, {kMic, "Headset Microphone"}},
     true,
     2,
     {65535, 65535},
     4,
     std::nullopt},
    {"routesOfAnotherProfileDeviceAreLeftOut",
     twoInputProfileDevices(),
     {{kMic, "Microphone"}},
     true,
     2,
     {65535, 65535},
     1,
     std::nullopt},
    {"aNodeThatNamesNoProfileDeviceTakesEveryInputRoute",
     nodeWithoutProfileDevice(),
     {{kLine, "Line In"}, {kMic, "Microphone"}},
     true,
     2,
     {65535, 65535},
     1,
     2},
    {"severalChannels",
     fourChannelInterface(),
     {{MIXERLINE_COMPONENTTYPE_SRC_ANALOG, "Analog Input"}},
     true,
     4,
     {65535, 32767, 0, 65535},
     std::nullopt,
     std::nullopt},
    // A null sink's source has no device, hence no route: node volume only, no input to choose.
    {"noDeviceNodeVolumeOnly",
     nullSinkCard("Tonvell Card", true),
     {{kUndefined, "Tonvell Card Input"}},
     false,
     2,
     {65535, 65535},
     std::nullopt,
     std::nullopt},
    {"aDeviceWithoutRoutesIsToldByTheNode",
     webcam(),
     {{kMic, "HD Webcam Mono"}},
     false,
     2,
     {65535, 65535},
     kWhole,
     std::nullopt},
    // An output-only card has nothing to record from (the wave service records no monitor of it).
    {"noSourceHasNothingToRecord", nullSinkCard("Tonvell Card", false), {}, false, 2, {}, std::nullopt, std::nullopt},
};

const mixerControlDescription* controlOfType(const mixerLineDescription& line, uint32_t type) {
  for (const mixerControlDescription& c : line.controls)
    if (c.type == type) return &c;
  return nullptr;
}

class Card : public testing::TestWithParam<cardCase> {};

TEST_P(Card, ShowsTheRecordingInputsAndVolume) {
  const cardCase& c = GetParam();
  const pipewireMixerLayout layout = pipewireDescribeCard(c.card);
  EXPECT_EQ(layout.mixer.name, c.card.description);
  ASSERT_EQ(layout.mixer.destinations.size(), 2u);
  const mixerLineDescription& rec = layout.mixer.destinations[pipewireRecordingDestination];
  EXPECT_EQ(rec.componentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  EXPECT_EQ(rec.channels, c.channels);
  std::vector<input> inputs;
  for (const mixerLineDescription& s : rec.sources) inputs.push_back({s.componentType, s.name});
  EXPECT_EQ(inputs, c.inputs);
  EXPECT_EQ(controlOfType(rec, MIXERCONTROL_CONTROLTYPE_MUX) != nullptr, c.selector);
  const mixerControlDescription* volume = controlOfType(rec, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(volume ? volume->values : std::vector<int32_t>{}, c.volume);
}

// What the shell's microphone and line commands do: the route they put in use, or false ("the card
// has no such input") with nothing written.
TEST_P(Card, TheInputChoicePutsTheRouteOfThatTypeInUse) {
  const cardCase& c = GetParam();
  for (const auto& [type, route] : {std::pair{kMic, c.microphone}, std::pair{kLine, c.lineIn}}) {
    SCOPED_TRACE(type == kMic ? "microphone" : "line");
    auto access = std::make_shared<fixtureGraphAccess>(std::vector<pipewireMixerCard>{c.card});
    pipewireMixerService service(access);
    EXPECT_EQ(SetMixerSource(0, static_cast<int32_t>(type), 0, 0, &service), route.has_value());
    std::vector<pipewireWrite> expected;
    if (route && *route != kWhole) expected.push_back({kind::inputRoute, *c.card.deviceId, {}, false, {*route, 1}});
    EXPECT_EQ(access->writes, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Card, testing::ValuesIn(kCards), rowName);

TEST(DescribeCard, VolumeAndMuteOfTheSinkAndTheSourceAreBoundToTheirNodes) {
  pipewireMixerCard c = builtInCard({mic});
  c.sink->params.volumes = {0.125f, 1.0f};
  c.sink->params.muted = true;
  const pipewireMixerLayout layout = pipewireDescribeCard(c);
  const mixerLineDescription& play = layout.mixer.destinations.at(pipewirePlaybackDestination);
  EXPECT_EQ(play.componentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_TRUE(play.sources.empty());
  EXPECT_EQ(controlOfType(play, MIXERCONTROL_CONTROLTYPE_VOLUME)->values, (std::vector<int32_t>{32767, 65535}));
  EXPECT_EQ(controlOfType(play, MIXERCONTROL_CONTROLTYPE_MUTE)->values, (std::vector<int32_t>{1}));
  const struct {
    uint32_t destination;
    uint32_t position;
    kind what;
    uint32_t object;
  } bindings[] = {{pipewirePlaybackDestination, 0, kind::sinkVolume, 51},
                  {pipewirePlaybackDestination, 1, kind::sinkMute, 51},
                  {pipewireRecordingDestination, 0, kind::sourceVolume, 52},
                  {pipewireRecordingDestination, 1, kind::sourceMute, 52},
                  {pipewireRecordingDestination, 2, kind::inputRoute, 45}};
  for (const auto& b : bindings) {
    const pipewireControlBinding* at = layout.bindingAt({b.destination, -1, b.position});
    ASSERT_NE(at, nullptr) << b.destination << "/" << b.position;
    EXPECT_EQ(at->what, b.what);
    EXPECT_EQ(at->object, b.object);
  }
}

// A sound card's node: its volume is that of the route in use on its profile device, as volume
// controls show and set it; a change goes to the device's route, not to the node.
TEST(DescribeCard, TheVolumeOfANodeWithARouteInUseIsTheRoutes) {
  pipewireMixerCard c = builtInCard({mic, line});
  for (pipewireRoute& r : c.device.active)
    if (r.direction == SPA_DIRECTION_INPUT) r.props = {true, {0.125f, 0.125f}, true};
  auto access = std::make_shared<fixtureGraphAccess>(std::vector<pipewireMixerCard>{c});
  pipewireMixerService service(access);
  unaMsMixerSystem mixers(true, &service);
  ASSERT_TRUE(mixers.selectMixer(0, 0));
  unaMsMixerControl* volume = mixers.getControl(1, -1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER);
  unaMsMixerControl* mute = mixers.getControl(1, -1, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH);
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(mute, nullptr);
  volume->readDetails();
  mute->readDetails();
  EXPECT_EQ(volume->getValue(0, 0), 32767);
  EXPECT_EQ(mute->getValue(0, 0), 1);
  ASSERT_TRUE(mixers.setMute(1, -1, false));
  // The sink has no route in use: its volume stays the node's.
  ASSERT_TRUE(SetMixerSource(0, -1, 1, 1, &service));
  const std::vector<pipewireWrite> expected = {{kind::sourceMute, 45, {}, false, {1, 1}},
                                               {kind::sinkMute, 51, {}, true, {}}};
  EXPECT_EQ(access->writes, expected);
}

TEST(DescribeCard, ACardWithoutNodesHasNothingToControl) {
  pipewireMixerCard c;
  c.description = "USB PnP Sound Device";
  c.deviceId = 80;
  const pipewireMixerLayout layout = pipewireDescribeCard(c);
  ASSERT_EQ(layout.mixer.destinations.size(), 2u);
  for (const mixerLineDescription& d : layout.mixer.destinations) {
    EXPECT_TRUE(d.controls.empty()) << d.name;
    EXPECT_TRUE(d.sources.empty()) << d.name;
  }
  EXPECT_TRUE(layout.bindings.empty());
}

TEST(Volume, ShowsTheCubeRootOfPipeWiresLinearVolume) {
  EXPECT_EQ(pipewireVolumeToMixer(0.0f), 0);
  EXPECT_EQ(pipewireVolumeToMixer(-1.0f), 0);
  EXPECT_NEAR(pipewireVolumeToMixer(0.125f), 32768, 1);  // half way on the slider
  EXPECT_EQ(pipewireVolumeToMixer(1.0f), 65535);
  EXPECT_EQ(pipewireVolumeToMixer(4.0f), 65535);
  EXPECT_EQ(pipewireVolumeFromMixer(0), 0.0f);
  EXPECT_EQ(pipewireVolumeFromMixer(65535), 1.0f);
  EXPECT_EQ(pipewireVolumeFromMixer(-5), 0.0f);
  EXPECT_EQ(pipewireVolumeFromMixer(70000), 1.0f);
  for (int32_t v : {1000, 20000, 32768, 65000})
    EXPECT_NEAR(pipewireVolumeToMixer(pipewireVolumeFromMixer(v)), v, 1) << v;
}

struct writeCase {
  const char* name;
  pipewireControlBinding binding;
  std::vector<int32_t> values;
  bool asks;
  pipewireWrite expected;
};

// Test listings name a case by its name.
void PrintTo(const writeCase& c, std::ostream* os) { *os << c.name; }

const writeCase kWrites[] = {
    {"sinkVolumePerChannel",
     {kind::sinkVolume, 51, {}},
     {65535, 0},
     true,
     {kind::sinkVolume, 51, {1.0f, 0.0f}, false, {}}},
    {"sourceMuteOn", {kind::sourceMute, 52, {}}, {1}, true, {kind::sourceMute, 52, {}, true, {}}},
    {"sinkMuteOff", {kind::sinkMute, 51, {}}, {0}, true, {kind::sinkMute, 51, {}, false, {}}},
    {"selectorChoosesTheRouteOfTheItem",
     {kind::inputRoute, 45, {{1, 1}, {2, 1}}},
     {0, 1},
     true,
     {kind::inputRoute, 45, {}, false, {2, 1}}},
    {"selectorWithNothingChosenAsksNothing",
     {kind::inputRoute, 45, {{1, 1}, {2, 1}}},
     {0, 0},
     false,
     {kind::inputRoute, 45, {}, false, {}}},
};

class WriteFor : public testing::TestWithParam<writeCase> {};

TEST_P(WriteFor, CarriesTheNewValuesToPipeWire) {
  pipewireWrite w;
  EXPECT_EQ(pipewireWriteFor(GetParam().binding, GetParam().values, w), GetParam().asks);
  EXPECT_EQ(w, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFor, testing::ValuesIn(kWrites), rowName);

}  // namespace
