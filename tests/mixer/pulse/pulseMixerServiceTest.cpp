// The sound server's mixer backend under the program's two mixer routines and the mixer calls, on
// recorded server descriptions.
#include "pulseMixerService.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fixtureServerAccess.h"
#include "pulseServerFixtures.h"
#include "rowName.h"
#include "unaMixerRoutines.h"

namespace {

using namespace pulseFixtures;
using kind = pulseControlBinding::kind;

// These tests run SetMixerSource, GetSoundCardList and the mixer calls through a pulseMixerService
// whose server is a fixtureServerAccess holding a snapshot in memory. A request goes from the
// routine to the service, which reads the snapshot and hands changes to the fixture; the tests
// then compare the fixture's writes with the expected list. The test and the service share the
// fixture, so a test can alter the server, make it refuse writes or take it out of reach between
// two calls.
constexpr int32_t kMic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr int32_t kLine = MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr int32_t kSynth = MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER;

// These names belong to card 0 of desktop(). They must stay above kSources, which copies them
// while the file's globals are initialised in order of definition.
const std::string hdaSource = "alsa_input.pci-0000_00_1f.3.analog-stereo";
const std::string hdaSink = "alsa_output.pci-0000_00_1f.3.analog-stereo";

// Builds the write expected when a port is chosen, not a port record: no volumes, muted false, and
// the port's name last.
pulseWrite port(const std::string& source, const std::string& name) {
  return {kind::sourcePort, source, {}, false, name};
}

// The desktop with the line input chosen: a microphone is then chosen anew.
pulseServerSnapshot desktopRecordingLineIn() {
  pulseServerSnapshot s = desktop();
  // Only this source changes. With a microphone still active, the choice would be settled by the
  // active port and the test would not show how an inactive one is picked.
  for (pulseServerDevice& d : s.sources)
    if (d.name == hdaSource) d.activePort = "analog-input-linein";
  return s;
}

pulseServerSnapshot laptop() {
  pulseServerSnapshot s;
  addHdaLaptopCard(s);
  return s;
}

// The laptop with its line input chosen and the headset plugged in, the internal microphone unplugged
// (as the server marks it when a headset takes over).
pulseServerSnapshot laptopWithHeadset() {
  pulseServerSnapshot s = laptop();
  // The ports changed here are those of sources[1], the laptop's recording source. The line input
  // is made active further down, so neither microphone is favoured for being in use and
  // availability decides between them.
  for (pulseServerPort& p : s.sources[1].ports) {
    if (p.name == "analog-input-headset-mic") p.availability = PA_PORT_AVAILABLE_YES;
    if (p.name == "analog-input-internal-mic") p.availability = PA_PORT_AVAILABLE_NO;
  }
  s.sources[1].activePort = "analog-input-linein";
  return s;
}

// The server is given as a function, not a snapshot, so each case builds a fresh one when it runs
// and no case sees another's changes. A mixer is the card's index, and value is the mute state
// wanted when the playback destination itself is meant.
struct sourceCase {
  const char* name;
  pulseServerSnapshot (*server)();
  int32_t mixer;
  int32_t componentType;
  unaBool32 forPlayback;
  uint32_t value;
  bool result;
  std::vector<pulseWrite> writes;
};

// Test listings name a case by its name.
void PrintTo(const sourceCase& c, std::ostream* os) { *os << c.name; }

// desktop() has five cards, 0 to 4, so card 5 is the first beyond the end. Component type -1 means
// the destination itself: for playback, value 1 or 0 becomes a mute write, while for recording the
// call succeeds and writes nothing. Choosing a microphone that is already active still writes its
// port. Every row expecting false also expects no write.
const sourceCase kSources[] = {
    {"desktopMicrophoneKeepsTheChosenRearMicrophone",
     desktop,
     0,
     kMic,
     0,
     0,
     true,
     {port(hdaSource, "analog-input-rear-mic")}},
    {"desktopLineIn", desktop, 0, kLine, 0, 0, true, {port(hdaSource, "analog-input-linein")}},
    {"desktopMicrophoneSkipsTheEmptyFrontJack",
     desktopRecordingLineIn,
     0,
     kMic,
     0,
     0,
     true,
     {port(hdaSource, "analog-input-rear-mic")}},
    {"laptopMicrophoneIsTheInternalOne",
     laptop,
     0,
     kMic,
     0,
     0,
     true,
     {port("alsa_input.pci-0000_00_1b.0.analog-stereo", "analog-input-internal-mic")}},
    {"laptopMicrophoneIsThePluggedInHeadset",
     laptopWithHeadset,
     0,
     kMic,
     0,
     0,
     true,
     {port("alsa_input.pci-0000_00_1b.0.analog-stereo", "analog-input-headset-mic")}},
    {"usbHeadsetMicrophone",
     desktop,
     2,
     kMic,
     0,
     0,
     true,
     {port("alsa_input.usb-Logitech_Logitech_USB_Headset-00.mono-fallback", "analog-input-mic")}},
    {"usbHeadsetHasNoLineIn", desktop, 2, kLine, 0, 0, false, {}},
    {"bluetoothHeadsetMicrophone",
     desktop,
     4,
     kMic,
     0,
     0,
     true,
     {port("bluez_source.00_1B_66_AA_BB_CC.handsfree_head_unit", "headphone-input")}},
    {"hdmiHasNothingToRecord", desktop, 1, kMic, 0, 0, false, {}},
    {"portlessCardHasNoMicrophone", desktop, 3, kMic, 0, 0, false, {}},
    {"synthesizerMeansTheTelephoneWhichNoCardHas", desktop, 0, kSynth, 0, 0, false, {}},
    {"muteTheCardsSink", desktop, 0, -1, 1, 1, true, {{kind::sinkMute, hdaSink, {}, true, {}}}},
    {"unmuteTheCardsSink", desktop, 0, -1, 1, 0, true, {{kind::sinkMute, hdaSink, {}, false, {}}}},
    {"noMicrophoneLoopOnThePlaybackSide", desktop, 0, kMic, 1, 1, false, {}},
    {"theRecordingDestinationItselfChangesNothing", desktop, 0, -1, 0, 0, true, {}},
    {"negativeCard", desktop, -1, kMic, 0, 0, false, {}},
    {"cardBeyondTheList", desktop, 5, kMic, 0, 0, false, {}},
    {"serverWithoutCards", testServer, 0, kMic, 0, 0, false, {}},
};

// The table's cases run as Table/SetMixerSourceOnServer, so the plain tests below may use the same
// suite name without being mixed with them.
class SetMixerSourceOnServer : public testing::TestWithParam<sourceCase> {};

TEST_P(SetMixerSourceOnServer, ChoosesThePortAUserExpects) {
  const sourceCase& c = GetParam();
  auto server = std::make_shared<fixtureServerAccess>(c.server());
  pulseMixerService service(server);
  EXPECT_EQ(SetMixerSource(c.mixer, c.componentType, c.forPlayback, c.value, &service), c.result);
  // Compares the whole list, so an extra or repeated write fails the case just as a missing one
  // does.
  EXPECT_EQ(server->writes, c.writes);
}

INSTANTIATE_TEST_SUITE_P(Table, SetMixerSourceOnServer, testing::ValuesIn(kSources), rowName);

TEST(SetMixerSourceOnServer, EachCallSeesTheServerAsItIsNow) {
  auto server = std::make_shared<fixtureServerAccess>(desktop());
  pulseMixerService service(server);
  ASSERT_TRUE(SetMixerSource(0, kLine, 0, 0, &service));
  // Someone else picks the front microphone in the server's own tools meanwhile.
  for (pulseServerDevice& d : server->server.sources)
    if (d.name == hdaSource) d.activePort = "analog-input-front-mic";
  // The front microphone's jack is empty and the table shows it being skipped, but here it is the
  // active port, and an active microphone is kept. A service that held on to its first snapshot
  // would choose the rear one instead.
  ASSERT_TRUE(SetMixerSource(0, kMic, 0, 0, &service));
  ASSERT_EQ(server->writes.size(), 2u);
  EXPECT_EQ(server->writes[1], port(hdaSource, "analog-input-front-mic"));
}

TEST(SetMixerSourceOnServer, ARefusedChangeStillReportsTheSourceFound) {
  auto server = std::make_shared<fixtureServerAccess>(desktop());
  server->refuseWrites = true;
  pulseMixerService service(server);
  // The result tells whether the source was found, not whether the server took the change. The
  // fixture records no refused write, so the list stays empty.
  EXPECT_TRUE(SetMixerSource(0, kLine, 0, 0, &service));
  EXPECT_TRUE(server->writes.empty());
}

TEST(GetSoundCardListOnServer, NamesTheCardsInDeviceOrder) {
  auto server = std::make_shared<fixtureServerAccess>(desktop());
  pulseMixerService service(server);
  // Product names hold 31 characters, as the classic records do.
  EXPECT_EQ(GetSoundCardList(&service),
            "Built-in Audio\r\nGP106 High Definition Audio Con\r\nLogitech USB Headset\r\nUSB Audio "
            "Interface\r\nWH-1000XM3\r\n");
}

TEST(GetSoundCardListOnServer, NullSinksGivenCardNumbersAreListed) {
  pulseServerSnapshot s = testServer();
  // Card 2 is added before card 1, so the expected list can only come from sorting by card number.
  // The sinks testServer() already has must not appear.
  addNullCard(s, 2, "tonvell_card_c", "Card C", false, 10);
  addNullCard(s, 1, "tonvell_card_b", "Card B", true, 20);
  auto server = std::make_shared<fixtureServerAccess>(s);
  pulseMixerService service(server);
  EXPECT_EQ(GetSoundCardList(&service), "Card B\r\nCard C\r\n");
}

TEST(GetSoundCardListOnServer, AServerThatDoesNotAnswerHasNoCard) {
  auto server = std::make_shared<fixtureServerAccess>(desktop());
  server->reachable = false;
  pulseMixerService service(server);
  // An unreachable server has to be silent too: nothing may reach stderr during the two calls.
  // GetCapturedStderr ends the capture, so calls to be watched belong before it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetSoundCardList(&service), "");
  EXPECT_FALSE(SetMixerSource(0, kMic, 0, 0, &service));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Once it answers again, the next call sees its cards.
  server->reachable = true;
  // rfind with position 0 looks for a match at the start only, which makes this a prefix check.
  EXPECT_EQ(GetSoundCardList(&service).rfind("Built-in Audio\r\n", 0), 0u);
}

// ---- the mixer calls on the volume and mute controls --------------------------------------------------

MIXERLINEW destinationLine(pulseMixerService& s, uint32_t mixer, uint32_t destination) {
  MIXERLINEW line{};
  // The caller states the structure's size before the call, as the classic mixer interface
  // demands; dwDestination picks the line.
  line.cbStruct = sizeof line;
  line.dwDestination = destination;
  EXPECT_EQ(s.mixerGetLineInfoW(mixer, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
  return line;
}

MIXERCONTROLW controlOf(pulseMixerService& s, uint32_t mixer, uint32_t destination, uint32_t type) {
  // The line is asked for first because its cControls sizes the buffer and its dwLineID names the
  // line in the second call.
  const MIXERLINEW line = destinationLine(s, mixer, destination);
  std::vector<MIXERCONTROLW> controls(line.cControls);
  MIXERLINECONTROLSW request{sizeof request, line.dwLineID, 0, line.cControls, sizeof(MIXERCONTROLW), controls.data()};
  EXPECT_EQ(s.mixerGetLineControlsW(mixer, &request, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
  for (const MIXERCONTROLW& c : controls)
    if (c.dwControlType == type) return c;
  ADD_FAILURE() << "no control of type " << type;
  // Reached after a recorded failure; the zeroed control just lets the function return, and its ID
  // 0 is no valid answer.
  return {};
}

MMRESULT setValues(pulseMixerService& s, uint32_t mixer, const MIXERCONTROLW& c, std::vector<uint32_t> values) {
  // Mute and volume details are both one 4-byte field, so plain uint32_t values serve for either.
  // The number of values is passed as the channel count, which makes a single value mean a uniform
  // change. The 0 says that the control has no multiple items.
  MIXERCONTROLDETAILS d{sizeof d, c.dwControlID, static_cast<uint32_t>(values.size()), 0, 4, values.data()};
  return s.mixerSetControlDetails(mixer, &d, MIXER_SETCONTROLDETAILSF_VALUE);
}

std::vector<uint32_t> getValues(pulseMixerService& s, uint32_t mixer, const MIXERCONTROLW& c, uint32_t channels) {
  std::vector<uint32_t> values(channels);
  MIXERCONTROLDETAILS d{sizeof d, c.dwControlID, channels, 0, 4, values.data()};
  EXPECT_EQ(s.mixerGetControlDetailsA(mixer, &d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
  return values;
}

TEST(MixerCallsOnServer, VolumeAndMuteReachTheCardsSourceAndSink) {
  auto server = std::make_shared<fixtureServerAccess>(desktop());
  pulseMixerService service(server);
  ASSERT_EQ(service.mixerGetNumDevs(), 5u);

  const MIXERCONTROLW recVolume = controlOf(service, 0, 1, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(getValues(service, 0, recVolume, 2), (std::vector<uint32_t>{65535, 65535}));
  // This single value has to come out as two equal channel volumes in the first expected write.
  ASSERT_EQ(setValues(service, 0, recVolume, {32768}), MMSYSERR_NOERROR);  // one value sets both channels
  const MIXERCONTROLW playMute = controlOf(service, 0, 0, MIXERCONTROL_CONTROLTYPE_MUTE);
  ASSERT_EQ(setValues(service, 0, playMute, {1}), MMSYSERR_NOERROR);
  const MIXERCONTROLW recMute = controlOf(service, 0, 1, MIXERCONTROL_CONTROLTYPE_MUTE);
  ASSERT_EQ(setValues(service, 0, recMute, {1}), MMSYSERR_NOERROR);
  const MIXERCONTROLW playVolume = controlOf(service, 2, 0, MIXERCONTROL_CONTROLTYPE_VOLUME);
  ASSERT_EQ(setValues(service, 2, playVolume, {0, 65535}), MMSYSERR_NOERROR);

  // Computed with the mapping itself because 32768 * 65536 / 65535 lies about halfway between two
  // server levels; the test thus does not depend on which way it is rounded.
  const pa_volume_t half = pulseVolumeFromMixer(32768);
  const std::vector<pulseWrite> expected = {
      {kind::sourceVolume, hdaSource, {half, half}, false, {}},
      {kind::sinkMute, hdaSink, {}, true, {}},
      {kind::sourceMute, hdaSource, {}, true, {}},
      {kind::sinkVolume,
       "alsa_output.usb-Logitech_Logitech_USB_Headset-00.analog-stereo",
       {PA_VOLUME_MUTED, PA_VOLUME_NORM},
       false,
       {}},
  };
  // The writes must appear in the order of the calls, one for each setValues; looking up controls
  // and reading values adds none.
  EXPECT_EQ(server->writes, expected);
  // Reading after the change gives the new level on both channels, and the trip to the server's
  // scale and back has not shifted it.
  EXPECT_EQ(getValues(service, 0, recVolume, 2), (std::vector<uint32_t>{32768, 32768}));
}

TEST(MixerCallsOnServer, ARefusedChangeIsAnErrorAndKeepsTheOldValue) {
  auto server = std::make_shared<fixtureServerAccess>(desktop());
  server->refuseWrites = true;
  pulseMixerService service(server);
  const MIXERCONTROLW mute = controlOf(service, 0, 0, MIXERCONTROL_CONTROLTYPE_MUTE);
  // Unlike SetMixerSource, which returns true after a refusal, the mixer call passes the failure
  // on. The read that follows shows that the service did not keep the refused 1 as the control's
  // state.
  EXPECT_EQ(setValues(service, 0, mute, {1}), MMSYSERR_ERROR);
  EXPECT_EQ(getValues(service, 0, mute, 1), (std::vector<uint32_t>{0}));
}

}  // namespace
