// The PipeWire daemon killed while capture and playback run: both devices end at once with a loss
// notice and a text that says the server went away, every queued buffer comes back, reset and close
// return at once; and as soon as the daemon is back the service says so (its change notice), and the
// devices open again within 0.5 s of that.
//
// The native mode of scripts/with-test-pipewire.sh starts the daemon again by itself, as a service
// manager does.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "pipewireConnection.h"
#include "defaultStreamPair.h"
#include "pipewireTestGraph.h"
#include "testPipewireServer.h"
#include "pipewireWaveService.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testTiming.h"
#include "unaEvent.h"

using namespace std::chrono_literals;

namespace {

using steadyClock = std::chrono::steady_clock;

double msBetween(steadyClock::time_point a, steadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The change notices of the service, with the time of the last one.
struct notices {
  std::atomic<int> count{0};
  std::atomic<int64_t> lastAt{0};  // steady clock, ns
  static void note(void* context) {
    auto* n = static_cast<notices*>(context);
    n->lastAt.store(steadyClock::now().time_since_epoch().count());
    n->count.fetch_add(1);
  }
};

TEST(PipewireWaveServerLoss, KilledDaemonEndsBothDevicesWithATextAndTheyOpenAgainAtOnceWhenItIsBack) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  const pid_t first = testPipewireDaemonPid();
  ASSERT_GT(first, 0);
  // Declared first: the service hands back what is still queued when it goes.
  testBuffers inBuffers(4, kChunkBytes), outBuffers(4, kChunkBytes);
  pipewireWaveService svc;
  notices news;
  svc.setChangeHandler(&notices::note, &news);
  const WAVEFORMATEX format = pcmFormat();
  defaultStreamPair pair;
  ASSERT_TRUE(pair.open(svc, format));
  auto& [inEvent, outEvent, in, out] = pair;
  unaEvent inLoss, outLoss;
  svc.waveInSetLossEvent(in, &inLoss);
  svc.waveOutSetLossEvent(out, &outLoss);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(in, inBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(in, inBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveOutPrepareHeader(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(pwOurStreamsLinked(true, true)) << "the session manager did not link the streams";
  ASSERT_EQ(svc.waveInStart(in), MMSYSERR_NOERROR);
  // Sound runs: a recorded buffer comes back; the played ones are kept queued from here on.
  ASSERT_TRUE(eventually([&] { return (inBuffers[0]->dwFlags.load() & WHDR_DONE) != 0; }, 5s));
  ASSERT_EQ(svc.waveInAddBuffer(in, inBuffers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(svc.waveOutWrite(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);

  const int noticesBefore = news.count.load();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_TRUE(inLoss.waitFor(2000)) << "the capture heard nothing of the loss";
  EXPECT_TRUE(outLoss.waitFor(2000)) << "the playback heard nothing of the loss";
  EXPECT_EQ(svc.waveInGetFailure(in), MMSYSERR_NODRIVER);
  EXPECT_EQ(svc.waveOutGetFailure(out), MMSYSERR_NODRIVER);
  char text[MAXERRORLENGTH] = {};
  svc.waveInGetErrorTextA(MMSYSERR_NODRIVER, text, sizeof text);
  EXPECT_NE(std::string(text).find("the sound server went away"), std::string::npos) << text;
  EXPECT_TRUE(inBuffers.allDone()) << "a recording buffer stayed queued";
  EXPECT_TRUE(outBuffers.allDone()) << "a playback buffer stayed queued";
  EXPECT_EQ(svc.waveInAddBuffer(in, inBuffers[0], sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
  auto t0 = steadyClock::now();
  EXPECT_EQ(svc.waveInReset(in), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_LT(msBetween(t0, steadyClock::now()), 1000) << "reset and close waited for the dead daemon";

  // The daemon's return: its new process, then the service's notice, then the devices open at once.
  ASSERT_TRUE(eventually([&] { return testPipewireDaemonPid() > 0 && testPipewireDaemonPid() != first; }, 10s))
      << "no new daemon";
  ASSERT_TRUE(eventually([] { return testPipewireSocketAnswers(); }, 10s, 2ms)) << "the new daemon does not answer";
  const auto back = steadyClock::now();
  ASSERT_TRUE(eventually([&] { return news.count.load() > noticesBefore; }, 5s)) << "no notice of the return";
  const auto told = steadyClock::time_point(steadyClock::duration(news.lastAt.load()));
  EXPECT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveInOpen(&in, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  const auto opened = steadyClock::now();
  std::printf("  the daemon answered again; %.0f ms later the notice, %.0f ms after it both devices were open\n",
              msBetween(back, told), msBetween(told, opened));
  // Open within 0.5 s of the daemon's return: at most one reconnect interval (200 ms), the graph read
  // and the opens themselves.
  EXPECT_LT(msBetween(back, opened), 500);
  EXPECT_EQ(svc.waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
  svc.setChangeHandler(nullptr, nullptr);
  // The tests after this one find the server as the script made it.
  pipewireConnection observer;
  EXPECT_TRUE(eventually(
      [&] {
        if (!observer.connected()) observer.connect(500);
        const pipewireGraphSnapshot g = observer.snapshot();
        return g.findNode("src") && g.findNode("dst") && g.defaultSinkName == "dst" && g.defaultSourceName == "src";
      },
      10s));
}

}  // namespace
