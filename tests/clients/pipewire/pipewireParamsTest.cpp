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
const spa_pod* micRoutePod(spa_pod_builder& b) {
  spa_pod_frame f{};
  spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_EnumRoute);
  spa_pod_builder_add(&b, SPA_PARAM_ROUTE_index, SPA_POD_Int(3), SPA_PARAM_ROUTE_direction,
                      SPA_POD_Id(SPA_DIRECTION_INPUT), SPA_PARAM_ROUTE_name, SPA_POD_String("analog-input-rear-mic"),
                      SPA_PARAM_ROUTE_description, SPA_POD_String("Rear Microphone"), SPA_PARAM_ROUTE_priority,
                      SPA_POD_Int(8200), SPA_PARAM_ROUTE_available, SPA_POD_Id(SPA_PARAM_AVAILABILITY_no), 0);
  spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_info, 0);
  spa_pod_frame info{};
  spa_pod_builder_push_struct(&b, &info);
  spa_pod_builder_int(&b, 2);
  for (const char* s : {"port.type", "mic", "port.availability-group", "Legacy 1"}) spa_pod_builder_string(&b, s);
  spa_pod_builder_pop(&b, &info);
  const int32_t profiles[] = {1, 3};
  const int32_t devices[] = {1};
  spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_profiles, 0);
  spa_pod_builder_array(&b, sizeof(int32_t), SPA_TYPE_Int, 2, profiles);
  spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_devices, 0);
  spa_pod_builder_array(&b, sizeof(int32_t), SPA_TYPE_Int, 1, devices);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
}

TEST(PipewireParams, ReadsARouteWithItsPortTypeAndProfileDevices) {
  uint8_t buffer[1024];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, sizeof buffer);
  pipewireRoute r;
  ASSERT_TRUE(pipewireParseRoute(micRoutePod(b), r));
  EXPECT_EQ(r.index, 3);
  EXPECT_EQ(r.direction, static_cast<uint32_t>(SPA_DIRECTION_INPUT));
  EXPECT_EQ(r.name, "analog-input-rear-mic");
  EXPECT_EQ(r.description, "Rear Microphone");
  EXPECT_EQ(r.priority, 8200);
  EXPECT_EQ(r.available, static_cast<uint32_t>(SPA_PARAM_AVAILABILITY_no));
  EXPECT_EQ(r.infoOf("port.type"), "mic");
  EXPECT_EQ(r.infoOf("port.availability-group"), "Legacy 1");
  EXPECT_EQ(r.profiles, (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(r.serves(1));
  EXPECT_FALSE(r.serves(0));
}

TEST(PipewireParams, TheRouteChoiceReadsBackAsTheRouteInUse) {
  uint8_t buffer[256];
  const spa_pod* pod = pipewireRouteChoicePod(buffer, sizeof buffer, 4, 1);
  ASSERT_NE(pod, nullptr);
  pipewireRoute r;
  ASSERT_TRUE(pipewireParseRoute(pod, r));
  EXPECT_EQ(r.index, 4);
  EXPECT_EQ(r.device, 1);
}

TEST(PipewireParams, VolumeAndMuteReadBackAndAPropsWithoutOneLeavesIt) {
  uint8_t buffer[256];
  pipewireNodeParams p;
  ASSERT_TRUE(pipewireParseProps(pipewireVolumePod(buffer, sizeof buffer, {0.5f, 0.25f}), p));
  EXPECT_TRUE(p.known);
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
  r.index = 7;
  EXPECT_FALSE(pipewireParseRoute(props, r));
  EXPECT_EQ(r.index, 7);
  EXPECT_FALSE(pipewireParseRoute(nullptr, r));

  uint8_t other[256];
  const spa_pod* route = pipewireRouteChoicePod(other, sizeof other, 1, 0);
  pipewireNodeParams p;
  EXPECT_FALSE(pipewireParseProps(route, p));
  EXPECT_FALSE(p.known);
}

TEST(PipewireParams, APodThatDoesNotFitIsNotMade) {
  uint8_t small[16];
  EXPECT_EQ(pipewireVolumePod(small, sizeof small, std::vector<float>(32, 1.0f)), nullptr);
  EXPECT_EQ(pipewireRouteChoicePod(small, sizeof small, 1, 1), nullptr);
}

}  // namespace
