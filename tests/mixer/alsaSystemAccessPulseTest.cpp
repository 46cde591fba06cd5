// The thin ALSA layer on a real control device: ALSA's "pulse" control device against the private
// PulseAudio server of the test scripts, alone and under the mixer routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "alsaMixerService.h"
#include "alsaSystemAccess.h"
#include "pulseGuard.h"
#include "unaMsMixer.h"

namespace {

// Checks reading, writing and refusing mixer elements, first through alsaSystemAccess directly and
// then through the mixer routines over alsaMixerService. A successful write is judged by reading
// the elements again, not by the call's result alone. The tests share the state of the one "pulse"
// device, so those that change it finish by writing the unmuted switch or the full volume.
// findElement gives a pointer into the caller's vector, or null for a missing name, and that
// pointer holds only until the vector is filled again.
const alsaMixerElement* findElement(const std::vector<alsaMixerElement>& elements, const std::string& name) {
  const auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.name == name; });
  return it == elements.end() ? nullptr : &*it;
}

TEST(alsaSystemAccessPulse, readsTheElementsOfThePulseControlDevice) {
  REQUIRE_TEST_PULSE();
  alsaSystemAccess access({"pulse"});
  const auto cards = access.cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].device, "pulse");
  EXPECT_FALSE(cards[0].name.empty());

  std::vector<alsaMixerElement> elements;
  ASSERT_TRUE(access.readElements("pulse", elements));
  const alsaMixerElement* master = findElement(elements, "Master");
  ASSERT_NE(master, nullptr);
  EXPECT_TRUE(master->playbackVolume.present);
  EXPECT_TRUE(master->playbackSwitch.present);
  EXPECT_EQ(master->playbackSwitch.values.size(), 2u); // the null sinks are stereo
  EXPECT_LT(master->playbackVolume.minimum, master->playbackVolume.maximum);
  const alsaMixerElement* capture = findElement(elements, "Capture");
  ASSERT_NE(capture, nullptr);
  EXPECT_TRUE(capture->captureSwitch.present);
}

TEST(alsaSystemAccessPulse, aSwitchWrittenReadsBack) {
  REQUIRE_TEST_PULSE();
  alsaSystemAccess access({"pulse"});
  std::vector<alsaMixerElement> elements;
  // Mutes first and unmutes last, since 0 is the muted state of an ALSA switch, so the loop leaves
  // the device audible. Channel -1 writes every channel, which is why two equal values are
  // expected back.
  for (int value : {0, 1}) {
    ASSERT_TRUE(access.writeElement("pulse", {"Master", 0, alsaWriteKind::playbackSwitch, -1, value}));
    ASSERT_TRUE(access.readElements("pulse", elements));
    const alsaMixerElement* master = findElement(elements, "Master");
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->playbackSwitch.values, (std::vector<int>{value, value}));
  }
}

TEST(alsaSystemAccessPulse, aVolumeWrittenOnOneChannelReadsBack) {
  REQUIRE_TEST_PULSE();
  alsaSystemAccess access({"pulse"});
  std::vector<alsaMixerElement> elements;
  ASSERT_TRUE(access.readElements("pulse", elements));
  const alsaMixerElement* master = findElement(elements, "Master");
  ASSERT_NE(master, nullptr);
  // Taken from the maximum alone, so it is the middle of the range only where the minimum is 0.
  const long half = master->playbackVolume.maximum / 2;
  ASSERT_TRUE(access.writeElement("pulse", {"Master", 0, alsaWriteKind::playbackVolume, 1, half}));
  ASSERT_TRUE(access.readElements("pulse", elements));
  // The second read refilled the vector, so the pointer found before it may dangle and the element
  // is looked up again.
  master = findElement(elements, "Master");
  ASSERT_NE(master, nullptr);
  // One step of tolerance allows for rounding; at() throws, and so fails the test, if there is no
  // second channel.
  EXPECT_NEAR(master->playbackVolume.values.at(1), half, 1);
  ASSERT_TRUE(access.writeElement("pulse", {"Master", 0, alsaWriteKind::playbackVolume, -1,
                                            master->playbackVolume.maximum}));
}

TEST(alsaSystemAccessPulse, missingElementsAndDevicesAreRefused) {
  REQUIRE_TEST_PULSE();
  alsaSystemAccess access({"pulse"});
  // Each of the three requests has one field wrong: the name, then the channel, then the kind of
  // write.
  EXPECT_FALSE(access.writeElement("pulse", {"No Such Element", 0, alsaWriteKind::playbackSwitch, -1, 0}));
  EXPECT_FALSE(access.writeElement("pulse", {"Master", 0, alsaWriteKind::playbackSwitch, 5, 0})); // no channel 5
  EXPECT_FALSE(access.writeElement("pulse", {"Master", 0, alsaWriteKind::enumItem, -1, 0}));     // not enumerated
}

} // namespace

// ---- the whole road: mixer routines, mixer tree, ALSA backend, PulseAudio -----------------------------

namespace {

// A failed read and a missing "Master" both give an empty vector, so a comparison with two
// expected values fails instead of crashing.
std::vector<int> masterSwitch(alsaSystemAccess& access) {
  std::vector<alsaMixerElement> elements;
  if (!access.readElements("pulse", elements))
    return {};
  const alsaMixerElement* master = findElement(elements, "Master");
  return master ? master->playbackSwitch.values : std::vector<int>{};
}

TEST(alsaMixerServicePulse, listsThePulseDeviceAndMutesItsMaster) {
  REQUIRE_TEST_PULSE();
  // The test keeps a share of the access object it hands to the service, so masterSwitch can look
  // at the device underneath the routines.
  auto access = std::make_shared<alsaSystemAccess>(std::vector<std::string>{"pulse"});
  alsaMixerService service(access);
  EXPECT_EQ(GetSoundCardList(&service), "PulseAudio\r\n");

  // The two layers count in opposite senses: a mute of 1 here must show as switch values of 0 in
  // ALSA, and a mute of 0 as values of 1.
  EXPECT_TRUE(SetMixerSource(0, -1, 1, 1, &service)); // the playback destination's own mute
  EXPECT_EQ(masterSwitch(*access), (std::vector<int>{0, 0}));
  EXPECT_TRUE(SetMixerSource(0, -1, 1, 0, &service));
  EXPECT_EQ(masterSwitch(*access), (std::vector<int>{1, 1}));
  // The server's control device has no inputs of its own to choose from.
  EXPECT_FALSE(SetMixerSource(0, 4099, 0, 0, &service));
}

} // namespace
