// PipeWire's mixer backend against the private PipeWire without pipewire-pulse: the sound card list of
// the test's own cards, volume and mute as pw-dump shows the nodes' Props and as pw-cli changes them,
// and the input choice as the route a card's device is asked to use.
//
// The test server has no sound card. One card here is two null-sink nodes with an ALSA card number
// and no device (a null sink has no routes); the other is a device the test exports with a
// microphone and a line route, and two nodes that name it (device.id, card.profile.device), as a
// sound card's device and nodes look to every client: a route chosen through the mixer reaches the
// test's device through the daemon, and a route chosen with pw-cli reaches the mixer.
#include <gtest/gtest.h>
#include <spa/param/param.h>
#include <spa/utils/defs.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "audioBackendRegistry.h"
#include "pipewireConnection.h"
#include "pipewireGraphAccess.h"
#include "pipewireMixerService.h"
#include "pipewireTestGraph.h"
#include "testProcess.h"
#include "soundCardList.h"
#include "testPipewireServer.h"
#include "testSoundServer.h"
#include "testTiming.h"
#include "unaMixerRoutines.h"
#include "unaMsMixer.h"

namespace {

constexpr int32_t kMic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr int32_t kLine = MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr uint32_t kNoId = 0xffffffffu;

// The Props a node shows in pw-dump: its channel volumes and mute, as text.
struct shownProps {
  std::string volumes;
  std::string mute;
};

shownProps pwDumpProps(uint32_t id) {
  const std::string dump = processOutput({"pw-dump", std::to_string(id)});
  shownProps out;
  std::smatch m;
  if (std::regex_search(dump, m, std::regex(R"("channelVolumes": \[ ([^\]]*) \])"))) out.volumes = m[1];
  if (std::regex_search(dump, m, std::regex(R"("mute": (true|false))"))) out.mute = m[1];
  return out;
}

std::vector<double> numbersOf(const std::string& list) {
  std::vector<double> out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stod(item));
  return out;
}

// Two cards of the test's own, the one with routes numbered first: card 0 of the test's cards.
class PipewireCards : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PIPEWIRE_NATIVE();
    ASSERT_TRUE(graph.ok());
    const std::string tag = std::to_string(getpid());
    device = addMicAndLineCard(graph, "tonvell_route_card_" + tag, routeCard);
    ASSERT_NE(device, kNoId);
    routeSource = graph.addNode({{"media.class", "Audio/Source"},
                                 {"node.name", "tonvell_route_in_" + tag},
                                 {"node.description", routeCard + " Input"},
                                 {"device.id", std::to_string(device)},
                                 {"card.profile.device", "1"}});
    routeSink = graph.addNode({{"media.class", "Audio/Sink"},
                               {"node.name", "tonvell_route_out_" + tag},
                               {"node.description", routeCard + " Output"},
                               {"device.id", std::to_string(device)},
                               {"card.profile.device", "0"}});
    nullSink = graph.addNode({{"media.class", "Audio/Sink"},
                              {"node.name", "tonvell_null_out_" + tag},
                              {"node.description", nullCard},
                              {"api.alsa.card", "41"}});
    nullSource = graph.addNode({{"media.class", "Audio/Source"},
                                {"node.name", "tonvell_null_in_" + tag},
                                {"node.description", nullCard + " Input"},
                                {"api.alsa.card", "41"}});
    // The session manager puts the best route of a device that appears in use: its choice must not
    // come after the test's own. (It is not asserted: another session manager may leave the device be.)
    eventually([&] { return !graph.routeRequests(device).empty(); }, std::chrono::milliseconds(2000));
    ASSERT_NE(routeSource, kNoId);
    ASSERT_NE(routeSink, kNoId);
    ASSERT_NE(nullSink, kNoId);
    ASSERT_NE(nullSource, kNoId);
    ASSERT_TRUE(connection.connect(5000));
    access = std::make_shared<pipewireGraphAccess>(connection, 5000);
    service = std::make_unique<pipewireMixerService>(access);
    // The daemon tells its clients of the new objects in its own time: wait until both cards are listed.
    ASSERT_TRUE(eventually([&] { return cardNumber(nullCard) >= 0 && cardNumber(routeCard) >= 0; },
                           std::chrono::milliseconds(5000)))
        << GetSoundCardList(service.get());
  }
  void TearDown() override {
    service.reset();
    access.reset();
    connection.disconnect();
  }

  // The card's number in the sound card list, or -1.
  int32_t cardNumber(const std::string& description) {
    return soundCardNumber(GetSoundCardList(service.get()), description);
  }

  // The route the mixer's look says is in use for the card's recording.
  int32_t activeInputRoute() {
    std::vector<pipewireMixerCard> cards;
    if (!access->cards(cards)) return -1;
    for (const pipewireMixerCard& c : cards)
      if (c.deviceId && *c.deviceId == device)
        if (const pipewireRoute* r = c.device.activeOn(1, SPA_DIRECTION_INPUT)) return r->index;
    return -1;
  }

  // The value of a control of a destination (0 playback, 1 recording) as the mixer reads it now.
  int32_t controlValue(int32_t card, int32_t destination, uint32_t type, uint32_t cls) {
    unaMsMixerSystem mixers(true, service.get());
    if (!mixers.selectMixer(static_cast<uint32_t>(card), 0)) return -1;
    unaMsMixerControl* c = mixers.getControl(destination, -1, type, cls);
    if (!c) return -1;
    c->readDetails();
    return c->getValue(0, 0);
  }

  const std::string routeCard = "Tonvell Route Card " + std::to_string(getpid());
  const std::string nullCard = "Tonvell Null Card " + std::to_string(getpid());
  pipewireTestGraph graph;  // its objects go after the connection is gone
  pipewireConnection connection;
  std::shared_ptr<pipewireGraphAccess> access;
  std::unique_ptr<pipewireMixerService> service;
  uint32_t device = kNoId;
  uint32_t routeSource = kNoId;
  uint32_t routeSink = kNoId;
  uint32_t nullSink = kNoId;
  uint32_t nullSource = kNoId;
};

TEST_F(PipewireCards, TheSoundCardListNamesThemInTheOrderOfTheirAlsaNumbers) {
  EXPECT_LT(cardNumber(routeCard), cardNumber(nullCard)) << GetSoundCardList(service.get());
  // The test server's own null sinks carry no card number: they are no card.
  const std::string list = GetSoundCardList(service.get());
  EXPECT_EQ(list.find("src\r\n"), std::string::npos) << list;
}

TEST_F(PipewireCards, VolumeAndMuteSetThroughTheMixerShowInTheNodesProps) {
  const int32_t card = cardNumber(nullCard);
  ASSERT_TRUE(SetMixerSource(card, -1, 1, 1, service.get()));  // mute the playback destination
  EXPECT_EQ(pwDumpProps(nullSink).mute, "true");
  ASSERT_TRUE(SetMixerSource(card, -1, 1, 0, service.get()));
  EXPECT_EQ(pwDumpProps(nullSink).mute, "false");

  unaMsMixerSystem mixers(true, service.get());
  ASSERT_TRUE(mixers.selectMixer(static_cast<uint32_t>(card), 0));
  unaMsMixerControl* volume = mixers.getControl(1, -1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER);
  ASSERT_NE(volume, nullptr);
  // Half way on the mixer is 50 % as volume controls show it: an eighth of the linear volume.
  MIXERCONTROLDETAILS_UNSIGNED half[2] = {{32768}, {32768}};
  MIXERCONTROLDETAILS d{sizeof d, volume->getControlID(), 2, 0, sizeof half[0], half};
  ASSERT_EQ(service->mixerSetControlDetails(static_cast<uint32_t>(card), &d, MIXER_SETCONTROLDETAILSF_VALUE),
            MMSYSERR_NOERROR);
  const std::vector<double> shown = numbersOf(pwDumpProps(nullSource).volumes);
  ASSERT_EQ(shown.size(), 2u) << pwDumpProps(nullSource).volumes;
  for (double v : shown) EXPECT_NEAR(v, 0.125, 0.0001);
  EXPECT_EQ(numbersOf(pwDumpProps(nullSink).volumes), (std::vector<double>{1.0, 1.0}));  // the other node is left alone
}

TEST_F(PipewireCards, AChangeMadeWithPwCliIsReadBack) {
  const int32_t card = cardNumber(nullCard);
  processOutput(
      {"pw-cli", "set-param", std::to_string(nullSource), "Props", "{ mute: true, channelVolumes: [ 0.125, 0.125 ] }"});
  ASSERT_EQ(pwDumpProps(nullSource).mute, "true") << "pw-cli did not set the node";
  EXPECT_TRUE(eventually(
      [&] { return controlValue(card, 1, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH) == 1; },
      std::chrono::milliseconds(3000)));
  EXPECT_NEAR(controlValue(card, 1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER), 32768, 2);
  // And back through the mixer.
  unaMsMixerSystem mixers(true, service.get());
  ASSERT_TRUE(mixers.selectMixer(static_cast<uint32_t>(card), 0));
  ASSERT_TRUE(mixers.setMute(1, -1, false));
  EXPECT_EQ(pwDumpProps(nullSource).mute, "false");
}

TEST_F(PipewireCards, TheInputChoicePutsTheDevicesRouteInUse) {
  const int32_t card = cardNumber(routeCard);
  ASSERT_TRUE(SetMixerSource(card, kLine, 0, 0, service.get()));
  ASSERT_FALSE(graph.routeRequests(device).empty());
  EXPECT_EQ(graph.routeRequests(device).back(), (std::pair<int32_t, int32_t>{2, 1}));
  EXPECT_TRUE(eventually([&] { return activeInputRoute() == 2; }, std::chrono::milliseconds(3000)));
  ASSERT_TRUE(SetMixerSource(card, kMic, 0, 0, service.get()));
  EXPECT_EQ(graph.routeRequests(device).back(), (std::pair<int32_t, int32_t>{1, 1}));
  EXPECT_TRUE(eventually([&] { return activeInputRoute() == 1; }, std::chrono::milliseconds(3000)));
}

TEST_F(PipewireCards, ARouteChosenWithPwCliIsReadBack) {
  processOutput({"pw-cli", "set-param", std::to_string(device), "Route", "{ index: 2, device: 1, save: true }"});
  EXPECT_TRUE(eventually([&] { return activeInputRoute() == 2; }, std::chrono::milliseconds(3000)));
  // The mixer's selector shows it: choosing the line input keeps the line, asking the device again.
  const int32_t card = cardNumber(routeCard);
  ASSERT_TRUE(SetMixerSource(card, kLine, 0, 0, service.get()));
  EXPECT_EQ(graph.routeRequests(device).back(), (std::pair<int32_t, int32_t>{2, 1}));
}

// A sound card's source: its volume and mute are the route's in use (the microphone), set on the
// device, and a change of the route's volume made with pw-cli is read back; the node's own Props stay.
TEST_F(PipewireCards, TheVolumeOfACardsSourceIsItsRoutesInUse) {
  const int32_t card = cardNumber(routeCard);
  unaMsMixerSystem mixers(true, service.get());
  ASSERT_TRUE(mixers.selectMixer(static_cast<uint32_t>(card), 0));
  unaMsMixerControl* volume = mixers.getControl(1, -1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER);
  ASSERT_NE(volume, nullptr);
  // One value for all channels: the session manager may have given the route its own channel count.
  MIXERCONTROLDETAILS_UNSIGNED half{32768};
  MIXERCONTROLDETAILS d{sizeof d, volume->getControlID(), 1, 0, sizeof half, &half};
  ASSERT_EQ(service->mixerSetControlDetails(static_cast<uint32_t>(card), &d, MIXER_SETCONTROLDETAILSF_VALUE),
            MMSYSERR_NOERROR);
  const pipewireNodeParams route = graph.routeProps(device, 1);
  ASSERT_FALSE(route.volumes.empty());
  for (float v : route.volumes) EXPECT_NEAR(v, 0.125, 0.0001);
  EXPECT_EQ(numbersOf(pwDumpProps(routeSource).volumes), (std::vector<double>{1.0, 1.0})) << "the node is left alone";
  ASSERT_TRUE(mixers.setMute(1, -1, true));
  EXPECT_TRUE(graph.routeProps(device, 1).muted);

  processOutput({"pw-cli", "set-param", std::to_string(device), "Route",
                 "{ index: 1, device: 1, props: { mute: false, channelVolumes: [ 1.0, 1.0 ] }, save: true }"});
  EXPECT_TRUE(eventually(
      [&] {
        return controlValue(card, 1, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH) == 0 &&
               controlValue(card, 1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER) == 65535;
      },
      std::chrono::milliseconds(3000)));
}

// A null sink has no route: the choice finds no such input, and nothing is asked of any device.
TEST_F(PipewireCards, ACardWithoutRoutesHasNoInputToChoose) {
  const size_t before = graph.routeRequests(device).size();
  const int32_t card = cardNumber(nullCard);
  EXPECT_FALSE(SetMixerSource(card, kMic, 0, 0, service.get()));
  EXPECT_FALSE(SetMixerSource(card, kLine, 0, 0, service.get()));
  EXPECT_EQ(graph.routeRequests(device).size(), before);
}

// A jack that senses a plug: the mixer reads the route's availability again.
TEST_F(PipewireCards, AnUnpluggedRouteIsToldAsSuch) {
  graph.setRouteAvailable(device, 2, SPA_PARAM_AVAILABILITY_no);
  auto lineAvailability = [&] {
    std::vector<pipewireMixerCard> cards;
    access->cards(cards);
    for (const pipewireMixerCard& c : cards)
      if (c.deviceId && *c.deviceId == device)
        for (const pipewireRoute& r : c.device.routes)
          if (r.index == 2) return r.available;
    return static_cast<uint32_t>(SPA_PARAM_AVAILABILITY_unknown);
  };
  EXPECT_TRUE(eventually([&] { return lineAvailability() == static_cast<uint32_t>(SPA_PARAM_AVAILABILITY_no); },
                         std::chrono::milliseconds(3000)));
}

TEST_F(PipewireCards, AVanishedNodeRefusesAChange) {
  pipewireWrite change{pipewireControlBinding::kind::sinkMute, 0xfffffffeu, {}, true, {}};
  EXPECT_FALSE(access->write(change));
  change.object = nullSink;
  EXPECT_TRUE(access->write(change));
  EXPECT_EQ(pwDumpProps(nullSink).mute, "true");
}

// What the program's input commands do (the shell asks the process's mixer service for card 0, the
// first card of the sound card list): on PipeWire without pipewire-pulse that service is PipeWire's,
// card 0 is the test's card with routes, and the line command puts its line route in use; a card
// without such a route answers "no such input", which the program says in a notification. The choice
// of service is made once per process, and each test runs in a process of its own.
TEST_F(PipewireCards, TheProgramsInputCommandsWorkThroughPipewiresMixer) {
  unsetenv(kAudioBackendVariable);
  const std::string list = GetSoundCardList();
  EXPECT_EQ(list.rfind(routeCard + "\r\n", 0), 0u) << list;
  EXPECT_STREQ(chosenAudioBackend().name, "pipewire");
  ASSERT_TRUE(SetMixerSource(0, kLine, 0, 0));
  EXPECT_EQ(graph.routeRequests(device).back(), (std::pair<int32_t, int32_t>{2, 1}));
  ASSERT_TRUE(SetMixerSource(0, kMic, 0, 0));
  EXPECT_EQ(graph.routeRequests(device).back(), (std::pair<int32_t, int32_t>{1, 1}));
  const int32_t nullCardNumber = cardNumber(nullCard);
  EXPECT_FALSE(SetMixerSource(nullCardNumber, kLine, 0, 0));
  EXPECT_FALSE(SetMixerSource(nullCardNumber, kMic, 0, 0));
}

}  // namespace
