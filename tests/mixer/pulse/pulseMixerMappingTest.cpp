// How the cards of a sound server look as mixers: port types, the recording destination's lines and
// selector, volumes, and the changes a control carries to the server.
#include "pulseMixerMapping.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fixtureServerAccess.h"
#include "pulseServerFixtures.h"
#include "rowName.h"

namespace {

using namespace pulseFixtures;

// The tables and tests here feed fixture snapshots through the mapping in both directions. Port
// and device records go in and a component type comes out; a snapshot goes through pulseCardMap
// and pulseDescribeCard and becomes a layout of lines, controls and bindings; a binding with new
// control values goes through pulseWriteFor and becomes a pulseWrite. The layout tests share the
// small helpers that fetch the recording line and find a control by type. Each test builds its own
// snapshot, so a change made to one reaches no other test.
struct portTypeCase {
  const char* name;
  pulseServerPort port;
  uint32_t type;
};

// Test listings name a case by its name.
void PrintTo(const portTypeCase& c, std::ostream* os) { *os << c.name; }

// The rows cover the order in which evidence counts. A telling port type wins, so an "aux" name
// with type MIC is a microphone. With type UNKNOWN, ANALOG or USB the name is looked at, and
// "input-1" gets its answer from the description "Microphone". When nothing matches the result is
// UNDEFINED. The "micron" row keeps the match from being a plain search for "mic".
const portTypeCase kPortTypes[] = {
    {"hdaRearMicrophone", port("analog-input-rear-mic", "Rear Microphone", PA_DEVICE_PORT_TYPE_MIC, 8200),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"hdaLineIn", port("analog-input-linein", "Line In", PA_DEVICE_PORT_TYPE_LINE, 8100),
     MIXERLINE_COMPONENTTYPE_SRC_LINE},
    {"headsetJackIsAMicrophone",
     port("analog-input-headset-mic", "Headset Microphone", PA_DEVICE_PORT_TYPE_HEADSET, 8800),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"bluetoothHandsfreeIsAMicrophone", port("headphone-input", "Handsfree", PA_DEVICE_PORT_TYPE_HEADSET, 0),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"handsetIsAMicrophone", port("handset-input", "Handset", PA_DEVICE_PORT_TYPE_HANDSET, 0),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"spdifInputIsDigital", port("iec958-stereo-input", "Digital Input (S/PDIF)", PA_DEVICE_PORT_TYPE_SPDIF, 0),
     MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
    {"auxInput", port("analog-input-aux", "Aux", PA_DEVICE_PORT_TYPE_AUX, 0), MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
    {"theTypeDecidesOverTheName", port("analog-input-aux", "Aux", PA_DEVICE_PORT_TYPE_MIC, 0),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    // Servers before 14.0 (and some PipeWire versions) say nothing of the type: the name tells it.
    {"untypedMicByName", port("analog-input-mic", "Microphone", PA_DEVICE_PORT_TYPE_UNKNOWN, 8700),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"untypedLineInByName", port("analog-input-linein", "Line In", PA_DEVICE_PORT_TYPE_UNKNOWN, 8100),
     MIXERLINE_COMPONENTTYPE_SRC_LINE},
    {"untypedDockLineInByName", port("analog-input-dock-linein", "Dock Line In", PA_DEVICE_PORT_TYPE_UNKNOWN, 0),
     MIXERLINE_COMPONENTTYPE_SRC_LINE},
    {"untypedHeadsetByName", port("analog-input-headset-mic", "Headset Microphone", PA_DEVICE_PORT_TYPE_UNKNOWN, 0),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"untypedSpdifByName", port("iec958-stereo-input", "Digital Input", PA_DEVICE_PORT_TYPE_UNKNOWN, 0),
     MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
    {"untypedByDescriptionWhenTheNameSaysNothing", port("input-1", "Microphone", PA_DEVICE_PORT_TYPE_UNKNOWN, 0),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"genericAnalogInput", port("analog-input", "Analog Input", PA_DEVICE_PORT_TYPE_ANALOG, 0),
     MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
    {"genericUsbMicrophoneByName", port("analog-input-mic", "Microphone", PA_DEVICE_PORT_TYPE_USB, 0),
     MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"nothingToTell", port("input-0", "Input 0", PA_DEVICE_PORT_TYPE_UNKNOWN, 0),
     MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},
    {"micronIsNoMicrophone", port("micron-input", "Micron", PA_DEVICE_PORT_TYPE_UNKNOWN, 0),
     MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},
};

class PortType : public testing::TestWithParam<portTypeCase> {};

TEST_P(PortType, IsTheComponentTypeAUserExpects) {
  EXPECT_EQ(pulseSourceTypeForPort(GetParam().port), GetParam().type);
}

// GoogleTest needs the names made by the last argument to be unique within the suite and to hold
// only letters, digits and underscores, so keep row names in that form.
INSTANTIATE_TEST_SUITE_P(Table, PortType, testing::ValuesIn(kPortTypes), rowName);

// Three devices without ports, one for each way to decide. The first has no "microphone" in its
// name or description, so only the form factor property can tell. The second has no properties and
// is told by the word in its description. The third offers neither and must stay UNDEFINED rather
// than be guessed.
TEST(SourceType, ASourceWithoutPortsIsToldByItsFormFactorOrName) {
  pulseServerDevice webcam = device(1, "alsa_input.usb-046d_HD_Webcam-02.analog-mono", "HD Webcam Mono", 7,
                                    {{PA_PROP_DEVICE_FORM_FACTOR, "webcam"}});
  EXPECT_EQ(pulseSourceTypeForDevice(webcam), MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  pulseServerDevice usbMic = device(2, "alsa_input.usb-Blue_Yeti-00.analog-stereo", "Yeti Stereo Microphone", 8, {});
  EXPECT_EQ(pulseSourceTypeForDevice(usbMic), MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  pulseServerDevice pro = device(3, "alsa_input.usb-Generic-01.pro-input-0", "USB Audio Interface Pro", 9, {});
  EXPECT_EQ(pulseSourceTypeForDevice(pro), MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED);
}

// Returns a reference into the layout, which must therefore outlive it; callers keep the layout in
// a local variable. A layout without that destination makes at() throw, which GoogleTest reports
// as a failure of the test.
const mixerLineDescription& recordingOf(const pulseMixerLayout& l) {
  return l.mixer.destinations.at(pulseRecordingDestination);
}

// Gives the first control of the type, or nullptr when the line has none, which some tests expect.
// The pointer goes into line.controls itself, not to a copy, so a caller can subtract data() from
// it to get the control's index.
const mixerControlDescription* controlOfType(const mixerLineDescription& line, uint32_t type) {
  for (const mixerControlDescription& c : line.controls)
    if (c.type == type) return &c;
  return nullptr;
}

pulseMixerLayout describeFirstCard(const pulseServerSnapshot& s) {
  const std::vector<pulseCardEntry> cards = pulseCardMap(s);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // a layout. The empty layout on the next line keeps front() from being called on an empty list.
  EXPECT_FALSE(cards.empty());
  return cards.empty() ? pulseMixerLayout{} : pulseDescribeCard(cards.front(), s);
}

TEST(DescribeCard, TheSourcesPortsAreTheRecordingInputsInOrderOfPreference) {
  pulseServerSnapshot s;
  addHdaDesktopCard(s);
  const pulseMixerLayout layout = describeFirstCard(s);
  EXPECT_EQ(layout.mixer.name, "Built-in Audio");
  ASSERT_EQ(layout.mixer.destinations.size(), 2u);
  const mixerLineDescription& rec = recordingOf(layout);
  EXPECT_EQ(rec.componentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  EXPECT_EQ(rec.targetType, MIXERLINE_TARGETTYPE_WAVEIN);

  // The tree meets the highest index first: the active rear microphone, the line input (plugged-in
  // state unknown), then the front microphone, whose jack is empty.
  ASSERT_EQ(rec.sources.size(), 3u);
  // The line list runs from least to most preferred, so a search starting at the highest index
  // finds the rear microphone before the front one although both have the same component type.
  EXPECT_EQ(rec.sources[2].name, "Rear Microphone");
  EXPECT_EQ(rec.sources[2].componentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  EXPECT_EQ(rec.sources[1].name, "Line In");
  EXPECT_EQ(rec.sources[1].componentType, MIXERLINE_COMPONENTTYPE_SRC_LINE);
  EXPECT_EQ(rec.sources[0].name, "Front Microphone");
  EXPECT_EQ(rec.sources[0].componentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);

  // The selector keeps the server's order of the ports, each item naming its line.
  const mixerControlDescription* sel = controlOfType(rec, MIXERCONTROL_CONTROLTYPE_MUX);
  ASSERT_NE(sel, nullptr);
  ASSERT_EQ(sel->items.size(), 3u);
  EXPECT_EQ(sel->items[0].name, "Front Microphone");
  EXPECT_EQ(sel->items[0].source, 0);
  EXPECT_EQ(sel->items[1].name, "Rear Microphone");
  EXPECT_EQ(sel->items[1].source, 2);
  EXPECT_EQ(sel->items[2].name, "Line In");
  EXPECT_EQ(sel->items[2].source, 1);
  // One value for each item, 1 for the chosen one. The active rear microphone is item 1, hence 0,
  // 1, 0.
  EXPECT_EQ(sel->values, (std::vector<int32_t>{0, 1, 0}));
  // A binding is looked up by destination, source line and control index. The -1 stands for the
  // destination's own controls, and the index is the selector's position in rec.controls.
  const pulseControlBinding* binding =
      layout.bindingAt({pulseRecordingDestination, -1, static_cast<uint32_t>(sel - rec.controls.data())});
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->what, pulseControlBinding::kind::sourcePort);
  EXPECT_EQ(binding->device, "alsa_input.pci-0000_00_1f.3.analog-stereo");
  // The port names run parallel to the selector's items: choosing item 2 means
  // "analog-input-linein". If the two orders drifted apart, the selector would switch to another
  // port than the one it shows.
  EXPECT_EQ(binding->itemPorts,
            (std::vector<std::string>{"analog-input-front-mic", "analog-input-rear-mic", "analog-input-linein"}));
}

TEST(DescribeCard, VolumeAndMuteOfTheSinkAndTheSource) {
  pulseServerSnapshot s;
  addUsbHeadset(s);
  // The levels differ between the channels and between sink and source, so a value taken from the
  // wrong device or channel shows up in the checks below.
  s.sinks[0].volumes = {PA_VOLUME_NORM / 2, PA_VOLUME_NORM};
  s.sinks[0].muted = true;
  s.sources[1].volumes = {PA_VOLUME_NORM / 4};
  const pulseMixerLayout layout = describeFirstCard(s);

  const mixerLineDescription& play = layout.mixer.destinations.at(pulsePlaybackDestination);
  EXPECT_EQ(play.componentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_EQ(play.channels, 2u);
  EXPECT_TRUE(play.sources.empty());
  const mixerControlDescription* volume = controlOfType(play, MIXERCONTROL_CONTROLTYPE_VOLUME);
  ASSERT_NE(volume, nullptr);
  // The server's full level is 65536 and the mixer's 65535, so half is 32768 * 65535 / 65536 =
  // 32767.5, expected here as 32768. Cutting the fraction off would give 32767 and fail.
  EXPECT_EQ(volume->values, (std::vector<int32_t>{32768, 65535}));
  const mixerControlDescription* mute = controlOfType(play, MIXERCONTROL_CONTROLTYPE_MUTE);
  ASSERT_NE(mute, nullptr);
  EXPECT_EQ(mute->values, (std::vector<int32_t>{1}));
  // Control 0 of the destination is its volume and control 1 its mute. The bindings use these
  // positions, so a control put in front of them would shift both.
  EXPECT_EQ(layout.bindingAt({pulsePlaybackDestination, -1, 0})->what, pulseControlBinding::kind::sinkVolume);
  EXPECT_EQ(layout.bindingAt({pulsePlaybackDestination, -1, 1})->what, pulseControlBinding::kind::sinkMute);

  const mixerLineDescription& rec = recordingOf(layout);
  EXPECT_EQ(rec.channels, 1u);  // a mono microphone
  const mixerControlDescription* recVolume = controlOfType(rec, MIXERCONTROL_CONTROLTYPE_VOLUME);
  ASSERT_NE(recVolume, nullptr);
  // A single channel has just one value, and the uniform flag tells the mixer's clients so.
  EXPECT_EQ(recVolume->flags & MIXERCONTROL_CONTROLF_UNIFORM, MIXERCONTROL_CONTROLF_UNIFORM);
  EXPECT_EQ(recVolume->values, (std::vector<int32_t>{16384}));
  EXPECT_EQ(layout.bindingAt({pulseRecordingDestination, -1, 0})->device,
            "alsa_input.usb-Logitech_Logitech_USB_Headset-00.mono-fallback");
  ASSERT_EQ(rec.sources.size(), 1u);
  EXPECT_EQ(rec.sources[0].componentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
}

TEST(DescribeCard, ASourceWithoutPortsIsOneInputAndNoSelector) {
  pulseServerSnapshot s;
  addPortlessCard(s);
  const pulseMixerLayout layout = describeFirstCard(s);
  const mixerLineDescription& rec = recordingOf(layout);
  ASSERT_EQ(rec.sources.size(), 1u);
  EXPECT_EQ(rec.sources[0].name, "USB Audio Interface Pro");
  // With no ports there is nothing to choose between, so the selector is left out altogether
  // instead of having one item; the volume does not depend on ports and stays.
  EXPECT_EQ(controlOfType(rec, MIXERCONTROL_CONTROLTYPE_MUX), nullptr);
  EXPECT_NE(controlOfType(rec, MIXERCONTROL_CONTROLTYPE_VOLUME), nullptr);
}

// The wave service records such a card from its sink's monitor: the mixer's recording side is that.
TEST(DescribeCard, ACardWithoutSourceRecordsItsSinksMonitor) {
  pulseServerSnapshot s;
  addHdmiCard(s);
  // The monitor is muted before the layout is made, so the 1 expected of the recording side's mute
  // can be traced to this source.
  s.sources[0].muted = true;
  const pulseMixerLayout layout = describeFirstCard(s);
  const mixerLineDescription& rec = recordingOf(layout);
  ASSERT_EQ(rec.sources.size(), 1u);
  EXPECT_EQ(rec.sources[0].name, "Monitor of GP106 High Definition Audio Controller Digital Stereo (HDMI)");
  EXPECT_EQ(controlOfType(rec, MIXERCONTROL_CONTROLTYPE_MUX), nullptr);
  const mixerControlDescription* mute = controlOfType(rec, MIXERCONTROL_CONTROLTYPE_MUTE);
  ASSERT_NE(mute, nullptr);
  EXPECT_EQ(mute->values, (std::vector<int32_t>{1}));
  const pulseControlBinding* binding = layout.bindingAt({pulseRecordingDestination, -1, 0});
  ASSERT_NE(binding, nullptr);
  // The recording volume is bound to the monitor as a source, not to the sink, so moving it does
  // not ask for a change of the playback volume.
  EXPECT_EQ(binding->what, pulseControlBinding::kind::sourceVolume);
  EXPECT_EQ(binding->device, "alsa_output.pci-0000_01_00.1.hdmi-stereo.monitor");
}

TEST(DescribeCard, ACardWithoutDevicesHasNothingToControl) {
  pulseServerSnapshot s;
  addCardSwitchedOff(s);
  const pulseMixerLayout layout = describeFirstCard(s);
  EXPECT_EQ(layout.mixer.name, "USB PnP Sound Device");
  // Both destinations are there even when the card has no devices, so the playback and recording
  // indexes stay valid for callers; the lines are merely empty and nothing is bound.
  ASSERT_EQ(layout.mixer.destinations.size(), 2u);
  for (const mixerLineDescription& d : layout.mixer.destinations) {
    EXPECT_TRUE(d.controls.empty()) << d.name;
    EXPECT_TRUE(d.sources.empty()) << d.name;
  }
  EXPECT_TRUE(layout.bindings.empty());
}

TEST(Volume, MapsTheServersScaleOntoTheMixers) {
  EXPECT_EQ(pulseVolumeToMixer(PA_VOLUME_MUTED), 0);
  EXPECT_EQ(pulseVolumeToMixer(PA_VOLUME_NORM), 65535);
  EXPECT_EQ(pulseVolumeToMixer(PA_VOLUME_NORM * 3 / 2), 65535);  // above 100 %: the top
  EXPECT_EQ(pulseVolumeFromMixer(0), PA_VOLUME_MUTED);
  EXPECT_EQ(pulseVolumeFromMixer(65535), PA_VOLUME_NORM);
  // Values outside the mixer's range are clamped, not wrapped: -5 gives silence and 70000 gives
  // 100 %. A wrapped negative would turn into a very loud volume.
  EXPECT_EQ(pulseVolumeFromMixer(-5), PA_VOLUME_MUTED);
  EXPECT_EQ(pulseVolumeFromMixer(70000), PA_VOLUME_NORM);
  // The server has 65537 levels from 0 to 65536 and the mixer 65536, so two server levels must
  // share a mixer value and a round trip cannot be exact everywhere. It may be off by one step at
  // most.
  for (pa_volume_t v : {1u, 100u, 20000u, 32768u, 65000u})
    EXPECT_NEAR(static_cast<double>(pulseVolumeFromMixer(pulseVolumeToMixer(v))), v, 1.0) << v;
}

// The field asks is the return value expected of pulseWriteFor, that is, whether there is anything
// to send. The expected write is compared in both cases, also when asks is false.
struct writeCase {
  const char* name;
  pulseControlBinding binding;
  std::vector<int32_t> values;
  bool asks;
  pulseWrite expected;
};

// Test listings name a case by its name.
void PrintTo(const writeCase& c, std::ostream* os) { *os << c.name; }

// Each row fills only the part of the write its kind uses: volumes for a volume, muted for a mute,
// the port name for a selector. With values 0, 1 the selector takes item 1, "analog-input-linein".
// In the last row no item is set: the call returns false and leaves the port empty, yet the kind
// and device are filled in.
const writeCase kWrites[] = {
    {"sinkVolumePerChannel",
     {pulseControlBinding::kind::sinkVolume, "out", {}},
     {65535, 0},
     true,
     {pulseControlBinding::kind::sinkVolume, "out", {PA_VOLUME_NORM, PA_VOLUME_MUTED}, false, {}}},
    {"sourceMuteOn",
     {pulseControlBinding::kind::sourceMute, "in", {}},
     {1},
     true,
     {pulseControlBinding::kind::sourceMute, "in", {}, true, {}}},
    {"sinkMuteOff",
     {pulseControlBinding::kind::sinkMute, "out", {}},
     {0},
     true,
     {pulseControlBinding::kind::sinkMute, "out", {}, false, {}}},
    {"selectorChoosesThePortOfTheItem",
     {pulseControlBinding::kind::sourcePort, "in", {"analog-input-mic", "analog-input-linein"}},
     {0, 1},
     true,
     {pulseControlBinding::kind::sourcePort, "in", {}, false, "analog-input-linein"}},
    {"selectorWithNothingChosenAsksNothing",
     {pulseControlBinding::kind::sourcePort, "in", {"analog-input-mic", "analog-input-linein"}},
     {0, 0},
     false,
     {pulseControlBinding::kind::sourcePort, "in", {}, false, {}}},
};

class WriteFor : public testing::TestWithParam<writeCase> {};

TEST_P(WriteFor, CarriesTheNewValuesToTheServer) {
  // Starts from a default write, so fields that pulseWriteFor leaves alone compare equal to the
  // empty ones in the table.
  pulseWrite w;
  EXPECT_EQ(pulseWriteFor(GetParam().binding, GetParam().values, w), GetParam().asks);
  EXPECT_EQ(w, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFor, testing::ValuesIn(kWrites), rowName);

}  // namespace
