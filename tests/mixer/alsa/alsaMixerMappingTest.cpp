// How cards look as mixers: names to source types, the two destinations, the recording selector, and
// the element changes a control change becomes.
#include <gtest/gtest.h>

#include <algorithm>

#include "alsaCardFixtures.h"
#include "alsaMixerMapping.h"

namespace {

// Returns the first source of that name, or null. The pointer leads into the destination's own
// vector, so it holds only while that vector lives unchanged. The index is written only on a
// match, which lets a caller preset it to -1.
const mixerLineDescription* sourceNamed(const mixerLineDescription& destination, const std::string& name,
                                        int* index = nullptr) {
  for (size_t i = 0; i < destination.sources.size(); ++i)
    if (destination.sources[i].name == name) {
      if (index) *index = static_cast<int>(i);
      return &destination.sources[i];
    }
  return nullptr;
}

// Gives the names in the reverse of their index order: the first name in an expected list below is
// the source with the highest index.
std::vector<std::string> namesInTreeOrder(const mixerLineDescription& destination) {
  // The tree lists sources from the highest index down.
  std::vector<std::string> names;
  for (auto it = destination.sources.rbegin(); it != destination.sources.rend(); ++it) names.push_back(it->name);
  return names;
}

TEST(AlsaSourceTypeForName, NamesOfRealCards) {
  struct nameCase {
    const char* name;
    uint32_t type;
  };
  // The words are matched whole, wherever they stand: "Front Mic" is a microphone and a digit may
  // follow, as in "Mic2", but further letters make another word. "Mix" alone decides nothing,
  // since "Analog Mix" has a type and "Stereo Mix" has none.
  const nameCase cases[] = {
      {"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
      {"Front Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
      {"Internal Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
      {"Mic2", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
      {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
      {"Line In", MIXERLINE_COMPONENTTYPE_SRC_LINE},
      {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
      {"PC Speaker", MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER},
      {"Beep", MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER},
      {"IEC958", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
      {"S/PDIF In", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
      {"Aux", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
      {"Phone", MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE},
      {"Synth", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
      {"FM", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
      {"PCM", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
      {"Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
      {"Analog Mix", MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
      {"Video", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},
      {"Stereo Mix", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},
      {"Headphone", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},  // not a telephone
      {"Microcosm", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},  // a word that only begins like "mic"
  };
  for (const nameCase& c : cases) EXPECT_EQ(alsaSourceTypeForName(c.name), c.type) << c.name;
}

TEST(AlsaDescribeCard, HdaCodecHasBothDestinationsAndAMuxOverTheCaptureSourceItems) {
  const auto elements = hdaCodecElements();
  const alsaMixerLayout layout = alsaDescribeCard("HDA Intel PCH", elements);
  // Asserted, not merely expected, because the two destinations are indexed right after it.
  ASSERT_EQ(layout.mixer.destinations.size(), 2u);
  const mixerLineDescription& playback = layout.mixer.destinations[alsaPlaybackDestination];
  const mixerLineDescription& recording = layout.mixer.destinations[alsaRecordingDestination];
  EXPECT_EQ(playback.componentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_EQ(playback.targetType, MIXERLINE_TARGETTYPE_WAVEOUT);
  EXPECT_EQ(recording.componentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  EXPECT_EQ(recording.targetType, MIXERLINE_TARGETTYPE_WAVEIN);

  // Outputs and boosts are no sources; plain names come before qualified ones.
  EXPECT_EQ(namesInTreeOrder(playback), (std::vector<std::string>{"PCM", "Mic", "Line", "Beep", "Front Mic"}));
  ASSERT_EQ(playback.controls.size(), 2u);  // the master's volume and mute
  EXPECT_EQ(playback.controls[0].type, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(playback.controls[1].type, MIXERCONTROL_CONTROLTYPE_MUTE);
  const mixerLineDescription* mic = sourceNamed(playback, "Mic");
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->componentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  // Volume and mute, as for the master. The mute holds one value for each channel, hence two zeros
  // for this stereo source.
  ASSERT_EQ(mic->controls.size(), 2u);
  EXPECT_EQ(mic->controls[1].values, (std::vector<int32_t>{0, 0}));  // switch on: not muted

  // Recording: capture volume, then the MUX, whose items name the sources by line identifier.
  ASSERT_EQ(recording.controls.size(), 2u);
  const mixerControlDescription& mux = recording.controls[1];
  EXPECT_EQ(mux.type, MIXERCONTROL_CONTROLTYPE_MUX);
  ASSERT_EQ(mux.items.size(), 3u);
  // One value for each item with a single 1: the second item is the one the card currently records
  // from.
  EXPECT_EQ(mux.values, (std::vector<int32_t>{0, 1, 0}));
  for (const mixerItemDescription& item : mux.items) {
    // No valid index, so a lookup that wrote nothing could not pass for source 0.
    int index = -1;
    ASSERT_NE(sourceNamed(recording, item.name, &index), nullptr) << item.name;
    // An item refers to its source by position in recording.sources, so reordering the sources
    // means renumbering the items.
    EXPECT_EQ(item.source, index) << item.name;
  }
  EXPECT_EQ(namesInTreeOrder(recording), (std::vector<std::string>{"Mic", "Line", "Front Mic"}));
}

TEST(AlsaDescribeCard, Ac97CardGetsAMixerTypeSelectorOverTheCaptureSwitches) {
  const alsaMixerLayout layout = alsaDescribeCard("AC97", ac97Elements());
  const mixerLineDescription& recording = layout.mixer.destinations[alsaRecordingDestination];
  ASSERT_EQ(recording.controls.size(), 2u);
  const mixerControlDescription& selector = recording.controls[1];
  // This card has a capture switch for each source and no enumerated choice. In the Windows mixer
  // model a MIXER control may have several items on together, whereas a MUX has one.
  EXPECT_EQ(selector.type, MIXERCONTROL_CONTROLTYPE_MIXER);
  std::vector<std::string> items;
  for (const auto& item : selector.items) items.push_back(item.name);
  EXPECT_EQ(items, (std::vector<std::string>{"Phone", "Mic", "Line", "CD", "Video", "Aux"}));
  // The values run parallel to the items, so the single 1 in fourth place says that the switch of
  // "CD" is on.
  EXPECT_EQ(selector.values, (std::vector<int32_t>{0, 0, 0, 1, 0, 0}));
  for (const auto& item : selector.items)
    EXPECT_EQ(recording.sources.at(static_cast<size_t>(item.source)).name, item.name);
  const mixerLineDescription* phone = sourceNamed(recording, "Phone");
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(phone->componentType, MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE);
}

TEST(AlsaDescribeCard, UsbMicrophoneHasOneRecordingSourceAndAnEmptyPlaybackSide) {
  const alsaMixerLayout layout = alsaDescribeCard("USB PnP Sound Device", usbMicElements());
  const mixerLineDescription& playback = layout.mixer.destinations[alsaPlaybackDestination];
  const mixerLineDescription& recording = layout.mixer.destinations[alsaRecordingDestination];
  EXPECT_TRUE(playback.sources.empty());
  EXPECT_TRUE(playback.controls.empty());
  ASSERT_EQ(recording.sources.size(), 1u);
  EXPECT_EQ(recording.sources[0].componentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  // A mono element stays a line of one channel.
  EXPECT_EQ(recording.sources[0].channels, 1u);
  ASSERT_EQ(recording.controls.size(), 1u);  // no capture master: only the selector
  EXPECT_EQ(recording.controls[0].type, MIXERCONTROL_CONTROLTYPE_MIXER);
  // Even a single source gets a selector; its 0 says that the capture switch is off.
  EXPECT_EQ(recording.controls[0].values, (std::vector<int32_t>{0}));
}

TEST(AlsaDescribeCard, CardWithoutElementsStillHasBothDestinations) {
  const alsaMixerLayout layout = alsaDescribeCard("Dummy", {});
  // Both entries exist even with nothing in them, which lets callers index by the destination
  // constants without asking first.
  ASSERT_EQ(layout.mixer.destinations.size(), 2u);
  EXPECT_TRUE(layout.mixer.destinations[0].sources.empty());
  EXPECT_TRUE(layout.mixer.destinations[1].controls.empty());
}

TEST(AlsaWritesFor, EachKindOfControlBecomesTheElementChangesAUserExpects) {
  const auto hda = hdaCodecElements();
  const auto ac97 = ac97Elements();
  // Positions in the fixture lists, which the bindings use to name elements. They have to follow
  // the fixtures if an element is inserted or moved there.
  const size_t master = 0, captureSource = 12;
  const size_t ac97Mic = 3, ac97Cd = 6;
  struct writeCase {
    const char* what;
    const std::vector<alsaMixerElement>* elements;
    // Says which element a control acts on. Most kinds use the single position; captureSwitches
    // uses the list instead, with one element for each item of the selector.
    alsaControlBinding binding;
    // One value for each channel, or for each item of a selector. Comparing the two lists decides
    // what is written, except for a mux.
    std::vector<int32_t> oldValues, newValues;
    std::vector<alsaElementWrite> expected;
  };
  // The last two fields of an expected write are the channel, -1 for all of them, and the value.
  // Mute is the reverse of the card's switch, so mute 1 writes switch 0. For the volume, {0, 0} to
  // {65535, 0} changes the left channel only: 65535 is the top of 0 to 87, so one write of 87
  // results. A mux writes the position of its 1, so {1, 0, 0} sets item 0, and all zeros write
  // nothing.
  const writeCase cases[] = {
      {"mux choice sets the enumerated item",
       &hda,
       {alsaControlBinding::kind::mux, false, captureSource, {}, {0, 1, 2}},
       {0, 1, 0},
       {1, 0, 0},
       {{"Capture Source", 0, alsaWriteKind::enumItem, -1, 0}}},
      {"mux choice is set even when it looks unchanged",
       &hda,
       {alsaControlBinding::kind::mux, false, captureSource, {}, {0, 1, 2}},
       {0, 1, 0},
       {0, 1, 0},
       {{"Capture Source", 0, alsaWriteKind::enumItem, -1, 1}}},
      {"mux with nothing chosen writes nothing",
       &hda,
       {alsaControlBinding::kind::mux, false, captureSource, {}, {0, 1, 2}},
       {0, 1, 0},
       {0, 0, 0},
       {}},
      {"capture switches: only the changed item",
       &ac97,
       {alsaControlBinding::kind::captureSwitches, false, 0, {ac97Mic, ac97Cd}, {}},
       {0, 1},
       {1, 1},
       {{"Mic", 0, alsaWriteKind::captureSwitch, -1, 1}}},
      {"mute on two channels turns both switches off",
       &hda,
       {alsaControlBinding::kind::mute, false, master, {}, {}},
       {0, 0},
       {1, 1},
       {{"Master", 0, alsaWriteKind::playbackSwitch, 0, 0}, {"Master", 0, alsaWriteKind::playbackSwitch, 1, 0}}},
      {"uniform mute sets all channels",
       &ac97,
       {alsaControlBinding::kind::mute, false, 0, {}, {}},
       {0},
       {1},
       {{"Master", 0, alsaWriteKind::playbackSwitch, -1, 0}}},
      {"volume scales to the element's range",
       &hda,
       {alsaControlBinding::kind::volume, false, master, {}, {}},
       {0, 0},
       {65535, 0},
       {{"Master", 0, alsaWriteKind::playbackVolume, 0, 87}}},
  };
  for (const writeCase& c : cases)
    EXPECT_EQ(alsaWritesFor(c.binding, *c.elements, c.oldValues, c.newValues), c.expected) << c.what;
}

TEST(AlsaVolume, EndsAndMiddleMapBothWays) {
  EXPECT_EQ(alsaVolumeToMixer(0, 0, 87), 0);
  EXPECT_EQ(alsaVolumeToMixer(87, 0, 87), 65535);
  // The element's range is stretched over 0 to 65535 and rounded: -10 is halfway from -20 to 0,
  // and half of 65535 is 32767.5, which becomes 32768.
  EXPECT_EQ(alsaVolumeToMixer(-10, -20, 0), 32768);
  EXPECT_EQ(alsaVolumeToMixer(5, 5, 5), 0);  // an empty range
  EXPECT_EQ(alsaVolumeFromMixer(65535, 0, 87), 87);
  // The low end maps to the element's own minimum, which need not be 0.
  EXPECT_EQ(alsaVolumeFromMixer(0, -20, 0), -20);
  EXPECT_EQ(alsaVolumeFromMixer(70000, 0, 87), 87);  // out of range is clamped
  // Each step must survive the round trip, or reading a volume and writing it back would move it.
  // Both directions have to round: 1 becomes 753, and 753 * 87 / 65535 is just under 1, which
  // cutting off would turn into 0.
  for (long v = 0; v <= 87; ++v) EXPECT_EQ(alsaVolumeFromMixer(alsaVolumeToMixer(v, 0, 87), 0, 87), v);
}

}  // namespace
