// The PipeWire wave service against the private PipeWire: what the graph shows of our streams (the
// names and latency of PipeWire's own loopback, no role), the system default followed when it
// changes, a chosen card never followed onto another card, and no capture of our own output.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pipewireCardMap.h"
#include "pipewireConnection.h"
#include "defaultStreamPair.h"
#include "forcedQuantum.h"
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
    setConfiguredDefault("default.configured.audio.sink", "dst");
    setConfiguredDefault("default.configured.audio.source", "src");
    // The next test finds them so (the session manager takes a moment).
    eventually(
        [] {
          const pipewireGraphSnapshot g = graphNow();
          return g.defaultSinkName == "dst" && g.defaultSourceName == "src";
        },
        3s);
  }
};

TEST(PipewireWaveService, CountsEachRunOfLostSoundOnceAndNotTheEndOfTheSound) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  // Declared first: the service hands back what is still queued when it goes.
  testBuffers inBuffers(2, kChunkBytes), outBuffers(4, kChunkBytes);
  pipewireWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  defaultStreamPair pair;
  ASSERT_TRUE(pair.open(svc, format));
  auto& [inEvent, outEvent, in, out] = pair;
  for (size_t i = 0; i < 2; ++i)
    ASSERT_EQ(svc.waveInPrepareHeader(in, inBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  for (size_t i = 0; i < 4; ++i)
    ASSERT_EQ(svc.waveOutPrepareHeader(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_TRUE(pwOurStreamsLinked(true, true)) << "the session manager did not link the streams";

  // Capture running with no buffer queued: one loss however long it lasts; a buffer ends it; the next
  // stretch without one is a second loss.
  ASSERT_EQ(svc.waveInStart(in), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return svc.waveInGetOverflowCount(in) == 1; }, 2s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(svc.waveInGetOverflowCount(in), 1u) << "one stretch without a buffer counted more than once";
  ASSERT_EQ(svc.waveInAddBuffer(in, inBuffers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInAddBuffer(in, inBuffers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return inBuffers.allDone(); }, 2s));
  EXPECT_TRUE(eventually([&] { return svc.waveInGetOverflowCount(in) == 2; }, 2s)) << "the second stretch was missed";

  // Playback that plays all it was given and stops: the end of the sound, no underflow; sound that
  // comes after running dry: the listener heard a gap, one underflow.
  ASSERT_EQ(svc.waveOutWrite(out, outBuffers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutWrite(out, outBuffers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return outBuffers.allDone(); }, 2s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(svc.waveOutGetUnderflowCount(out), 0u) << "the end of the sound counted as a gap";
  ASSERT_EQ(svc.waveOutWrite(out, outBuffers[2], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutWrite(out, outBuffers[3], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutGetUnderflowCount(out), 1u);
  pipewireWaveStreamStats before, after;
  svc.streamStats(out, before);
  EXPECT_TRUE(eventually([&] { return outBuffers.allDone(); }, 2s));
  svc.streamStats(out, after);
  std::printf("  playback: %llu graph cycles, %llu bytes while the second sound was queued\n",
              (unsigned long long)(after.cycles - before.cycles), (unsigned long long)(after.bytes - before.bytes));

  EXPECT_EQ(svc.waveInReset(in), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

TEST(PipewireWaveService, TheMonitorVolumeIsThePlaybackStreamsOwnChannelVolumes) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  pipewireWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  // Left at half, right at a quarter: linear factors, as the wave volume is.
  ASSERT_EQ(svc.waveOutSetVolume(out, 0x4000u << 16 | 0x8000u), MMSYSERR_NOERROR);
  uint32_t volume = 0;
  EXPECT_EQ(svc.waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0x4000u << 16 | 0x8000u);
  pipewireWaveStreamStats stats;
  ASSERT_TRUE(svc.streamStats(out, stats));
  const std::string id = std::to_string(stats.nodeId);
  EXPECT_TRUE(eventually(
      [&] {
        const std::string dump = processOutput({"pw-dump", id});
        return dump.find("\"channelVolumes\": [ 0.500008, 0.250004 ]") != std::string::npos;
      },
      3s))
      << [&] {
           const std::string d = processOutput({"pw-dump", id});
           const size_t at = d.find("\"channelVolumes\": [");
           return at == std::string::npos ? std::string("no channel volumes") : d.substr(at, 80);
         }();
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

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
  REQUIRE_TEST_PIPEWIRE_NATIVE();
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
  // Capture and playback in one group, so that one driver runs both in the same cycles.
  EXPECT_EQ(pipewirePropertyOf(node.props, "node.group"), "tonvell-" + std::to_string(getpid()));
  // What is monitored: the default source's description ("src" on the test server), or "the default
  // input" where the graph copy had no default source at the open (just after a default changed).
  const std::string media = pipewirePropertyOf(node.props, "media.name");
  EXPECT_EQ(media.rfind(c.capture ? "Input of " : "Monitor of ", 0), 0u) << media;
  EXPECT_TRUE(media.find("src") != std::string::npos || media.find("the default input") != std::string::npos) << media;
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

TEST(PipewireWaveService, ThePositionIsWhatTheGraphTookLessWhatItStillHolds) {
  // The engine's delay figure is what it handed over less this position: a position ahead of the
  // graph would let the catch-up cut the flow below what plays, one behind would keep it high.
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  testBuffers buffers(4, kChunkBytes);
  pipewireWaveService svc;
  svc.setChunkDurationHint(40000);
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_TRUE(pwOurStreamsLinked(false, true)) << "the session manager did not link the stream";
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(svc.waveOutPrepareHeader(out, buffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveOutWrite(out, buffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  const uint32_t frameBytes = format.nBlockAlign, total = 4 * kChunkBytes / frameBytes;
  auto position = [&] {
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    EXPECT_EQ(svc.waveOutGetPosition(out, &t, sizeof t), MMSYSERR_NOERROR);
    return uint64_t(t.u.sample);
  };
  pipewireWaveStreamStats stats;
  for (const auto until = std::chrono::steady_clock::now() + 2s;
       !buffers.allDone() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(3ms)) {
    const uint64_t at = position();
    ASSERT_TRUE(svc.streamStats(out, stats));
    EXPECT_LE(at, stats.bytes / frameBytes) << "the position ran ahead of what the graph took";
  }
  ASSERT_TRUE(eventually([&] { return buffers.allDone(); }, 2s));
  // Played out: only the resampler's few frames (on the test server 32 of 22050 Hz) are still on
  // their way; 10 ms is far beyond them and far below a cycle or a chunk.
  EXPECT_TRUE(eventually([&] { return position() + format.nSamplesPerSec / 100 >= total; }, 1s))
      << position() << " of " << total << " frames";
  EXPECT_LE(position(), total);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

struct quantumCase {
  const char* name;
  uint32_t forcedQuantum;  // 0: the graph's own (1024 on the test server)
};

class PipewireWaveLowest : public ::testing::TestWithParam<quantumCase> {};

// The lowest latency's chunk: the service tells the graph's period, and a stream whose chunk it is
// asks the graph for cycles of exactly it.
TEST_P(PipewireWaveLowest, ThePeriodIsTheGraphsQuantumAndTheStreamAsksForIt) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  forcedQuantum forced(GetParam().forcedQuantum);
  ASSERT_TRUE(forced.seen());
  const pipewireGraphSnapshot graph = graphNow();
  const uint32_t rate = graph.graphRate();
  ASSERT_GT(rate, 0u);
  pipewireWaveService svc;
  const uint32_t period = svc.serverPeriodFrames(rate);
  if (GetParam().forcedQuantum) {
    EXPECT_EQ(period, GetParam().forcedQuantum);
  } else {
    // Unforced: the power of two nearest 5 ms, below the graph's own 1024.
    EXPECT_EQ(period & (period - 1), 0u) << period;
    EXPECT_GT(period * 1000, rate * 5 / 1.5) << period;
    EXPECT_LT(period * 1000, rate * 5 * 1.5) << period;
  }
  svc.setChunkDurationHint(uint32_t(uint64_t(period) * 1000000 / rate));
  const WAVEFORMATEX format = pcmFormat(rate);
  unaEvent event;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  // The node's properties may come a moment after the node itself.
  const auto latency = [] {
    const pipewireGraphSnapshot g = graphNow();
    const pipewireNode* node = nodeNamed(g, "tonvell.playback");
    return node ? pipewirePropertyOf(node->props, "node.latency") : std::string();
  };
  const std::string expected = std::to_string(period) + "/" + std::to_string(rate);
  EXPECT_TRUE(eventually([&] { return latency() == expected; }, 3s)) << latency() << ", not " << expected;
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

const quantumCase kQuanta[] = {{"graphsOwn", 0}, {"forced128", 128}, {"forced256", 256}};
INSTANTIATE_TEST_SUITE_P(Table, PipewireWaveLowest, ::testing::ValuesIn(kQuanta), rowName);

struct periodCase {
  const char* name;
  uint32_t clockRate, clockQuantum, forceRate, forceQuantum;
  uint32_t rate;      // the device's
  uint32_t expected;  // frames at it
};

class PipewirePeriodFrames : public ::testing::TestWithParam<periodCase> {};

TEST_P(PipewirePeriodFrames, FollowTheGraphsClock) {
  const periodCase& c = GetParam();
  pipewireGraphSnapshot graph;
  graph.clockRate = c.clockRate;
  graph.clockQuantum = c.clockQuantum;
  graph.clockForceRate = c.forceRate;
  graph.clockForceQuantum = c.forceQuantum;
  EXPECT_EQ(pipewirePeriodFrames(graph, c.rate), c.expected);
}

const periodCase kPeriods[] = {
    {"forced128", 48000, 1024, 0, 128, 48000, 128},
    {"forced256", 48000, 1024, 0, 256, 48000, 256},
    {"forcedLongerThanFiveMs", 48000, 1024, 0, 1024, 48000, 1024},
    {"forced256ScaledTo44100", 48000, 1024, 0, 256, 44100, 236},
    {"forcedRateAndQuantum", 48000, 1024, 22050, 128, 22050, 128},
    {"unforcedNearestFiveMsAt48000", 48000, 1024, 0, 0, 48000, 256},
    {"unforcedNearestFiveMsAt22050", 22050, 1024, 0, 0, 22050, 128},
    {"unforcedNeverAboveTheGraphsOwn", 48000, 64, 0, 0, 48000, 64},
    {"noRateNoPeriod", 0, 1024, 0, 0, 48000, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, PipewirePeriodFrames, ::testing::ValuesIn(kPeriods), rowName);

TEST(PipewireWaveService, TheDefaultDeviceFollowsADefaultChange) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  defaultsRestored restore;
  testPipewireSink other(uniqueTestName("tonvell_test_other"));
  ASSERT_TRUE(eventually([&] { return nodeNamed(graphNow(), other.name()) != nullptr; }, 3s));
  pipewireWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return pwLinked("tonvell.playback", "dst"); }, 3s)) << "not linked to the default";
  setConfiguredDefault("default.configured.audio.sink", other.name());
  EXPECT_TRUE(eventually([&] { return pwLinked("tonvell.playback", other.name()); }, 3s))
      << "the stream stayed on the old default";
  EXPECT_EQ(svc.waveOutGetFailure(out), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

TEST(PipewireWaveService, AChosenCardEndsWhenItGoesInsteadOfMovingToAnother) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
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
  REQUIRE_TEST_PIPEWIRE_NATIVE();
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
  setConfiguredDefault("default.configured.audio.source", "dst");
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
