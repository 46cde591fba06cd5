// The tray program's window with its real components on the private PipeWire without pipewire-pulse,
// as a desktop whose sound PipeWire alone carries has it: the backend chosen by itself, the settings
// page lists PipeWire's cards in the wave service's numbering, the microphone/line commands put the
// input route of card 0 in use (read back from the daemon), a card without such a route says so and
// keeps the marks true, and the daemon killed and started again is told once each way and passes
// sound again soon after it answers.
//
// The test server has no sound card. The cards here are the test's own: a device exported from this
// process with a microphone and a line route and two nodes that name it (the first card by its ALSA
// number), and two null sinks with a higher ALSA number and no device.
#include <gtest/gtest.h>
#include <spa/param/param.h>
#include <spa/utils/defs.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "../mixer/pipewire/pipewireTestGraph.h"  // the exported cards (the mixer's tests have it)
#include "../support/pipewireTestGraph.h"         // pw-play, pw-record and the links of the server
#include "audioBackendRegistry.h"
#include "recoveryRig.h"
#include "testPipewireServer.h"
#include "testProcess.h"
#include "testSignal.h"
#include "testTiming.h"
#include "unaMsMixer.h"
#include "unaWaveService.h"

using namespace recoveryrig;

namespace {

constexpr uint32_t kNoId = 0xffffffffu;
constexpr const char* kBackText = "声音已恢复";
// Bounds for a loaded machine; the figures printed are what it did.
constexpr double kBackBoundMs = 3000;

// The input route the daemon shows in use on the device (its Route param on profile device 1), or -1.
int32_t shownInputRoute(uint32_t device) {
  const QJsonDocument dump =
      QJsonDocument::fromJson(QByteArray::fromStdString(processOutput({"pw-dump", std::to_string(device)})));
  for (const QJsonValue& object : dump.array()) {
    const QJsonArray routes = object["info"]["params"]["Route"].toArray();
    for (const QJsonValue& r : routes)
      if (r["device"].toInt(-1) == 1 && r["direction"].toString() == "Input") return r["index"].toInt(-1);
  }
  return -1;
}

// The names of the wave service's devices, by number (the playback side: every card has a sink here).
std::vector<std::string> waveDeviceNames() {
  unaWaveService& service = defaultWaveService();
  std::vector<std::string> names;
  for (uint32_t i = 0; i < service.waveOutGetNumDevs(); ++i) {
    WAVEOUTCAPSW caps{};
    if (service.waveOutGetDevCapsW(int32_t(i), &caps, sizeof caps) != MMSYSERR_NOERROR) {
      names.emplace_back();
      continue;
    }
    names.push_back(QString::fromUtf16(caps.szPname).toStdString());
  }
  return names;
}

std::vector<std::string> listedCards(const QComboBox* list) {
  std::vector<std::string> names;
  for (int i = 0; i < list->count(); ++i) names.push_back(list->itemText(i).toStdString());
  return names;
}

int indexOf(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  return -1;
}

class MicFormOnPipewire : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PIPEWIRE_NATIVE();
    unsetenv(kAudioBackendVariable);  // the program's own choice
    ASSERT_TRUE(graph.ok());
  }

  // The card with routes (ALSA card 40: card 0), its microphone route in use.
  void addRouteCard() {
    const std::string tag = std::to_string(getpid());
    device = addMicAndLineCard(graph, "tonvell_route_card_" + tag, routeCard);
    ASSERT_NE(device, kNoId);
    for (const auto& [cls, kind, profileDevice] :
         {std::tuple{"Audio/Source", "in", "1"}, std::tuple{"Audio/Sink", "out", "0"}})
      ASSERT_NE(graph.addNode({{"media.class", cls},
                               {"node.name", "tonvell_route_" + std::string(kind) + "_" + tag},
                               {"node.description", routeCard + (kind[0] == 'i' ? " Input" : " Output")},
                               {"device.id", std::to_string(device)},
                               {"card.profile.device", profileDevice}}),
                kNoId);
    // The session manager puts the best route of a new device in use: its choice comes before the test's.
    eventually([&] { return !graph.routeRequests(device).empty(); }, std::chrono::milliseconds(2000));
  }

  // A card without routes: two null sinks with an ALSA card number.
  void addNullCard(const std::string& description, const char* alsaCard) {
    const std::string tag = std::to_string(getpid()) + "_" + alsaCard;
    for (const auto& [cls, kind] : {std::pair{"Audio/Sink", "out"}, std::pair{"Audio/Source", "in"}})
      ASSERT_NE(graph.addNode({{"media.class", cls},
                               {"node.name", "tonvell_null_" + std::string(kind) + "_" + tag},
                               {"node.description", description},
                               {"api.alsa.card", alsaCard}}),
                kNoId);
  }

  const std::string routeCard = "Tonvell Route Card " + std::to_string(getpid());
  const std::string nullCard = "Tonvell Null Card " + std::to_string(getpid());
  pipewireTestGraph graph;  // its objects go after the window
  uint32_t device = kNoId;
};

// The cards come while the page is open, as a card plugged in then does: PipeWire tells of them.
TEST_F(MicFormOnPipewire, TheSettingsPageListsPipewiresCardsNumberedAsTheWaveDevices) {
  recoveryRig rig;
  EXPECT_STREQ(chosenAudioBackend().name, "pipewire");
  rig.form().ID_Set->trigger();
  rig.pump(200);
  rig.during([&] {
    addRouteCard();
    addNullCard(nullCard, "41");
    return true;
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(rig.pumpUntil(
      [&] {
        const auto shown = listedCards(rig.form().CB_SndList);
        return indexOf(shown, routeCard) >= 0 && indexOf(shown, nullCard) >= 0;
      },
      5000))
      << "the test's cards did not come into the settings page's list";
  const std::vector<std::string> shown = listedCards(rig.form().CB_SndList);
  EXPECT_EQ(indexOf(shown, routeCard), 0) << "the card with the lowest ALSA number is not card 0";
  EXPECT_LT(indexOf(shown, routeCard), indexOf(shown, nullCard));
  EXPECT_EQ(indexOf(shown, "src"), -1) << "the test server's null sinks have no card number: they are no card";
  const std::vector<std::string> wave = rig.during(waveDeviceNames);
  ASSERT_EQ(wave.size(), shown.size()) << "the wave service has another number of cards";
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(wave[i], shown[i].substr(0, MAXPNAMELEN - 1)) << "card " << i << " is another wave device";
}

TEST_F(MicFormOnPipewire, TheInputCommandsPutCardZerosRouteInUseAndACardWithoutOneSaysSo) {
  addRouteCard();
  recoveryRig rig;
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 10000)) << "the devices did not open";
  const int balloonsBefore = rig.form().TrayIcon1->balloonCount();

  rig.form().ID_LineIn->trigger();  // as the menu does it: Qt toggles the mark, then the command runs
  EXPECT_TRUE(rig.pumpUntil([&] { return rig.during([&] { return shownInputRoute(device); }) == 2; }, 3000))
      << "the daemon does not show the line route in use";
  EXPECT_TRUE(rig.form().ID_LineIn->isChecked());
  EXPECT_FALSE(rig.form().ID_MicIn->isChecked());
  rig.form().ID_MicIn->trigger();
  EXPECT_TRUE(rig.pumpUntil([&] { return rig.during([&] { return shownInputRoute(device); }) == 1; }, 3000))
      << "the daemon does not show the microphone route in use";
  EXPECT_TRUE(rig.form().ID_MicIn->isChecked());
  EXPECT_FALSE(rig.form().ID_LineIn->isChecked());
  rig.pump(300);
  EXPECT_EQ(rig.form().TrayIcon1->balloonCount(), balloonsBefore) << "a command that worked told something";

  // A card without routes plugged in whose ALSA number comes first: card 0 now has no input to choose.
  addNullCard(nullCard, "39");
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.during([] { return waveDeviceNames(); }).front() == nullCard; }, 5000))
      << "the new card did not become card 0";
  const size_t requestsBefore = graph.routeRequests(device).size();
  rig.form().ID_LineIn->trigger();
  rig.pump(300);
  EXPECT_EQ(rig.form().TrayIcon1->balloonCount(), balloonsBefore + 1) << "the refused command said nothing";
  EXPECT_NE(rig.form().TrayIcon1->lastBalloonText().indexOf("线路输入"), -1)
      << rig.form().TrayIcon1->lastBalloonText().toStdString();
  EXPECT_TRUE(rig.form().ID_MicIn->isChecked()) << "the mark left the input that records";
  EXPECT_FALSE(rig.form().ID_LineIn->isChecked()) << "the mark shows an input that was never chosen";
  EXPECT_EQ(graph.routeRequests(device).size(), requestsBefore) << "another card's route was changed";
  EXPECT_EQ(rig.during([&] { return shownInputRoute(device); }), 1);
}

// A chosen card whose sink goes (a headset unplugged): its streams are not moved to another card; the
// program waits for the card, says so, and goes on on the same card when it is back.
TEST_F(MicFormOnPipewire, AChosenCardWhoseSinkGoesIsWaitedForAndUsedAgain) {
  const std::string tag = std::to_string(getpid());
  const std::string card = "Tonvell Headset " + tag, source = "tonvell_headset_in_" + tag,
                    sink = "tonvell_headset_out_" + tag;
  const std::string sinkProps = "api.alsa.card=43 node.description=\"" + card + "\"";
  ASSERT_NE(graph.addNode({{"media.class", "Audio/Source/Virtual"},
                           {"node.name", source},
                           {"node.description", card},
                           {"api.alsa.card", "43"}}),
            kNoId);
  auto headset = std::make_unique<testPipewireSink>(sink, sinkProps);
  recoveryRig rig({"SoundCardName=" + card});
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 10000)) << "the card did not open";
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.during([&] { return pwLinked("tonvell.playback", sink); }); }, 5000));

  rig.during([&] {
    headset->destroy();
    return true;
  });
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.form().TrayIcon1->look() == tonvell::TrayLook::waiting; }, 3000))
      << "no waiting look: " << rig.form().stateText().toStdString();
  EXPECT_NE(rig.form().stateText().indexOf(QString::fromStdString(card)), -1) << rig.form().stateText().toStdString();
  rig.pump(1500);
  EXPECT_FALSE(rig.form().waveOut0->active()) << "playback went on another card";
  EXPECT_FALSE(rig.during([] { return pwLinked("tonvell.playback", "dst"); })) << "playback went to the default sink";

  const auto back = clock_type::now();
  rig.during([&] {
    headset = std::make_unique<testPipewireSink>(sink, sinkProps);
    return true;
  });
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, kBackBoundMs)) << "it did not go on";
  rig.pump(20);
  std::printf("[ figures  ] the card's devices open again %.0f ms after its sink was made again\n",
              msBetween(back, rig.workingAgainAt()));
  EXPECT_EQ(rig.form().TrayIcon1->look(), tonvell::TrayLook::passing);
  EXPECT_TRUE(rig.pumpUntil([&] { return rig.during([&] { return pwLinked("tonvell.playback", sink); }); }, 3000))
      << "the playback is not on the chosen card";
}

// The user's own close and open of the capture device: the playback runs out of sound meanwhile, as it
// must, but the listener missed nothing they did not ask for, so the tooltip counts no dropout for it.
TEST_F(MicFormOnPipewire, ClosingAndOpeningTheDeviceFromTheMenuCountsNoDropout) {
  recoveryRig rig;
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 10000)) << "the devices did not open";
  rig.pump(1500);
  const uint64_t before = rig.form().Dropouts->total();
  rig.form().ID_Close->trigger();
  rig.pump(1500);  // the playback's queue runs dry
  rig.form().ID_Open->trigger();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 5000)) << "the capture did not open again";
  rig.form().Dropouts->look();
  EXPECT_EQ(rig.form().Dropouts->total(), before) << rig.form().TrayIcon1->toolTip().toStdString();
}

// The daemon killed while a chosen card is in use, and back first with another card (numbered before
// it, as a built-in card is) and then with the chosen one (its nodes made again, as a session manager
// makes a card's nodes again): the program waits for its card, never opens the other one by the old
// number, and goes on on its card.
TEST_F(MicFormOnPipewire, AChosenCardIsWaitedForAfterTheDaemonsRestartAndUsedAgain) {
  const std::string tag = std::to_string(getpid());
  auto makeCard = [&](pipewireTestGraph& g, const std::string& name, const char* alsaCard) {
    bool made = true;
    for (const auto& [cls, kind] : {std::pair{"Audio/Source/Virtual", "in"}, std::pair{"Audio/Sink", "out"}})
      made = made && g.addNode({{"media.class", cls},
                                {"node.name", "tonvell_" + std::string(alsaCard) + "_" + kind + "_" + tag},
                                {"node.description", name},
                                {"api.alsa.card", alsaCard}}) != kNoId;
    return made;
  };
  const std::string card = "Tonvell Restart Card " + tag, other = "Tonvell Other Card " + tag;
  const std::string sink = "tonvell_44_out_" + tag, otherSink = "tonvell_3_out_" + tag;
  ASSERT_TRUE(makeCard(graph, card, "44"));
  recoveryRig rig({"SoundCardName=" + card});
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 10000)) << "the card did not open";
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.during([&] { return pwLinked("tonvell.playback", sink); }); }, 5000));

  const pid_t first = testPipewireDaemonPid();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(rig.pumpUntil(
      [&] {
        const pid_t now = testPipewireDaemonPid();
        return now > 0 && now != first && testPipewireSocketAnswers();
      },
      15000));
  pipewireTestGraph again;
  ASSERT_TRUE(rig.during([&] { return again.ok() && makeCard(again, other, "3"); }));
  rig.pump(2000);  // attempts at 0.5 s and 1 s, and the daemon's notices of the other card
  EXPECT_FALSE(rig.form().waveOut0->active()) << "playback went on another card";
  EXPECT_FALSE(rig.during([&] { return pwLinked("tonvell.playback", otherSink); })) << "it plays into the other card";
  EXPECT_EQ(rig.form().TrayIcon1->look(), tonvell::TrayLook::waiting) << rig.form().stateText().toStdString();
  EXPECT_NE(rig.form().TrayIcon1->toolTip().indexOf(QString::fromStdString(card)), -1)
      << "the tooltip does not name the card it waits for: " << rig.form().TrayIcon1->toolTip().toStdString();

  ASSERT_TRUE(rig.during([&] { return makeCard(again, card, "44"); }));
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, kBackBoundMs)) << rig.form().stateText().toStdString();
  EXPECT_TRUE(rig.pumpUntil([&] { return rig.during([&] { return pwLinked("tonvell.playback", sink); }); }, 3000))
      << "the playback is not on the chosen card";
  EXPECT_TRUE(rig.pumpUntil([&] { return rig.form().CB_SndList->currentText().toStdString() == card; }, 3000))
      << "the settings page does not show the chosen card again";
}

// The first moment (after `from`) a sample that is not silence arrives at dst while noise plays into
// src: only the program plays into dst, so it passed through the program. Default when none came
// within limitMs. The tools need the session manager's links too: this is an upper bound.
clock_type::time_point soundThrough(recoveryRig& rig, double limitMs) {
  const std::vector<char> noise = testSignal(size_t(kRate) * 10, 28);
  testFile noiseFile;
  if (!noiseFile.write(noise)) return {};
  testFile recorded;
  testProcess::options toFile;
  toFile.stdoutFile = recorded.path();
  testProcess recorder(pwRecordSinkCommand("dst"), toFile);
  testProcess::options fromFile;
  fromFile.stdinFile = noiseFile.path();
  testProcess player(pwPlaySinkCommand("src"), fromFile);
  firstSoundWatch arrived(recorded.path());
  rig.pumpUntil([&] { return arrived(); }, limitMs);
  return arrived.arrived();
}

TEST_F(MicFormOnPipewire, TheDaemonKilledAndBackIsToldOnceEachWayAndSoundPassesAgain) {
  recoveryRig rig;
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 10000)) << "the devices did not open";
  ASSERT_NE(soundThrough(rig, 10000), clock_type::time_point{}) << "no sound through the program before";
  rig.pump(500);
  const int balloonsBefore = rig.form().TrayIcon1->balloonCount();
  const size_t textsBefore = rig.balloons().size();

  const pid_t first = testPipewireDaemonPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // The test server starts it again (after a second); the moment it answers is the daemon's return.
  ASSERT_TRUE(rig.pumpUntil(
      [&] {
        const pid_t now = testPipewireDaemonPid();
        return now > 0 && now != first && testPipewireSocketAnswers();
      },
      15000))
      << "the daemon did not come back";
  const auto answered = clock_type::now();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 15000)) << "the devices did not open again";
  rig.pump(20);
  const double openMs = msBetween(answered, rig.workingAgainAt());
  const auto through = soundThrough(rig, 10000);
  ASSERT_NE(through, clock_type::time_point{}) << "no sound through the program after the daemon's return";
  const double soundMs = msBetween(answered, through);
  rig.pump(2500);  // the "back" notice waits until sound has kept working a while

  const int told = rig.form().TrayIcon1->balloonCount() - balloonsBefore;
  const std::vector<std::string> notices(rig.balloons().begin() + ptrdiff_t(textsBefore), rig.balloons().end());
  std::printf(
      "[ figures  ] devices open %.0f ms after the daemon answered (negative: before the look saw it); sound "
      "at dst %.0f ms after it (the test's own pw-play and pw-record linked too)\n",
      openMs, soundMs);
  for (const std::string& n : notices) std::printf("  notice: %s\n", n.c_str());
  EXPECT_LT(openMs, kBackBoundMs);
  EXPECT_LT(soundMs, kBackBoundMs + 2000);
  ASSERT_EQ(told, 2) << "one notice when sound stops, one when it is back";
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices.front(), kBackText);
  EXPECT_EQ(notices.back(), kBackText);
}

}  // namespace
