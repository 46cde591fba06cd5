// The sound server's mixer backend against the private test server: the sound card list of null
// sinks given ALSA card properties, and volume, mute and input choice as the server's own tool
// (pactl) sees them.
//
// The test server has no real card, and neither null sinks nor the sources made from their monitors
// have ports, so the choice of a port is tested for real only as far as the server's answer to it
// (a port the source does not have is refused); choosing among ports is tested on recorded server
// descriptions (pulseMixerServiceTest.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "audioBackendRegistry.h"
#include "pulseConnection.h"
#include "pulseMixerService.h"
#include "pulseServerAccess.h"
#include "testSoundServer.h"
#include "unaMixerRoutines.h"
#include "unaMsMixer.h"

namespace {

constexpr int32_t kMic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;

// Two cards of the test's own, loaded in the reverse of their numbers; the lower one has a source.
class ServerCards : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PULSE();
    ASSERT_TRUE(modules_.load(nullSinkModule(highSink, "Tonvell Card High", 61)));
    ASSERT_TRUE(modules_.load(nullSinkModule(lowSink, "Tonvell Card Low", 60)));
    ASSERT_TRUE(modules_.load(cardSourceModule(lowSource, lowSink + ".monitor", "Tonvell Card Low Microphone", 60)));
    ASSERT_TRUE(connection_.connect(5000));
    access = std::make_shared<pulseServerAccess>(connection_, 5000);
    service = std::make_unique<pulseMixerService>(access);
  }
  void TearDown() override {
    service.reset();
    access.reset();
    connection_.disconnect();
  }

  // The card's number in the sound card list, or -1.
  int32_t cardNumber(const std::string& description) {
    const std::string list = GetSoundCardList(service.get());
    int32_t line = 0;
    for (size_t at = 0; at < list.size(); ++line) {
      const size_t end = list.find("\r\n", at);
      if (list.compare(at, end - at, description) == 0) return line;
      at = end + 2;
    }
    return -1;
  }

  const std::string highSink = uniqueTestName("tonvell_mix_high");
  const std::string lowSink = uniqueTestName("tonvell_mix_low");
  const std::string lowSource = uniqueTestName("tonvell_mix_low_in");
  std::shared_ptr<pulseServerAccess> access;
  std::unique_ptr<pulseMixerService> service;

private:
  loadedModules modules_;  // unloaded after the connection is gone
  pulseConnection connection_;
};

TEST_F(ServerCards, TheSoundCardListNamesThemInTheOrderOfTheirAlsaNumbers) {
  const std::string list = GetSoundCardList(service.get());
  const size_t low = list.find("Tonvell Card Low\r\n");
  const size_t high = list.find("Tonvell Card High\r\n");
  ASSERT_NE(low, std::string::npos) << list;
  ASSERT_NE(high, std::string::npos) << list;
  EXPECT_LT(low, high) << list;
  // The test server's own sinks have no card properties: they are no card.
  EXPECT_EQ(list.find("src\r\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("dst\r\n"), std::string::npos) << list;
}

TEST_F(ServerCards, MuteAndVolumeOfTheCardsSinkAreWhatTheServerShows) {
  const int32_t card = cardNumber("Tonvell Card High");
  ASSERT_GE(card, 0);
  ASSERT_TRUE(SetMixerSource(card, -1, 1, 1, service.get()));
  EXPECT_EQ(pactl({"get-sink-mute", highSink}), "Mute: yes\n");
  ASSERT_TRUE(SetMixerSource(card, -1, 1, 0, service.get()));
  EXPECT_EQ(pactl({"get-sink-mute", highSink}), "Mute: no\n");

  unaMsMixerSystem mixers(true, service.get());
  ASSERT_TRUE(mixers.selectMixer(static_cast<uint32_t>(card), 0));
  unaMsMixerControl* volume = mixers.getControl(0, -1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER);
  ASSERT_NE(volume, nullptr);
  // Half of the mixer's range is half of the server's 100 %.
  MIXERCONTROLDETAILS_UNSIGNED half[2] = {{32768}, {32768}};
  MIXERCONTROLDETAILS d{sizeof d, volume->getControlID(), 2, 0, sizeof half[0], half};
  ASSERT_EQ(service->mixerSetControlDetails(static_cast<uint32_t>(card), &d, MIXER_SETCONTROLDETAILSF_VALUE),
            MMSYSERR_NOERROR);
  const std::string shown = pactl({"get-sink-volume", highSink});
  EXPECT_NE(shown.find("50%"), std::string::npos) << shown;
}

TEST_F(ServerCards, AVolumeSetWithTheServersToolIsReadBack) {
  pactl({"set-source-volume", lowSource, "25%"});
  pactl({"set-source-mute", lowSource, "1"});
  ASSERT_EQ(pactl({"get-source-mute", lowSource}), "Mute: yes\n") << "the server's tool did not set the source";
  const int32_t card = cardNumber("Tonvell Card Low");
  ASSERT_GE(card, 0);
  unaMsMixerSystem mixers(true, service.get());
  ASSERT_TRUE(mixers.selectMixer(static_cast<uint32_t>(card), 0));
  const int32_t rec = mixers.getLineIndex(false, true);
  ASSERT_EQ(rec, 1);
  unaMsMixerControl* volume = mixers.getControl(rec, -1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CT_CLASS_FADER);
  ASSERT_NE(volume, nullptr);
  volume->readDetails();
  EXPECT_NEAR(volume->getValue(0, 0), 65535 / 4, 200);
  unaMsMixerControl* mute = mixers.getControl(rec, -1, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH);
  ASSERT_NE(mute, nullptr);
  mute->readDetails();
  EXPECT_EQ(mute->getValue(0, 0), 1);
  // And back through the mixer: the server's tool sees it unmuted.
  ASSERT_TRUE(mixers.setMute(rec, -1, false));
  EXPECT_EQ(pactl({"get-source-mute", lowSource}), "Mute: no\n");
}

TEST_F(ServerCards, TheCardsPortlessSourceIsItsOneInput) {
  const int32_t card = cardNumber("Tonvell Card Low");
  ASSERT_GE(card, 0);
  // "Microphone" in its description makes the port-less source the microphone input; there is no
  // port to choose, so the call finds the input and changes nothing.
  EXPECT_TRUE(SetMixerSource(card, kMic, 0, 0, service.get()));
  EXPECT_FALSE(SetMixerSource(card, MIXERLINE_COMPONENTTYPE_SRC_LINE, 0, 0, service.get()));
  // The sink-only card records its sink's monitor (as the wave service does): no microphone, but
  // the recording side's mute is the monitor's.
  const int32_t high = cardNumber("Tonvell Card High");
  ASSERT_GE(high, 0);
  EXPECT_FALSE(SetMixerSource(high, kMic, 0, 0, service.get()));
  unaMsMixerSystem mixers(true, service.get());
  ASSERT_TRUE(mixers.selectMixer(static_cast<uint32_t>(high), 0));
  ASSERT_TRUE(mixers.setMute(mixers.getLineIndex(false, true), -1, true));
  EXPECT_EQ(pactl({"get-source-mute", highSink + ".monitor"}), "Mute: yes\n");
}

TEST_F(ServerCards, APortTheSourceDoesNotHaveIsRefusedByTheServer) {
  pulseWrite change{pulseControlBinding::kind::sourcePort, lowSource, {}, false, "analog-input-mic"};
  EXPECT_FALSE(access->write(change));
  change.what = pulseControlBinding::kind::sourceMute;
  change.muted = true;
  EXPECT_TRUE(access->write(change));  // the same way, a change the server takes
  EXPECT_EQ(pactl({"get-source-mute", lowSource}), "Mute: yes\n");
}

// The program's own mixer service (no service passed) is the server's when a server answers; the
// choice is made once per process, and each test runs in a process of its own.
TEST_F(ServerCards, TheProgramsMixerServiceIsTheServersWhenOneAnswers) {
  unsetenv(kAudioBackendVariable);
  const std::string list = GetSoundCardList();
  EXPECT_NE(list.find("Tonvell Card Low\r\n"), std::string::npos) << list;
  // On PipeWire "auto" takes its own backend before the sound-server one; it numbers the cards alike.
  EXPECT_STREQ(chosenAudioBackend().name, testSoundServerIsPipeWire() ? "pipewire" : "pulse");
}

TEST(ServerAccess, AConnectionWithoutServerAnswersFalse) {
  REQUIRE_TEST_PULSE();
  pulseConnection connection;  // never connected; the look tries once, within its bound
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/tonvell-no-server", 1);
  pulseServerAccess access(connection, 2000);
  pulseServerSnapshot s;
  EXPECT_FALSE(access.snapshot(s));
  EXPECT_FALSE(access.write({pulseControlBinding::kind::sinkMute, "dst", {}, true, {}}));
  if (saved.empty())
    unsetenv("PULSE_SERVER");
  else
    setenv("PULSE_SERVER", saved.c_str(), 1);
  connection.disconnect();
}

}  // namespace
