// The sound card list and the choice of an input, over the simulated mixer and over the ALSA backend
// on fixtures of real cards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "alsaCardFixtures.h"
#include "alsaMixerService.h"
#include "simMixerFixtures.h"
#include "simMixerService.h"
#include "unaMsMixer.h"

namespace {

// Calls GetSoundCardList and SetMixerSource with a mixer service the test controls, then compares
// the answer and the changes that reached the mixer. The tables build a new service for each row,
// so no row sees the writes of another. On the simulated mixer a write is the complete value list
// of one control; on the ALSA fixtures it is a change to a named element. The answer and the
// writes are checked separately because SetMixerSource can return true without changing anything.
// The last test passes no service and works on the process's default one.
TEST(GetSoundCardList, oneLinePerMixerInIdentifierOrder) {
  mixerDescription unreadable = typicalCard("Hidden");
  // A mixer that cannot describe itself still gets an empty line. This keeps line and mixer index
  // in step: in "A", unreadable, "C", the third line is still mixer 2.
  unreadable.failCaps = true;
  struct listCase {
    const char* what;
    std::vector<mixerDescription> mixers;
    std::string expected;
  };
  const listCase cases[] = {
      {"no mixers", {}, ""},
      {"two names", {typicalCard("A"), typicalCard("B")}, "A\r\nB\r\n"},
      {"an unreadable mixer keeps its line", {typicalCard("A"), unreadable, typicalCard("C")}, "A\r\n\r\nC\r\n"},
      {"names are UTF-8", {typicalCard("Caf\xC3\xA9 Audio")}, "Caf\xC3\xA9 Audio\r\n"},
      {"names are cut to 31 characters",
       {typicalCard("0123456789012345678901234567890123456789")},
       "0123456789012345678901234567890\r\n"},
      {"duplicates stay", {typicalCard("A"), typicalCard("A")}, "A\r\nA\r\n"},
  };
  for (const listCase& c : cases) {
    simMixerService service(c.mixers);
    EXPECT_EQ(GetSoundCardList(&service), c.expected) << c.what;
    EXPECT_EQ(service.openHandleCount(), 0u) << c.what;  // every mixer it opened is closed again
    // Listing the cards may only read, never change a control.
    EXPECT_TRUE(service.writes().empty()) << c.what;
  }
}

TEST(SetMixerSource, onTheSimulatedMixer) {
  // The usual card with a telephone source added to the recording side and listed by its selector.
  mixerDescription withPhone = typicalCard();
  // Two edits are needed: the source line lets the telephone be found by its type, and the
  // selector item below lets it be chosen. The item is appended as the fourth, which is why the
  // expected values are {0, 0, 0, 1}.
  withPhone.destinations[typicalRecording].sources.push_back(
      sourceLine(MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE, "Phone"));
  withPhone.destinations[typicalRecording].controls[0].items.push_back({"Phone", 3});
  // A second microphone with more controls than the first.
  mixerDescription twoMics = typicalCard();
  // The two faders decide this case. Both lines are microphones, and the expected {0, 0, 0, 1}
  // picks the appended one over the one that comes first.
  twoMics.destinations[typicalRecording].sources.push_back(
      sourceLine(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Front Mic", {volumeFader(), volumeFader()}));
  twoMics.destinations[typicalRecording].controls[0].items.push_back({"Front Mic", 3});
  // A microphone that no selector lists.
  mixerDescription unlisted = typicalCard();
  // Only the selector's entry is replaced; the microphone line itself stays. The source is
  // therefore still found and the call returns true, but there is no item to switch and nothing is
  // written.
  unlisted.destinations[typicalRecording].controls[0].items[0] = {"Nothing", -1, 0xDEAD};
  // A playback microphone without a MUTE switch.
  mixerDescription noMute = typicalCard();
  // The MUTE is the last control of this source, at position 1, as the place {typicalPlayback, 1,
  // 1} in the playback mute row shows.
  noMute.destinations[typicalPlayback].sources[1].controls.pop_back();

  struct sourceCase {
    const char* what;
    mixerDescription mixer;
    int32_t mixerIndex, componentType;
    // Zero selects the source for recording through the selector of the recording destination;
    // nonzero sets the MUTE of the source's line on the playback side.
    unaBool32 forPlayback;
    uint32_t value;
    bool result;
    // Runs parallel to written, one place for each expected write. A place is destination, source
    // and control position, with source -1 for a control of the destination itself.
    std::vector<mixerControlPlace> writtenAt;
    // A selector's list has one value per item, while a MUTE's list can have one value, as for the
    // line, or two, as for the microphone.
    std::vector<std::vector<int32_t>> written;
  };
  // A MUX holds one choice, so choosing the microphone turns {0, 0, 1} into {1, 0, 0}. A MIXER can
  // hold several, so adding the line to {1, 0, 0} gives {1, 1, 0}. Types other than microphone,
  // line and -1 are looked up as a telephone: 4096, 4100 and 4101 all depend on one being there.
  // Type -1 stands for the destination itself, so in recording it has nothing to find and succeeds
  // even with an index beyond the count. Any nonzero value mutes: 7 is written as 1.
  const sourceCase cases[] = {
      {"microphone on a MUX",
       typicalCard("Card", MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1}),
       0,
       4099,
       0,
       0,
       true,
       {{typicalRecording, -1, 0}},
       {{1, 0, 0}}},
      {"line on a MUX", typicalCard(), 0, 4098, 0, 0, true, {{typicalRecording, -1, 0}}, {{0, 1, 0}}},
      {"line on a MIXER",
       typicalCard("Card", MIXERCONTROL_CONTROLTYPE_MIXER, {1, 0, 0}),
       0,
       4098,
       0,
       0,
       true,
       {{typicalRecording, -1, 0}},
       {{1, 1, 0}}},
      {"negative mixer index", typicalCard(), -1, 4099, 0, 0, false, {}, {}},
      {"index beyond the count", typicalCard(), 1, 4099, 0, 0, false, {}, {}},
      {"index beyond the count, type -1", typicalCard(), 1, -1, 0, 0, true, {}, {}},
      {"synthesizer selects the telephone",
       withPhone,
       0,
       4100,
       0,
       0,
       true,
       {{typicalRecording, -1, 0}},
       {{0, 0, 0, 1}}},
      {"synthesizer without a telephone", typicalCard(), 0, 4100, 0, 0, false, {}, {}},
      {"a CD is looked up as the telephone", typicalCard(), 0, 4101, 0, 0, false, {}, {}},
      {"undefined is looked up as the telephone",
       withPhone,
       0,
       4096,
       0,
       0,
       true,
       {{typicalRecording, -1, 0}},
       {{0, 0, 0, 1}}},
      {"the microphone with more controls", twoMics, 0, 4099, 0, 0, true, {{typicalRecording, -1, 0}}, {{0, 0, 0, 1}}},
      {"a microphone no selector lists", unlisted, 0, 4099, 0, 0, true, {}, {}},
      {"playback mute of the microphone", typicalCard(), 0, 4099, 1, 1, true, {{typicalPlayback, 1, 1}}, {{1, 1}}},
      {"playback unmute of the line", typicalCard(), 0, 4098, 1, 0, true, {{typicalPlayback, 2, 1}}, {{0}}},
      {"playback microphone without a MUTE", noMute, 0, 4099, 1, 1, true, {}, {}},
      {"type -1 mutes the playback destination", typicalCard(), 0, -1, 1, 7, true, {{typicalPlayback, -1, 1}}, {{1}}},
      {"type -1 in recording changes nothing", typicalCard(), 0, -1, 0, 0, true, {}, {}},
  };
  for (const sourceCase& c : cases) {
    // The service holds a single mixer, so index 0 is the only valid one and 1 is already beyond
    // the count.
    simMixerService service({c.mixer});
    EXPECT_EQ(SetMixerSource(c.mixerIndex, c.componentType, c.forPlayback, c.value, &service), c.result) << c.what;
    const auto writes = service.writes();
    // This has to be an ASSERT, because the loop below indexes the expected lists by the number of
    // actual writes.
    ASSERT_EQ(writes.size(), c.written.size()) << c.what;
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i].place.destination, c.writtenAt[i].destination) << c.what;
      EXPECT_EQ(writes[i].place.source, c.writtenAt[i].source) << c.what;
      EXPECT_EQ(writes[i].place.position, c.writtenAt[i].position) << c.what;
      EXPECT_EQ(writes[i].values, c.written[i]) << c.what;
    }
    EXPECT_EQ(service.openHandleCount(), 0u) << c.what;
  }
}

TEST(SetMixerSource, negativeIndexDoesNotTouchTheMixer) {
  simMixerService service({typicalCard()});
  EXPECT_FALSE(SetMixerSource(-1, 4099, 0, 0, &service));
  // Type -1 does not get round the check on negative indexes, although it does succeed with an
  // index that is too high.
  EXPECT_FALSE(SetMixerSource(-5, -1, 1, 1, &service));
  // The index is refused before the service is asked anything, even for the number of mixers.
  EXPECT_EQ(service.calls(), 0u);
}

TEST(SetMixerSource, eachCallReadsAFreshTree) {
  simMixerService service({typicalCard()});
  ASSERT_TRUE(SetMixerSource(0, 4098, 0, 0, &service));
  ASSERT_TRUE(SetMixerSource(0, 4099, 0, 0, &service));  // the microphone again
  const auto writes = service.writes();
  ASSERT_EQ(writes.size(), 2u);
  // The second call must start from the {0, 1, 0} left by the first and move the choice back. The
  // check below confirms that the mixer itself holds the result, not just the record of writes.
  EXPECT_EQ(writes[1].values, (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(service.values(0, {typicalRecording, -1, 0}), (std::vector<int32_t>{1, 0, 0}));
}

// ---- the ALSA backend on fixtures of real cards --------------------------------------------------------

struct alsaCase {
  const char* what;
  // A function rather than a list, so that each row gets newly built elements.
  std::vector<alsaMixerElement> (*elements)();
  int32_t componentType;
  unaBool32 forPlayback;
  uint32_t value;
  bool result;
  // Compared as a whole, so the order of the changes matters too, for instance channel 0 before
  // channel 1.
  std::vector<alsaElementWrite> expected;
};

TEST(SetMixerSource, onRealCardsGivesTheElementChangesAUserExpects) {
  // The same request takes a different form on each card: the HDA codec has one "Capture Source"
  // enumeration whose item is set, while AC97 and the USB microphone have a capture switch on the
  // element itself. ALSA playback switches are on when the sound passes, so muting with value 1
  // writes 0 and unmuting with value 0 writes 1, once for each channel.
  const alsaCase cases[] = {
      {"HDA: microphone", hdaCodecElements, 4099, 0, 0, true, {{"Capture Source", 0, alsaWriteKind::enumItem, -1, 0}}},
      {"HDA: line", hdaCodecElements, 4098, 0, 0, true, {{"Capture Source", 0, alsaWriteKind::enumItem, -1, 1}}},
      {"HDA: no CD to record", hdaCodecElements, 4101, 0, 0, false, {}},
      {"HDA: mute the microphone's loop to the speakers",
       hdaCodecElements,
       4099,
       1,
       1,
       true,
       {{"Mic", 0, alsaWriteKind::playbackSwitch, 0, 0}, {"Mic", 0, alsaWriteKind::playbackSwitch, 1, 0}}},
      {"HDA: mute the master",
       hdaCodecElements,
       -1,
       1,
       1,
       true,
       {{"Master", 0, alsaWriteKind::playbackSwitch, 0, 0}, {"Master", 0, alsaWriteKind::playbackSwitch, 1, 0}}},
      {"AC97: microphone", ac97Elements, 4099, 0, 0, true, {{"Mic", 0, alsaWriteKind::captureSwitch, -1, 1}}},
      {"AC97: line", ac97Elements, 4098, 0, 0, true, {{"Line", 0, alsaWriteKind::captureSwitch, -1, 1}}},
      {"AC97: synthesizer means the telephone",
       ac97Elements,
       4100,
       0,
       0,
       true,
       {{"Phone", 0, alsaWriteKind::captureSwitch, -1, 1}}},
      {"AC97: unmute the line's loop",
       ac97Elements,
       4098,
       1,
       0,
       true,
       {{"Line", 0, alsaWriteKind::playbackSwitch, 0, 1}, {"Line", 0, alsaWriteKind::playbackSwitch, 1, 1}}},
      {"USB microphone: microphone",
       usbMicElements,
       4099,
       0,
       0,
       true,
       {{"Mic", 0, alsaWriteKind::captureSwitch, -1, 1}}},
      {"USB microphone: no line", usbMicElements, 4098, 0, 0, false, {}},
      {"USB microphone: nothing to mute", usbMicElements, 4099, 1, 1, false, {}},
  };
  for (const alsaCase& c : cases) {
    // The test shares ownership of the card access with the service, so it can read the recorded
    // writes after the call.
    auto cards = std::make_shared<fixtureCardAccess>();
    cards->addCard("Card", c.elements());
    alsaMixerService service(cards);
    EXPECT_EQ(SetMixerSource(0, c.componentType, c.forPlayback, c.value, &service), c.result) << c.what;
    std::vector<alsaElementWrite> written;
    for (const auto& [device, change] : cards->writes) {
      // One card was added, so every change must go to the first ALSA device.
      EXPECT_EQ(device, "hw:0") << c.what;
      written.push_back(change);
    }
    EXPECT_EQ(written, c.expected) << c.what;
  }
}

TEST(SetMixerSource, aChoiceOnARealCardIsSeenByTheNextCall) {
  auto cards = std::make_shared<fixtureCardAccess>();
  cards->addCard("AC97", ac97Elements());
  alsaMixerService service(cards);
  ASSERT_TRUE(SetMixerSource(0, 4099, 0, 0, &service));
  ASSERT_TRUE(SetMixerSource(0, 4099, 0, 0, &service));  // already recording: nothing more to change
  EXPECT_EQ(cards->writes.size(), 1u);
  ASSERT_TRUE(SetMixerSource(0, 4098, 0, 0, &service));
  // Just one change is added: the Line's capture switch is turned on, with no separate write to
  // turn the Mic's off.
  ASSERT_EQ(cards->writes.size(), 2u);
  EXPECT_EQ(cards->writes[1].second, (alsaElementWrite{"Line", 0, alsaWriteKind::captureSwitch, -1, 1}));
}

TEST(SetMixerSource, aCardThatRefusesTheChangeStillReportsTheSourceFound) {
  auto cards = std::make_shared<fixtureCardAccess>();
  cards->addCard("HDA", hdaCodecElements());
  // The result tells whether the source was found, not whether the card took the change, so a
  // refused write still gives true.
  cards->failWrites = true;
  alsaMixerService service(cards);
  EXPECT_TRUE(SetMixerSource(0, 4099, 0, 0, &service));
  EXPECT_TRUE(cards->writes.empty());
}

TEST(GetSoundCardList, namesTheCardsOfTheAlsaBackend) {
  auto cards = std::make_shared<fixtureCardAccess>();
  cards->addCard("HDA Intel PCH", hdaCodecElements());
  cards->addCard("Unreadable mixer", ac97Elements());
  // back() is the card added just before, so each change to it must come ahead of the next
  // addCard. The name stays in the list although the mixer cannot be read.
  cards->fixtureCards.back().readable = false;
  cards->addCard("", usbMicElements());
  // A card without a known name gives an empty line and keeps its place, so the USB device after
  // it is still index 3, as the last check relies on.
  cards->fixtureCards.back().info.nameKnown = false;
  cards->addCard("USB PnP Sound Device", usbMicElements());
  alsaMixerService service(cards);
  EXPECT_EQ(GetSoundCardList(&service), "HDA Intel PCH\r\nUnreadable mixer\r\n\r\nUSB PnP Sound Device\r\n");
  // The card whose mixer cannot be read has nothing to select.
  EXPECT_FALSE(SetMixerSource(1, 4099, 0, 0, &service));
  EXPECT_TRUE(SetMixerSource(3, 4099, 0, 0, &service));
}

TEST(noSoundCard, theRoutinesAnswerEmptyAndQuietly) {
  auto none = std::make_shared<fixtureCardAccess>();
  alsaMixerService service(none);
  // Both streams are captured before the first call, so that a message from looking for cards
  // would show up as well.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetSoundCardList(&service), "");
  EXPECT_FALSE(SetMixerSource(0, 4099, 0, 0, &service));
  EXPECT_FALSE(SetMixerSource(0, 4098, 1, 1, &service));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(noSoundCard, theSystemsOwnMixersWhenItHasNoCard) {
  // The ALSA cards of the machine, also where the tests run beside a sound server: the server's
  // cards are those that other tests load and unload meanwhile. The backend is chosen once per
  // process, and each test runs in a process of its own.
  setenv("TONVELL_AUDIO_BACKEND", "alsa", 1);
  // The variable has to be set before this call, which is the first use of the default service and
  // settles the backend for the whole process.
  if (unaMsMixerDefaultService().mixerGetNumDevs() > 0) GTEST_SKIP() << "this machine has sound cards";
  testing::internal::CaptureStderr();
  // Without a service argument the routines use that same default service, so this covers the path
  // the tests above bypass.
  EXPECT_EQ(GetSoundCardList(), "");
  EXPECT_FALSE(SetMixerSource(0, 4099, 0, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
