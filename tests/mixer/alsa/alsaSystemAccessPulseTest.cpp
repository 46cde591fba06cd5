// The thin ALSA layer on a real control device: ALSA's "pulse" control device against the private
// PulseAudio server of the test scripts, alone and under the mixer routines.
//
// Every test works on a null sink of its own, reached as "pulse:<sink>", so that muting it cannot
// disturb other tests that play through the server's shared sinks at the same time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "alsaMixerService.h"
#include "alsaSystemAccess.h"
#include "testSoundServer.h"
#include "unaMsMixer.h"

namespace {

// A null sink loaded for the test and unloaded after it.
class PulseSinkTest : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PULSE();
    const std::string sink = uniqueTestName("tonvell_mixer");
    ASSERT_TRUE(modules_.load({"module-null-sink", "sink_name=" + sink})) << "pactl could not load a null sink";
    device = "pulse:" + sink;
  }

  std::string device;

private:
  loadedModules modules_;
};

const alsaMixerElement* findElement(const std::vector<alsaMixerElement>& elements, const std::string& name) {
  const auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.name == name; });
  return it == elements.end() ? nullptr : &*it;
}

TEST_F(PulseSinkTest, ReadsTheElementsOfThePulseControlDevice) {
  alsaSystemAccess access({device});
  const auto cards = access.cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].device, device);
  EXPECT_FALSE(cards[0].name.empty());

  std::vector<alsaMixerElement> elements;
  ASSERT_TRUE(access.readElements(device, elements));
  const alsaMixerElement* master = findElement(elements, "Master");
  ASSERT_NE(master, nullptr);
  EXPECT_TRUE(master->playbackVolume.present);
  EXPECT_TRUE(master->playbackSwitch.present);
  EXPECT_EQ(master->playbackSwitch.values.size(), 2u);  // the null sink is stereo
  EXPECT_LT(master->playbackVolume.minimum, master->playbackVolume.maximum);
  const alsaMixerElement* capture = findElement(elements, "Capture");
  ASSERT_NE(capture, nullptr);
  EXPECT_TRUE(capture->captureSwitch.present);
}

TEST_F(PulseSinkTest, ASwitchWrittenReadsBack) {
  alsaSystemAccess access({device});
  std::vector<alsaMixerElement> elements;
  for (int value : {0, 1}) {
    ASSERT_TRUE(access.writeElement(device, {"Master", 0, alsaWriteKind::playbackSwitch, -1, value}));
    ASSERT_TRUE(access.readElements(device, elements));
    const alsaMixerElement* master = findElement(elements, "Master");
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->playbackSwitch.values, (std::vector<int>{value, value}));
  }
}

TEST_F(PulseSinkTest, AVolumeWrittenOnOneChannelReadsBack) {
  alsaSystemAccess access({device});
  std::vector<alsaMixerElement> elements;
  ASSERT_TRUE(access.readElements(device, elements));
  const alsaMixerElement* master = findElement(elements, "Master");
  ASSERT_NE(master, nullptr);
  const long half = master->playbackVolume.maximum / 2;
  ASSERT_TRUE(access.writeElement(device, {"Master", 0, alsaWriteKind::playbackVolume, 1, half}));
  ASSERT_TRUE(access.readElements(device, elements));
  master = findElement(elements, "Master");
  ASSERT_NE(master, nullptr);
  EXPECT_NEAR(master->playbackVolume.values.at(1), half, 1);
  ASSERT_TRUE(
      access.writeElement(device, {"Master", 0, alsaWriteKind::playbackVolume, -1, master->playbackVolume.maximum}));
}

TEST_F(PulseSinkTest, MissingElementsAndDevicesAreRefused) {
  alsaSystemAccess access({device});
  EXPECT_FALSE(access.writeElement(device, {"No Such Element", 0, alsaWriteKind::playbackSwitch, -1, 0}));
  EXPECT_FALSE(access.writeElement(device, {"Master", 0, alsaWriteKind::playbackSwitch, 5, 0}));  // no channel 5
  EXPECT_FALSE(access.writeElement(device, {"Master", 0, alsaWriteKind::enumItem, -1, 0}));       // not enumerated
}

// ---- the whole road: mixer routines, mixer tree, ALSA backend, PulseAudio -----------------------------

std::vector<int> masterSwitch(alsaSystemAccess& access, const std::string& device) {
  std::vector<alsaMixerElement> elements;
  if (!access.readElements(device, elements)) return {};
  const alsaMixerElement* master = findElement(elements, "Master");
  return master ? master->playbackSwitch.values : std::vector<int>{};
}

TEST_F(PulseSinkTest, ListsThePulseDeviceAndMutesItsMaster) {
  auto access = std::make_shared<alsaSystemAccess>(std::vector<std::string>{device});
  alsaMixerService service(access);
  EXPECT_EQ(GetSoundCardList(&service), "PulseAudio\r\n");

  EXPECT_TRUE(SetMixerSource(0, -1, 1, 1, &service));  // the playback destination's own mute
  EXPECT_EQ(masterSwitch(*access, device), (std::vector<int>{0, 0}));
  EXPECT_TRUE(SetMixerSource(0, -1, 1, 0, &service));
  EXPECT_EQ(masterSwitch(*access, device), (std::vector<int>{1, 1}));
  // The server's control device has no inputs of its own to choose from.
  EXPECT_FALSE(SetMixerSource(0, 4099, 0, 0, &service));
}

}  // namespace
