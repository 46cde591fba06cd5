// The mixer tree over the simulated mixer: how it is built, the destination and source lookups, the
// value changes and how failures of the mixer service show.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "simMixerFixtures.h"
#include "simMixerService.h"
#include "unaMsMixer.h"

namespace {

// Passing true makes the constructor enumerate at once, so a mixer can be selected on the next
// line. The tree goes on calling the service for later reads, writes and closes, so the service
// must be declared before the returned tree and outlive it. The result of selectMixer is dropped
// here.
std::unique_ptr<unaMsMixerSystem> treeOver(simMixerService& service, uint32_t select = 0) {
  auto tree = std::make_unique<unaMsMixerSystem>(true, &service);
  tree->selectMixer(select, 0);
  return tree;
}

// An enumeration that finds nothing still counts as done: enumerated() is true while the mixer
// count is 0, so it cannot be used to ask whether a mixer exists. With nothing selected, lookups
// answer with an empty name, -1, 0 or false.
TEST(unaMsMixerTree, noMixers) {
  simMixerService service;
  unaMsMixerSystem tree(true, &service);
  EXPECT_TRUE(tree.enumerated());
  EXPECT_EQ(tree.getMixerCount(), 0);
  EXPECT_FALSE(tree.selectMixer(0, 0));
  EXPECT_EQ(tree.getMixerName(), u"");
  EXPECT_EQ(tree.getLineIndex(true, false), -1);
  EXPECT_EQ(tree.getLineIndex(false, false), -1);
  EXPECT_EQ(tree.getDestinationCount(), 0);
  EXPECT_FALSE(tree.selectRecordingSource(0, true));
}

// Connections are stored from the highest source index down. With three sources, position 0 holds
// dwSource 2 and position 2 holds dwSource 0, that is position = count - 1 - dwSource. getLine and
// the other lookups take positions, not source indices.
TEST(unaMsMixerTree, mirrorsTheMixerWithSourcesInReversedOrder) {
  simMixerService service({typicalCard("First"), typicalCard("Second")});
  auto tree = treeOver(service, 1);
  ASSERT_EQ(tree->getMixerCount(), 2);
  EXPECT_EQ(tree->getMixerName(), u"Second");
  EXPECT_EQ(tree->getDestinationCount(), 2);
  // Only the selected mixer holds an open handle; building the tree leaves the others closed.
  EXPECT_TRUE(tree->selected()->isOpen());
  EXPECT_FALSE(tree->getMixer(0)->isOpen());

  // A connection of -1 names the destination line itself; 0 and up name one of its source lines.
  const unaMsMixerLine* recording = tree->getLine(typicalRecording, -1);
  ASSERT_NE(recording, nullptr);
  ASSERT_EQ(recording->getConnectionCount(), 3);
  EXPECT_EQ(recording->getConnection(0)->info().dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC);
  EXPECT_EQ(recording->getConnection(2)->info().dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  EXPECT_EQ(recording->getConnection(2)->info().dwSource, 0u);
  EXPECT_EQ(recording->getConnection(0)->connections(), nullptr);  // source lines have none
  EXPECT_EQ(tree->getLine(typicalRecording, 2), recording->getConnection(2));
  EXPECT_EQ(tree->getLine(typicalRecording, 3), nullptr);
  EXPECT_EQ(tree->getLine(2, -1), nullptr);

  // The selector read its names and values while the tree was built.
  unaMsMixerControl* mux =
      tree->getControl(typicalRecording, -1, MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CT_CLASS_LIST);
  ASSERT_NE(mux, nullptr);
  EXPECT_TRUE(mux->listTextsLoaded());
  ASSERT_EQ(mux->listNames().count(), 3u);
  EXPECT_EQ(mux->listNames().getText(1), "Line");
  // List items run in source order while connections run in reverse, so item 2 (CD) belongs to
  // connection 0. The line id in dwParam1 is what ties the two together; pairing them by position
  // would give the CD's item to the microphone.
  EXPECT_EQ(mux->getListItem(0, 2)->dwParam1, recording->getConnection(0)->info().dwLineID);
  EXPECT_EQ(mux->getListItem(0, 3), nullptr);
  EXPECT_EQ(mux->getValue(0, 0), 1);
  EXPECT_EQ(tree->getControl(typicalRecording, -1, MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CT_CLASS_SWITCH),
            nullptr);

  // The class has to agree with the type: the same MUX asked for under the switch class just above
  // is not found, while this fader is.
  const unaMsMixerControl* volume =
      tree->getControl(typicalPlayback, -1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER);
  ASSERT_NE(volume, nullptr);
  // The arguments of getValue are channel, then item, so this reads the second channel of a
  // two-channel volume.
  EXPECT_EQ(volume->getValue(1, 0), 40000);
  EXPECT_EQ(volume->details().cChannels, 2u);

  const unaMsMixerDevice* device = tree->selected();
  EXPECT_EQ(device->findLineByComponentType(MIXERLINE_COMPONENTTYPE_DST_WAVEIN), recording);
  EXPECT_EQ(device->findLineByTargetType(MIXERLINE_TARGETTYPE_WAVEOUT), device->getLine(0));
  EXPECT_EQ(device->findLineByTargetType(MIXERLINE_TARGETTYPE_MIDIOUT), nullptr);
}

// The limit of 128 is applied to the source indices before the order is reversed. Of the 130
// sources, 128 and 129 are left out, and position 0 holds 127. Reversing first and cutting
// afterwards would put 129 at position 0 and lose sources 0 and 1.
TEST(unaMsMixerTree, keeps128ConnectionsFromTheHighestSourceIndexDown) {
  std::vector<mixerLineDescription> sources;
  for (int i = 0; i < 130; ++i)
    sources.push_back(sourceLine(MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line " + std::to_string(i)));
  simMixerService service(
      {{"Big", {destinationLine(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERLINE_TARGETTYPE_WAVEIN, sources)}}});
  auto tree = treeOver(service);
  const unaMsMixerLine* destination = tree->getLine(0, -1);
  ASSERT_EQ(destination->getConnectionCount(), 128);
  EXPECT_EQ(destination->getConnection(0)->info().dwSource, 127u);
  EXPECT_EQ(destination->getConnection(127)->info().dwSource, 0u);
}

// The first argument of getLineIndex picks playback (true) or recording, the second switches the
// fallback off. With the fallback, a direction without a match takes whichever of the indices 0
// and 1 the other direction did not get, but only if there are two destinations. If neither
// direction matches, playback gets 0 and recording 1, even when there is just one destination.
TEST(unaMsMixerTree, lineIndexWithItsFallbacks) {
  struct destinationKind {
    uint32_t componentType;
    uint32_t targetType;
  };
  const destinationKind speakers{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0};
  const destinationKind headphones{MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, 0};
  const destinationKind waveIn{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0};
  const destinationKind line{MIXERLINE_COMPONENTTYPE_DST_LINE, 0};
  // This kind matches neither direction by component or by target, so rows that use it show what
  // the fallback does.
  const destinationKind other{MIXERLINE_COMPONENTTYPE_DST_UNDEFINED, 0};
  const destinationKind targetIn{MIXERLINE_COMPONENTTYPE_DST_UNDEFINED, MIXERLINE_TARGETTYPE_WAVEIN};
  const destinationKind targetOut{MIXERLINE_COMPONENTTYPE_DST_MONITOR, MIXERLINE_TARGETTYPE_WAVEOUT};
  // The last two columns are the plain matches, the first two add the fallback. For {other,
  // waveIn}, recording matches at 1 either way, while playback is -1 without the fallback and 0
  // with it.
  struct lineIndexCase {
    const char* what;
    std::vector<destinationKind> destinations;
    int32_t playback, recording, playbackNoFallback, recordingNoFallback;
  };
  const lineIndexCase cases[] = {
      {"speakers and recording", {speakers, waveIn}, 0, 1, 0, 1},
      {"line before speakers", {line, speakers}, 1, 0, 1, 0},
      {"headphones and a wave-in target", {headphones, targetIn}, 0, 1, 0, 1},
      {"wave-out target", {targetIn, targetOut}, 1, 0, 1, 0},
      {"speakers win over an earlier headphones", {headphones, speakers}, 1, 0, 1, -1},
      {"one destination matching neither", {other}, 0, 1, -1, -1},
      {"only recording matches, at 1", {other, waveIn}, 0, 1, -1, 1},
      {"only playback matches, at 0, two destinations", {speakers, other}, 0, 1, 0, -1},
      {"only playback matches, single destination", {speakers}, 0, -1, 0, -1},
      {"only recording matches, single destination", {waveIn}, -1, 0, -1, 0},
      {"no destinations", {}, -1, -1, -1, -1},
  };
  // The tree reads the destinations once, when it is built, so each row needs its own service and
  // tree.
  for (const lineIndexCase& c : cases) {
    mixerDescription m{"Card", {}};
    for (const destinationKind& d : c.destinations)
      m.destinations.push_back(destinationLine(d.componentType, d.targetType));
    simMixerService service({m});
    auto tree = treeOver(service);
    EXPECT_EQ(tree->getLineIndex(true, false), c.playback) << c.what;
    EXPECT_EQ(tree->getLineIndex(false, false), c.recording) << c.what;
    EXPECT_EQ(tree->getLineIndex(true, true), c.playbackNoFallback) << c.what;
    EXPECT_EQ(tree->getLineIndex(false, true), c.recordingNoFallback) << c.what;
  }
}

// With one destination that matches neither direction, the recording fallback still answers 1, an
// index no line has. Code that uses the index must therefore accept one past the end. Here the
// line is null, the connection is -1 and the selection returns false. Destination 0 has a matching
// microphone, a mute and a selector, yet none of them is written.
TEST(unaMsMixerTree, recordingIndexBeyondASingleDestinationFindsNoLine) {
  simMixerService service(
      {{"Card",
        {destinationLine(MIXERLINE_COMPONENTTYPE_DST_UNDEFINED, 0,
                         {sourceLine(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Mic", {muteSwitch()})},
                         {selector(MIXERCONTROL_CONTROLTYPE_MUX, {{"Mic", 0}}, {0})})}}});
  auto tree = treeOver(service);
  ASSERT_EQ(tree->getLineIndex(false, false), 1);
  EXPECT_EQ(tree->getLine(1, -1), nullptr);
  EXPECT_EQ(tree->getConnectionIndex(1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, false), -1);
  EXPECT_FALSE(tree->selectRecordingSource(0, true));
  EXPECT_TRUE(service.writes().empty());
}

// Candidates are compared from position 0 up, and a later one wins only with strictly more
// controls. With counts 3 and 3, position 0 stays; with 5 on source 0 and 2 on source 2, position
// 2 wins. Without mostControls the search ends at the first line of the right type, whatever its
// count.
TEST(unaMsMixerTree, connectionIndexWithMostControls) {
  struct mostControlsCase {
    const char* what;
    size_t firstControls, secondControls;  // source indices 0 and 1
    bool mostControls;
    int32_t expected;
  };
  // Two microphones at source indices 0 and 2 with a line between: in the tree, position 0 is the
  // microphone at source index 2, position 2 the one at source index 0.
  const mostControlsCase cases[] = {
      {"equal counts: the higher source index", 3, 3, true, 0},
      {"more controls on the lower source index", 5, 2, true, 2},
      {"more controls on the higher source index", 2, 5, true, 0},
      {"without mostControls: the first position", 5, 2, false, 0},
  };
  for (const mostControlsCase& c : cases) {
    // The faders are identical because only their number enters the comparison.
    auto mic = [](size_t controls) {
      return sourceLine(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Mic",
                        std::vector<mixerControlDescription>(controls, volumeFader()));
    };
    simMixerService service(
        {{"Card",
          {destinationLine(
              MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0,
              {mic(c.firstControls), sourceLine(MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line"), mic(c.secondControls)})}}});
    auto tree = treeOver(service);
    EXPECT_EQ(tree->getConnectionIndex(0, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, c.mostControls), c.expected)
        << c.what;
  }
  simMixerService service({typicalCard()});
  auto tree = treeOver(service);
  // A type that is not present, a destination past the end and a negative destination all give -1.
  // The result of a failed getLineIndex can therefore be passed straight on.
  EXPECT_EQ(tree->getConnectionIndex(typicalRecording, MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE, true), -1);
  EXPECT_EQ(tree->getConnectionIndex(5, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, true), -1);
  EXPECT_EQ(tree->getConnectionIndex(-1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, true), -1);
}

// Selecting a source finds the item that stands for its line and sets it. Whether the other items
// are cleared depends on the MUX type alone. SINGLESELECT has the same class and subclass as MUX,
// so those cannot tell the two apart, and its row ends with two items set: {1, 0, 0} becomes {1,
// 1, 0}.
TEST(unaMsMixerTree, selectingARecordingSourceOnMuxAndMixerSelectors) {
  struct selectionCase {
    const char* what;
    uint32_t selectorType;
    std::vector<int32_t> before;
    std::vector<int32_t> after;
  };
  const selectionCase cases[] = {
      {"a MUX keeps only the chosen item", MIXERCONTROL_CONTROLTYPE_MUX, {1, 0, 0}, {0, 1, 0}},
      {"a MIXER adds the chosen item", MIXERCONTROL_CONTROLTYPE_MIXER, {1, 0, 0}, {1, 1, 0}},
      {"a multiple select adds it too", MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT, {0, 0, 1}, {0, 1, 1}},
      {"a single select is treated item by item", MIXERCONTROL_CONTROLTYPE_SINGLESELECT, {1, 0, 0}, {1, 1, 0}},
  };
  for (const selectionCase& c : cases) {
    simMixerService service({typicalCard("Card", c.selectorType, c.before)});
    auto tree = treeOver(service);
    // With three sources the middle one keeps its place when the order is reversed, so position 1
    // is also source 1 and item 1 of the before and after columns.
    const int32_t line = tree->getConnectionIndex(typicalRecording, MIXERLINE_COMPONENTTYPE_SRC_LINE, false);
    ASSERT_EQ(line, 1) << c.what;
    EXPECT_TRUE(tree->selectRecordingSource(line, false)) << c.what;
    const auto writes = service.writes();
    // The whole array goes out in a single write. For the MUX, clearing item 0 and setting item 1
    // reach the service together, so it never sees both items set or none.
    ASSERT_EQ(writes.size(), 1u) << c.what;
    EXPECT_EQ(writes[0].values, c.after) << c.what;
    EXPECT_EQ(service.values(0, {typicalRecording, -1, 0}), c.after) << c.what;
  }
}

// The extra source is added after the card's selector was described, so no item carries its line
// id. The result tells whether a selector took the source, not whether anything was changed: it is
// false even when the mute was written from 1 to 0.
TEST(unaMsMixerTree, sourceNoSelectorListsIsUnmutedOnlyWhenAsked) {
  mixerDescription m = typicalCard();
  m.destinations[typicalRecording].sources.push_back(
      sourceLine(MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, "Aux", {muteSwitch(true, {1})}));
  for (bool unmute : {false, true}) {
    simMixerService service({m});
    auto tree = treeOver(service);
    const int32_t aux = tree->getConnectionIndex(typicalRecording, MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, false);
    ASSERT_EQ(aux, 0);
    EXPECT_FALSE(tree->selectRecordingSource(aux, unmute));
    const auto writes = service.writes();
    if (!unmute) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    ASSERT_EQ(writes.size(), 1u);
    // The service counts sources in their own order: the line at tree position 0 is source 3 of
    // the four.
    EXPECT_EQ(writes[0].place.source, 3);
    EXPECT_EQ(writes[0].values, (std::vector<int32_t>{0}));
  }
}

// Channel -1 sets every channel, while 0 and up set just one. Each call outside a batch writes the
// control's full array, so changing channel 1 alone sends {1, 0}, with channel 0 as it was.
TEST(unaMsMixerTree, setBoolValueOnUniformAndTwoChannelMutes) {
  simMixerService service({typicalCard()});
  auto tree = treeOver(service);
  // Playback positions: 0 CD, 1 line, 2 microphone (two-channel mute), 3 wave.
  unaMsMixerControl* twoChannels =
      tree->getControl(typicalPlayback, 2, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH);
  unaMsMixerControl* uniform =
      tree->getControl(typicalPlayback, 1, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH);
  ASSERT_NE(twoChannels, nullptr);
  ASSERT_NE(uniform, nullptr);
  ASSERT_EQ(twoChannels->details().cChannels, 2u);
  ASSERT_EQ(uniform->details().cChannels, 1u);

  twoChannels->setBoolValue(true, -1, 0);
  EXPECT_EQ(twoChannels->getValue(0, 0), 1);
  EXPECT_EQ(twoChannels->getValue(1, 0), 1);
  twoChannels->setBoolValue(false, 1, 0);
  EXPECT_EQ(twoChannels->getValue(0, 0), 1);
  EXPECT_EQ(twoChannels->getValue(1, 0), 0);
  uniform->setBoolValue(true, -1, 0);
  EXPECT_EQ(uniform->getValue(0, 0), 1);

  const auto writes = service.writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].values, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(writes[1].values, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(writes[2].values, (std::vector<int32_t>{1}));
  // The place holds destination, source index and control position. Tree position 2 of four
  // sources is source index 4 - 1 - 2 = 1.
  EXPECT_EQ(service.values(0, {typicalPlayback, 1, 1}), (std::vector<int32_t>{1, 0}));
}

// A MUX changes by choosing another item, so false is ignored even for item 0, the one now
// selected. True starts by clearing the listed items, and that happens whether or not the chosen
// item exists.
TEST(unaMsMixerTree, falseOnAMuxChangesNothing) {
  simMixerService service({typicalCard()});
  auto tree = treeOver(service);
  unaMsMixerControl* mux =
      tree->getControl(typicalRecording, -1, MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CT_CLASS_LIST);
  mux->setBoolValue(false, 0, 0);
  EXPECT_EQ(mux->getValue(0, 0), 1);
  mux->setBoolValue(true, 0, 7);  // an item beyond the list: every listed item is deselected, nothing beyond
  EXPECT_EQ(mux->getValue(0, 0), 0);
}

// Valid items here are 0 to 2 and valid channels 0 to 1; an index one higher would land past the
// end of the value array. A MIXER selector is used because a MUX would clear its items on such a
// call. What is checked is the stored values, not the absence of a write, since unchanged values
// may still be sent.
TEST(unaMsMixerTree, valuesOutsideTheControlAreLeftAlone) {
  simMixerService service({typicalCard("Card", MIXERCONTROL_CONTROLTYPE_MIXER, {1, 0, 0})});
  auto tree = treeOver(service);
  unaMsMixerControl* selector =
      tree->getControl(typicalRecording, -1, MIXERCONTROL_CONTROLTYPE_MIXER, MIXERCONTROL_CT_CLASS_LIST);
  unaMsMixerControl* twoChannels =
      tree->getControl(typicalPlayback, 2, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH);
  ASSERT_NE(selector, nullptr);
  ASSERT_NE(twoChannels, nullptr);
  selector->setBoolValue(true, 0, 3);     // one item past the last
  twoChannels->setBoolValue(true, 2, 0);  // one channel past the last
  EXPECT_EQ(service.values(0, {typicalRecording, -1, 0}), (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(service.values(0, {typicalPlayback, 1, 1}), (std::vector<int32_t>{0, 0}));
}

// The result tells whether a mute switch was found. It is false both for a line without one and
// for a connection that does not exist, and nothing is written for the CD. Connection -1 mutes the
// destination itself, which the service reports as source -1.
TEST(unaMsMixerTree, setMuteNeedsAMuteSwitch) {
  simMixerService service({typicalCard()});
  auto tree = treeOver(service);
  EXPECT_FALSE(tree->setMute(typicalPlayback, 0, true));  // the CD has only a volume
  EXPECT_TRUE(service.writes().empty());
  EXPECT_TRUE(tree->setMute(typicalPlayback, -1, true));
  ASSERT_EQ(service.writes().size(), 1u);
  EXPECT_EQ(service.writes()[0].place.source, -1);
  EXPECT_EQ(service.writes()[0].values, (std::vector<int32_t>{1}));
  EXPECT_FALSE(tree->setMute(typicalPlayback, 9, true));
}

// beginUpdate and endUpdate keep a count, and values reach the service only when it is 0. The
// inner endUpdate takes it from 2 to 1 and holds the change back; the outer one takes it to 0 and
// writes once.
TEST(unaMsMixerTree, nestedBatchesWriteOnceWhenTheOutermostCloses) {
  simMixerService service({typicalCard()});
  auto tree = treeOver(service);
  unaMsMixerControl* mute =
      tree->getControl(typicalPlayback, -1, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH);
  mute->beginUpdate();
  mute->beginUpdate();
  mute->setBoolValue(true, -1, 0);
  mute->endUpdate();
  EXPECT_EQ(mute->updateCount(), 1);
  EXPECT_TRUE(service.writes().empty());
  mute->endUpdate();
  EXPECT_EQ(mute->updateCount(), 0);
  EXPECT_EQ(service.writes().size(), 1u);
  mute->endUpdate();  // one too many: stays at 0 and writes again
  EXPECT_EQ(mute->updateCount(), 0);
  EXPECT_EQ(service.writes().size(), 2u);
}

// A part that cannot be read stays in the tree, empty, instead of being left out. Indices
// therefore keep their meaning: the mixer without caps is still mixer 0, and the recording
// destination is still at its own index after the failed playback line.
TEST(unaMsMixerTree, failuresOfTheServiceShowAsEmptyParts) {
  mixerDescription unreadable = typicalCard("Unreadable");
  unreadable.failCaps = true;
  mixerDescription faulty = typicalCard("Faulty");
  faulty.destinations[typicalPlayback].failInfo = true;
  faulty.destinations[typicalRecording].failControls = true;
  faulty.destinations[typicalRecording].sources[0].controls[0].failValues = true;
  // The values differ from 0 so that the 0 read below can only come from the failed read. Source 0
  // is the microphone, found at position 2 of the tree.
  faulty.destinations[typicalRecording].sources[0].controls[0].values = {5, 5};
  simMixerService service({unreadable, faulty});
  unaMsMixerSystem tree(true, &service);

  ASSERT_TRUE(tree.selectMixer(0, 0));
  EXPECT_EQ(tree.getMixerName(), u"");
  EXPECT_EQ(tree.getDestinationCount(), 0);

  ASSERT_TRUE(tree.selectMixer(1, 0));
  EXPECT_EQ(tree.getMixerName(), u"Faulty");
  const unaMsMixerLine* playback = tree.getLine(typicalPlayback, -1);
  EXPECT_EQ(playback->getConnectionCount(), 0);
  EXPECT_EQ(playback->getControlCount(), 0);
  const unaMsMixerLine* recording = tree.getLine(typicalRecording, -1);
  // Sources are read apart from the line's own controls, so all three are present although reading
  // the controls failed.
  EXPECT_EQ(recording->getConnectionCount(), 3);
  EXPECT_EQ(recording->getControlCount(), 0);
  const unaMsMixerControl* micVolume =
      tree.getControl(typicalRecording, 2, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER);
  ASSERT_NE(micVolume, nullptr);
  EXPECT_EQ(micVolume->getValue(0, 0), 0);             // the failed read left zeros
  EXPECT_FALSE(tree.selectRecordingSource(2, false));  // no selector was read
}

// The names and the values of a list are read separately, and one may fail without the other.
// Until the item records arrive, no item can be matched to a line, so selecting a source returns
// false and writes nothing.
TEST(unaMsMixerTree, itemNamesAreAskedAgainAfterAFailedRead) {
  mixerDescription m = typicalCard();
  m.destinations[typicalRecording].controls[0].failListText = true;
  simMixerService service({m});
  auto tree = treeOver(service);
  unaMsMixerControl* mux =
      tree->getControl(typicalRecording, -1, MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CT_CLASS_LIST);
  ASSERT_NE(mux, nullptr);
  EXPECT_FALSE(mux->listTextsLoaded());
  EXPECT_EQ(mux->listItems().count(), 0u);
  EXPECT_EQ(mux->getValue(0, 0), 1);  // values were still read
  // A missing item record counts as no match.
  EXPECT_FALSE(tree->selectRecordingSource(1, false));
  EXPECT_TRUE(service.writes().empty());

  m.destinations[typicalRecording].controls[0].failListText = false;
  service.setDescription({m});
  // readDetails asks for the names again while they are not loaded. The same control object is
  // filled in, so the tree need not be built again and the pointer stays valid.
  mux->readDetails();
  EXPECT_TRUE(mux->listTextsLoaded());
  EXPECT_EQ(mux->listNames().getText(2), "CD");
  EXPECT_TRUE(tree->selectRecordingSource(1, false));
}

// setMute answers true because it found the switch, not because the service took the value. The
// new value stays in memory after the refusal, so getValue can differ from what the mixer holds.
TEST(unaMsMixerTree, aRefusedWriteKeepsTheChangeInMemory) {
  mixerDescription m = typicalCard();
  m.destinations[typicalPlayback].controls[1].failWrites = true;
  simMixerService service({m});
  auto tree = treeOver(service);
  EXPECT_TRUE(tree->setMute(typicalPlayback, -1, true));
  EXPECT_TRUE(service.writes().empty());
  EXPECT_EQ(tree->getControl(typicalPlayback, -1, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH)
                ->getValue(0, 0),
            1);
}

// Selecting and opening are separate results: a mixer that will not open is still selected, and
// one that will not close keeps its handle and still reports itself open.
TEST(unaMsMixerTree, openAndCloseFailures) {
  mixerDescription refusesOpen = typicalCard("No open");
  refusesOpen.failOpen = true;
  mixerDescription refusesClose = typicalCard("No close");
  refusesClose.failClose = true;
  simMixerService service({refusesOpen, refusesClose});
  {
    unaMsMixerSystem tree(true, &service);
    EXPECT_TRUE(tree.selectMixer(0, 0));  // selected although it did not open
    EXPECT_FALSE(tree.selected()->isOpen());
    EXPECT_TRUE(tree.selectMixer(1, 0));
    // The pointer is taken now because selected() becomes null below. The tree owns its devices
    // and keeps them after they are deselected, so it remains usable until the tree is freed.
    unaMsMixerDevice* device = tree.selected();
    EXPECT_TRUE(device->isOpen());
    EXPECT_FALSE(device->close());
    EXPECT_TRUE(device->isOpen());  // a failed close keeps the handle
    // An index past the end returns false but still drops the current selection. The close that
    // goes with it fails again, so the device stays open.
    EXPECT_FALSE(tree.selectMixer(0xFFFFFFFFu, 0));
    EXPECT_EQ(tree.selected(), nullptr);
    EXPECT_TRUE(device->isOpen());
  }
  // The tree is gone by now, and the one handle still counted is that of the mixer that refuses to
  // close.
  EXPECT_EQ(service.openHandleCount(), 1u);
}

// Selecting mixer 1 closes mixer 0, so one handle is open at a time. The inner block frees the
// tree while the service still lives, so that its handle count can be read afterwards.
TEST(unaMsMixerTree, freeingTheTreeClosesTheSelectedMixer) {
  simMixerService service({typicalCard(), typicalCard()});
  {
    unaMsMixerSystem tree(true, &service);
    tree.selectMixer(0, 0);
    tree.selectMixer(1, 0);
    EXPECT_FALSE(tree.getMixer(0)->isOpen());
    EXPECT_EQ(service.openHandleCount(), 1u);
  }
  EXPECT_EQ(service.openHandleCount(), 0u);
}

// With false, the constructor makes no call to the service at all, and the mixer count is 0 until
// enumerate() runs.
TEST(unaMsMixerTree, notEnumeratedUntilAsked) {
  simMixerService service({typicalCard()});
  unaMsMixerSystem tree(false, &service);
  EXPECT_EQ(service.calls(), 0u);
  EXPECT_EQ(tree.getMixerCount(), 0);
  tree.enumerate();
  EXPECT_EQ(tree.getMixerCount(), 1);
  // The calls are compared because the mixer count would be 1 after a second reading too, and so
  // would not show it.
  const uint64_t calls = service.calls();
  tree.enumerate();  // once only
  EXPECT_EQ(service.calls(), calls);
}

// The value buffer is sized from what the control reports, not from an assumed 32-bit value per
// channel. The custom control has one value of 24 bytes, which holds the six integers; the
// selector with unknown units has a size of 0 and must not be read or set as if it had values.
TEST(unaMsMixerTree, controlsWithOddValueSizesStayInsideTheirBuffer) {
  mixerControlDescription custom;
  custom.type = MIXERCONTROL_CONTROLTYPE_CUSTOM;
  custom.customSize = 24;
  custom.values = {1, 2, 3, 4, 5, 6};
  mixerControlDescription oddUnits;  // a selector with units no one knows: names, but no values
  oddUnits.type = MIXERCONTROL_CT_CLASS_LIST | 0x00070000;
  oddUnits.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  oddUnits.items = {{"A", -1, 7}, {"B", -1, 8}};
  simMixerService service({{"Card",
                            {destinationLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_TARGETTYPE_WAVEOUT, {},
                                             {custom, oddUnits})}}});
  auto tree = treeOver(service);
  const unaMsMixerLine* line = tree->getLine(0, -1);
  ASSERT_EQ(line->getControlCount(), 2);
  unaMsMixerControl* c = line->getControl(0);
  EXPECT_EQ(c->details().cChannels, 0u);
  EXPECT_EQ(c->details().cbDetails, 24u);
  // Its one value was read whole, although it asks with no channels.
  const int32_t expected[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_NE(c->details().paDetails, nullptr);
  EXPECT_EQ(std::memcmp(c->details().paDetails, expected, sizeof expected), 0);
  // The call leaves the bytes alone but still ends in a write, which is why one write is counted
  // below.
  c->setBoolValue(true, -1, 0);  // not 32-bit values: nothing is set
  EXPECT_EQ(c->getValue(0, 0), 0);
  EXPECT_EQ(std::memcmp(c->details().paDetails, expected, sizeof expected), 0);
  unaMsMixerControl* odd = line->getControl(1);
  EXPECT_EQ(odd->details().cbDetails, 0u);
  odd->setBoolValue(true, -1, 0);
  EXPECT_EQ(odd->getValue(0, 0), 0);
  const auto writes = service.writes();  // the custom control's bytes went back unchanged; nothing else
  ASSERT_EQ(writes.size(), 1u);
  // Control 0 is the custom one, so the selector without values caused no write.
  EXPECT_EQ(writes[0].place.position, 0u);
  EXPECT_FALSE(c->hasFlag(0xFFFFFFFFu));
}

TEST(unaMsMixerTree, flagsOfAControl) {
  simMixerService service({typicalCard()});
  auto tree = treeOver(service);
  const unaMsMixerControl* mux =
      tree->getControl(typicalRecording, -1, MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CT_CLASS_LIST);
  EXPECT_TRUE(mux->hasFlag(MIXERCONTROL_CONTROLF_MULTIPLE));
  EXPECT_TRUE(mux->hasFlag(MIXERCONTROL_CONTROLF_UNIFORM));
  // The MUX has two flags set, and the mask overlaps both. The answer is still false, so sharing
  // some bits with the mask is not enough.
  EXPECT_FALSE(mux->hasFlag(0xFFFFFFFFu));  // disabled
  EXPECT_TRUE(mux->isSelector());
  EXPECT_EQ(mux->controlClass(), MIXERCONTROL_CT_CLASS_LIST);
  EXPECT_EQ(mux->controlSubclass(), MIXERCONTROL_CT_SC_LIST_SINGLE);
  EXPECT_EQ(mux->controlUnits(), MIXERCONTROL_CT_UNITS_BOOLEAN);
  // For a list this is the number of items per channel, here one for each of the three sources.
  EXPECT_EQ(mux->multipleItems(), 3u);
}

}  // namespace
