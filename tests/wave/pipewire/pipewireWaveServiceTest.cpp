// The PipeWire wave service against the private PipeWire: what the graph shows of our streams (the
// names and latency of PipeWire's own loopback, no role), the system default followed when it
// changes, a chosen card never followed onto another card, and no capture of our own output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "pipewireCardMap.h"
#include "pipewireConnection.h"
#include "pipewireTestGraph.h"
#include "pipewireWaveService.h"
#include "rowName.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testTiming.h"
#include "unaEvent.h"

using namespace std::chrono_literals;

namespace {

// The graph as another client sees it.
pipewireGraphSnapshot graphNow() {
  static pipewireConnection observer;
  if (!observer.connected()) observer.connect(3000);
  return observer.snapshot();
}

const pipewireNode* nodeNamed(const pipewireGraphSnapshot& graph, const std::string& name) {
  for (const pipewireNode& n : graph.nodes)
    if (n.name == name) return &n;
  return nullptr;
}

// The device number of the card whose sink is `sink`, or -1.
int cardOfSink(const std::string& sink) {
  const std::vector<pipewireCardEntry> cards = pipewireCardMap(graphNow());
  for (size_t i = 0; i < cards.size(); ++i)
    if (cards[i].sinkNodeName == sink) return int(i);
  return -1;
}

std::string errorText(pipewireWaveService& svc, MMRESULT code) {
  char text[MAXERRORLENGTH] = {};
  svc.waveOutGetErrorTextA(code, text, sizeof text);
  return text;
}

// Puts the defaults back as the test server has them.
struct defaultsRestored {
  ~defaultsRestored() {
    pwSetDefault("default.configured.audio.sink", "dst");
    pwSetDefault("default.configured.audio.source", "src");
  }
};

struct nodeCase {
  const char* name;
  bool capture;
  uint32_t chunkUs;
  const char* latency;  // node.latency as the graph shows it
  const char* category;
  const char* nodeName;
};

class PipewireWaveNodes : public ::testing::TestWithParam<nodeCase> {};

TEST_P(PipewireWaveNodes, CarryTheLoopbacksNamesAndTheEnginesChunkAsLatency) {
  REQUIRE_TEST_PIPEWIRE();
  const nodeCase& c = GetParam();
  pipewireWaveService svc;
  svc.setChunkDurationHint(c.chunkUs);
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event;
  HWAVEIN in = nullptr;
  HWAVEOUT out = nullptr;
  if (c.capture)
    ASSERT_EQ(svc.waveInOpen(&in, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  else
    ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return nodeNamed(graphNow(), c.nodeName) != nullptr; }, 3s));
  const pipewireNode node = *nodeNamed(graphNow(), c.nodeName);
  EXPECT_EQ(pipewirePropertyOf(node.props, "application.name"), "Tonvell");
  EXPECT_EQ(pipewirePropertyOf(node.props, "application.icon-name"), "tonvell");
  EXPECT_EQ(pipewirePropertyOf(node.props, "node.description"), "Tonvell");
  EXPECT_EQ(pipewirePropertyOf(node.props, "media.type"), "Audio");
  EXPECT_EQ(pipewirePropertyOf(node.props, "media.category"), c.category);
  EXPECT_EQ(pipewirePropertyOf(node.props, "node.latency"), c.latency);
  EXPECT_EQ(pipewirePropertyOf(node.props, "media.role"), "") << "a role may cork other streams";
  // What is monitored: the default source's description ("src" on the test server).
  EXPECT_NE(pipewirePropertyOf(node.props, "media.name").find("src"), std::string::npos)
      << pipewirePropertyOf(node.props, "media.name");
  EXPECT_EQ(pipewirePropertyOf(node.props, "target.object"), "") << "the default is followed, not named";
  EXPECT_EQ(c.capture ? svc.waveInClose(in) : svc.waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return nodeNamed(graphNow(), c.nodeName) == nullptr; }, 3s))
      << "the node stayed after close";
}

const nodeCase kNodeCases[] = {
    {"capture40ms", true, 40000, "882/22050", "Capture", "tonvell.capture"},
    {"playback40ms", false, 40000, "882/22050", "Playback", "tonvell.playback"},
    {"playback10ms", false, 10000, "221/22050", "Playback", "tonvell.playback"},
};
INSTANTIATE_TEST_SUITE_P(Table, PipewireWaveNodes, ::testing::ValuesIn(kNodeCases), rowName);

TEST(PipewireWaveService, TheLowestModeAsksForTheGraphsOwnQuantum) {
  REQUIRE_TEST_PIPEWIRE();
  const pipewireGraphSnapshot graph = graphNow();
  ASSERT_GT(graph.graphQuantum(), 0u);
  ASSERT_GT(graph.graphRate(), 0u);
  pipewireWaveService svc;
  svc.setChunkDurationHint(5000);
  const WAVEFORMATEX format = pcmFormat(graph.graphRate());
  EXPECT_EQ(svc.waveOutGetDeviceRate(WAVE_MAPPER), graph.graphRate());
  unaEvent event;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return nodeNamed(graphNow(), "tonvell.playback") != nullptr; }, 3s));
  const std::string expected = std::to_string(graph.graphQuantum()) + "/" + std::to_string(graph.graphRate());
  EXPECT_EQ(pipewirePropertyOf(nodeNamed(graphNow(), "tonvell.playback")->props, "node.latency"), expected);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

TEST(PipewireWaveService, TheDefaultDeviceFollowsADefaultChange) {
  REQUIRE_TEST_PIPEWIRE();
  defaultsRestored restore;
  testPipewireSink other(uniqueTestName("tonvell_test_other"));
  ASSERT_TRUE(eventually([&] { return nodeNamed(graphNow(), other.name()) != nullptr; }, 3s));
  pipewireWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return pwLinked("tonvell.playback", "dst"); }, 3s)) << "not linked to the default";
  pwSetDefault("default.configured.audio.sink", other.name());
  EXPECT_TRUE(eventually([&] { return pwLinked("tonvell.playback", other.name()); }, 3s))
      << "the stream stayed on the old default";
  EXPECT_EQ(svc.waveOutGetFailure(out), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

TEST(PipewireWaveService, AChosenCardEndsWhenItGoesInsteadOfMovingToAnother) {
  REQUIRE_TEST_PIPEWIRE();
  testPipewireSink card(uniqueTestName("tonvell_test_card"), "api.alsa.card=42 node.description=\"Test Card\"");
  ASSERT_TRUE(eventually([&] { return cardOfSink(card.name()) >= 0; }, 3s)) << "the card is not in the card list";
  const int device = cardOfSink(card.name());
  pipewireWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event, loss;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, device, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  svc.waveOutSetLossEvent(out, &loss);
  ASSERT_TRUE(eventually([&] { return pwLinked("tonvell.playback", card.name()); }, 3s)) << "not linked to the card";
  // An output-only card has no input: nothing of ours may be recorded from it.
  HWAVEIN in = nullptr;
  EXPECT_EQ(svc.waveInOpen(&in, device, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_BADDEVICEID);

  card.destroy();  // unplugged
  EXPECT_TRUE(loss.waitFor(3000)) << "no loss notice";
  EXPECT_EQ(svc.waveOutGetFailure(out), MMSYSERR_NODRIVER);
  EXPECT_NE(errorText(svc, MMSYSERR_NODRIVER).find("the sound card is gone"), std::string::npos)
      << errorText(svc, MMSYSERR_NODRIVER);
  std::this_thread::sleep_for(1s);  // what a session manager would do by then
  EXPECT_FALSE(pwLinked("tonvell.playback", "dst")) << "the card's stream went to another card";
  EXPECT_EQ(svc.waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

TEST(PipewireWaveService, NeverRecordsTheMonitorOfTheSinkItPlaysInto) {
  REQUIRE_TEST_PIPEWIRE();
  defaultsRestored restore;
  pipewireWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  unaEvent inEvent, outEvent, loss;
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInOpen(&in, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  svc.waveInSetLossEvent(in, &loss);
  // The default source becomes the sink we play into: the capture would record our own output.
  pwSetDefault("default.configured.audio.source", "dst");
  EXPECT_TRUE(loss.waitFor(3000)) << "the capture went on recording our own output";
  EXPECT_EQ(svc.waveInGetFailure(in), MMSYSERR_ALLOCATED);
  EXPECT_EQ(svc.waveOutGetFailure(out), MMSYSERR_NOERROR) << "the playback is not to blame";
  EXPECT_EQ(svc.waveInClose(in), MMSYSERR_NOERROR);
  // And an open on it is refused from the start.
  ASSERT_TRUE(eventually([&] { return graphNow().defaultSourceName == "dst"; }, 3s));
  EXPECT_EQ(svc.waveInOpen(&in, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT), MMSYSERR_ALLOCATED);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

}  // namespace
