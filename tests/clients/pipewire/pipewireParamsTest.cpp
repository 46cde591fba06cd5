// PipeWire's pods for a node's volume and a device's routes, read into plain data and written from it.
#include "pipewireParams.h"

#include <gtest/gtest.h>
#include <spa/param/param.h>
#include <spa/param/props.h>
#include <spa/param/route.h>
#include <spa/pod/builder.h>

#include <vector>

namespace {

// A route as a sound card's device lists it: a microphone jack with its port type.
pipewireRoute rearMicrophone() {
  pipewireRoute r;
  r.index = 3;
  r.direction = SPA_DIRECTION_INPUT;
  r.name = "analog-input-rear-mic";
  r.description = "Rear Microphone";
  r.priority = 8200;
  // An unavailable route must still be read in full, not skipped.
  r.available = SPA_PARAM_AVAILABILITY_no;
  r.info = {{"port.type", "mic"}, {"port.availability-group", "Legacy 1"}};
  r.profiles = {1, 3};
  r.devices = {1};
  return r;
}

TEST(PipewireParams, ARouteReadsBackWithItsPortTypeAndProfileDevices) {
  uint8_t buffer[1024];
  const pipewireRoute listed = rearMicrophone();
  // Starts out empty, so the equality below holds only if the parser fills in what the listed
  // route sets.
  pipewireRoute r;
  ASSERT_TRUE(pipewireParseRoute(pipewireRoutePod(buffer, sizeof buffer, listed, SPA_PARAM_EnumRoute), r));
  EXPECT_EQ(r, listed);
  EXPECT_EQ(r.infoOf("port.type"), "mic");
  EXPECT_TRUE(r.serves(1));
  // 1 stands in both the profiles and the devices of this route, 0 in neither.
  EXPECT_FALSE(r.serves(0));

  // In use, with the route's own volume.
  pipewireRoute inUse = listed;
  inUse.device = 1;
  inUse.props = {true, {0.5f, 0.5f}, true};
  // Building this pod overwrites the buffer of the first one, which has been parsed by now. r
  // still holds the listed route, so the parser must update the device and the props for the
  // comparison to hold.
  ASSERT_TRUE(pipewireParseRoute(pipewireRoutePod(buffer, sizeof buffer, inUse, SPA_PARAM_Route), r));
  EXPECT_EQ(r, inUse);
}

TEST(PipewireParams, TheRouteChoiceReadsBackAsTheRouteInUse) {
  uint8_t buffer[256];
  // The index comes before the device: 4 and 1 differ, so swapped arguments would show below.
  const spa_pod* pod = pipewireRouteChoicePod(buffer, sizeof buffer, 4, 1);
  ASSERT_NE(pod, nullptr);
  pipewireRoute r;
  ASSERT_TRUE(pipewireParseRoute(pod, r));
  EXPECT_EQ(r.index, 4);
  EXPECT_EQ(r.device, 1);
}

TEST(PipewireParams, VolumeAndMuteReadBackAndAPropsWithoutOneLeavesIt) {
  uint8_t buffer[256];
  // The same object goes through both parses, which is how the test sees whether the second one
  // merges or starts afresh.
  pipewireNodeParams p;
  ASSERT_TRUE(pipewireParseProps(pipewireVolumePod(buffer, sizeof buffer, {0.5f, 0.25f}), p));
  EXPECT_TRUE(p.known);
  // 0.5 and 0.25 are exact in binary, so the floats can be compared without a tolerance.
  EXPECT_EQ(p.volumes, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_FALSE(p.muted);
  ASSERT_TRUE(pipewireParseProps(pipewireMutePod(buffer, sizeof buffer, true), p));
  EXPECT_TRUE(p.muted);
  EXPECT_EQ(p.volumes, (std::vector<float>{0.5f, 0.25f}));  // kept: this Props said nothing of them
}

TEST(PipewireParams, OtherObjectsAreRefusedAndChangeNothing) {
  uint8_t buffer[256];
  const spa_pod* props = pipewireMutePod(buffer, sizeof buffer, true);
  pipewireRoute r;
  // A marker value: if the refused parse wrote an index or reset the route, 7 would be gone.
  r.index = 7;
  EXPECT_FALSE(pipewireParseRoute(props, r));
  EXPECT_EQ(r.index, 7);
  // The pod makers return null when the buffer is too small, so their result can be handed
  // straight to the parser, which refuses it.
  EXPECT_FALSE(pipewireParseRoute(nullptr, r));

  uint8_t other[256];
  const spa_pod* route = pipewireRouteChoicePod(other, sizeof other, 1, 0);
  pipewireNodeParams p;
  EXPECT_FALSE(pipewireParseProps(route, p));
  // Still false after the refusal, so a caller does not take the default volumes for ones that
  // were read.
  EXPECT_FALSE(p.known);
}

TEST(PipewireParams, APodThatDoesNotFitIsNotMade) {
  uint8_t small[16];
  // 32 floats need 128 bytes for their values alone, against a buffer of 16; the result has to be
  // null, not a truncated pod.
  EXPECT_EQ(pipewireVolumePod(small, sizeof small, std::vector<float>(32, 1.0f)), nullptr);
  // Even two integers are too much: the header of a pod object takes up the 16 bytes before its
  // first property.
  EXPECT_EQ(pipewireRouteChoicePod(small, sizeof small, 1, 1), nullptr);
}

}  // namespace
