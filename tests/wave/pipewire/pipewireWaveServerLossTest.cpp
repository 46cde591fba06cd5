// The PipeWire daemon killed while capture and playback run: both devices end at once with a loss
// notice and a text that says the server went away, every queued buffer comes back, reset and close
// return at once; and as soon as the daemon is back the service says so (its change notice), and the
// devices open again within 0.5 s of that.
//
// Runs only where the test server starts the daemon again by itself (the native mode of
// scripts/with-test-pipewire.sh, TONVELL_TEST_PIPEWIRE_PID_FILE), as a service manager does.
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
#include "pipewireTestGraph.h"
#include "pipewireWaveService.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testTiming.h"
#include "unaEvent.h"

using namespace std::chrono_literals;

namespace {

using steadyClock = std::chrono::steady_clock;

pid_t daemonPid() {
  const char* file = std::getenv("TONVELL_TEST_PIPEWIRE_PID_FILE");
  long pid = 0;
  if (file) std::ifstream(file) >> pid;
  return pid_t(pid);
}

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
  REQUIRE_TEST_PIPEWIRE();
  if (!std::getenv("TONVELL_TEST_PIPEWIRE_PID_FILE")) GTEST_SKIP() << "needs a test server that restarts its daemon";
  const pid_t first = daemonPid();
  ASSERT_GT(first, 0);
  pipewireWaveService svc;
  notices news;
  svc.setChangeHandler(&notices::note, &news);
  const WAVEFORMATEX format = pcmFormat();
  unaEvent inEvent, outEvent, inLoss, outLoss;
  HWAVEIN in = nullptr;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveInOpen(&in, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  svc.waveInSetLossEvent(in, &inLoss);
  svc.waveOutSetLossEvent(out, &outLoss);
  testBuffers inBuffers(4, kChunkBytes), outBuffers(4, kChunkBytes);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(in, inBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(in, inBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveOutPrepareHeader(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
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
  ASSERT_TRUE(eventually([&] { return daemonPid() > 0 && daemonPid() != first; }, 10s)) << "no new daemon";
  const auto back = steadyClock::now();
  ASSERT_TRUE(eventually([&] { return news.count.load() > noticesBefore; }, 5s)) << "no notice of the return";
  const auto told = steadyClock::time_point(steadyClock::duration(news.lastAt.load()));
  const auto opening = steadyClock::now();
  EXPECT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveInOpen(&in, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  const auto opened = steadyClock::now();
  std::printf("  the daemon started again; %.0f ms later the notice, %.0f ms after it both devices were open\n",
              msBetween(back, told), msBetween(told, opened));
  // From the daemon's start: its own start-up, one reconnect interval (200 ms) and the graph read.
  EXPECT_LT(msBetween(back, told), 1500);
  EXPECT_LT(msBetween(told, opened), 500);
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
