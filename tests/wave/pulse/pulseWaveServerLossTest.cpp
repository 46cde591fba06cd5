// A sound server that ends a stream, or dies while capture and playback run: the sound-server wave
// backend must finish every queued buffer, fail later queue calls with a code and a text that says
// what happened, reset and close at once - no crash, no hang, no spinning - and open again once a new
// server is up. This binary kills the server it runs against and starts another in its place, so CMake
// gives it a private server of its own (scripts/with-test-pulse.sh around the binary);
// TONVELL_TEST_PULSE_PID names that server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pulseConnection.h"
#include "pulseWaveService.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testProcess.h"
#include "testSignal.h"
#include "testSoundServer.h"
#include "testTiming.h"
#include "unaEvent.h"

using namespace std::chrono_literals;

namespace {

// Generous bounds for calls that must return at once: the point is "returns", not "returns fast".
constexpr double kCallBoundMs = 1000;

std::string errorText(pulseWaveService& svc, MMRESULT code) {
  char text[MAXERRORLENGTH] = {};
  svc.waveInGetErrorTextA(code, text, sizeof text);
  std::printf("  result %u: %s\n", code, text);
  return text;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Requeues every buffer that came back; the first error a queue call returns, or MMSYSERR_NOERROR.
template <class Add>
MMRESULT requeueDone(testBuffers& buffers, Add add) {
  for (size_t i = 0; i < buffers.size(); ++i)
    if ((buffers[i]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE) {
      const MMRESULT r = add(buffers[i]);
      if (r != MMSYSERR_NOERROR) return r;
    }
  return MMSYSERR_NOERROR;
}

// A replacement for the test server, started from the same files the script wrote.
testProcess startServerAgain() {
  const std::string runtime = std::getenv("PULSE_RUNTIME_PATH");
  const std::string dir = runtime.substr(0, runtime.rfind('/'));
  return testProcess({"env", "HOME=" + dir + "/state", "XDG_CONFIG_HOME=" + dir + "/config",
                      "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
                      "PULSE_STATE_PATH=" + dir + "/state", "PULSE_CLIENTCONFIG=" + dir + "/client.conf",
                      "PULSE_CONFIG=" + dir + "/daemon.conf", "DBUS_SESSION_BUS_ADDRESS=disabled:", "pulseaudio", "-n",
                      "-F", dir + "/server.pa", "--daemonize=no", "--system=no", "--use-pid-file=no",
                      "--exit-idle-time=-1", "--disallow-exit=no", "--log-target=file:" + dir + "/server-again.log"},
                     testProcess::none);
}

struct openPair {
  pulseWaveService& svc;
  unaEvent inEvent, outEvent;
  HWAVEIN in = nullptr;
  HWAVEOUT out = nullptr;
  testBuffers inBuffers{4, kChunkBytes};
  testBuffers outBuffers{4, kChunkBytes};
  MMRESULT opened = MMSYSERR_ERROR;

  explicit openPair(pulseWaveService& s) : svc(s) {
    const WAVEFORMATEX format = pcmFormat();
    opened = svc.waveInOpen(&in, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) return;
    opened = svc.waveOutOpen(&out, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) return;
    for (size_t i = 0; i < inBuffers.size(); ++i) {
      svc.waveInPrepareHeader(in, inBuffers[i], sizeof(WAVEHDR));
      svc.waveInAddBuffer(in, inBuffers[i], sizeof(WAVEHDR));
      svc.waveOutPrepareHeader(out, outBuffers[i], sizeof(WAVEHDR));
      svc.waveOutWrite(out, outBuffers[i], sizeof(WAVEHDR));
    }
    svc.waveInStart(in);
  }
  // Keeps both queues full; the first error either returns.
  MMRESULT keepGoing() {
    MMRESULT r = requeueDone(inBuffers, [&](WAVEHDR* h) { return svc.waveInAddBuffer(in, h, sizeof(WAVEHDR)); });
    if (r != MMSYSERR_NOERROR) return r;
    return requeueDone(outBuffers, [&](WAVEHDR* h) { return svc.waveOutWrite(out, h, sizeof(WAVEHDR)); });
  }
  // Reset and close both, as the engine does; the time it took.
  double closeAll() {
    const auto t0 = std::chrono::steady_clock::now();
    if (in) {
      EXPECT_EQ(svc.waveInReset(in), MMSYSERR_NOERROR);
      for (size_t i = 0; i < inBuffers.size(); ++i) svc.waveInUnprepareHeader(in, inBuffers[i], sizeof(WAVEHDR));
      EXPECT_EQ(svc.waveInClose(in), MMSYSERR_NOERROR);
    }
    if (out) {
      EXPECT_EQ(svc.waveOutReset(out), MMSYSERR_NOERROR);
      for (size_t i = 0; i < outBuffers.size(); ++i) svc.waveOutUnprepareHeader(out, outBuffers[i], sizeof(WAVEHDR));
      EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
    }
    in = nullptr;
    out = nullptr;
    return msSince(t0);
  }
  ~openPair() { closeAll(); }
};

// Runs first: the server is still the script's. A sink that goes away (a card unplugged) takes its
// stream with it: the server ends the stream while the connection lives on.
TEST(PulseWaveServerLoss, AStreamTheServerEndsFailsWithItsOwnText) {
  REQUIRE_TEST_PULSE();
  const std::string loaded = pactl({"load-module", "module-null-sink", "sink_name=card0",
                                    "sink_properties='device.description=Card0 alsa.card=0 device.class=sound'"});
  ASSERT_FALSE(loaded.empty());
  const std::string module = loaded.substr(0, loaded.find('\n'));
  pulseWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&out, 0, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  testBuffers buffers(4, kChunkBytes);
  for (size_t i = 0; i < buffers.size(); ++i) {
    ASSERT_EQ(svc.waveOutPrepareHeader(out, buffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveOutWrite(out, buffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  pactl({"unload-module", module});
  MMRESULT error = MMSYSERR_NOERROR;
  EXPECT_TRUE(eventually(
      [&] {
        error = requeueDone(buffers, [&](WAVEHDR* h) { return svc.waveOutWrite(out, h, sizeof(WAVEHDR)); });
        return error != MMSYSERR_NOERROR;
      },
      3s));
  EXPECT_EQ(error, MMSYSERR_NODRIVER);
  EXPECT_TRUE(eventually([&] { return buffers.allDone(); }, 1s));
  EXPECT_NE(errorText(svc, error).find("the sound server ended the stream"), std::string::npos);
  EXPECT_TRUE(pulseConnection::shared().connected()) << "one stream's end is not the connection's";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(svc.waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_LT(msSince(t0), kCallBoundMs);
}

TEST(PulseWaveServerLoss, KillingTheServerEndsTheDevicesAndANewServerServesANewOpen) {
  REQUIRE_TEST_PULSE();
  const pid_t server = testSoundServerPid();
  ASSERT_GT(server, 0) << "run under scripts/with-test-pulse.sh (TONVELL_TEST_PULSE_PID)";

  pulseWaveService svc;
  static std::atomic<int> changes{0};
  svc.setChangeHandler([](void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }, &changes);
  {
    openPair pair(svc);
    ASSERT_EQ(pair.opened, MMSYSERR_NOERROR);
    const auto running = std::chrono::steady_clock::now();
    while (msSince(running) < 500) {
      ASSERT_EQ(pair.keepGoing(), MMSYSERR_NOERROR);
      pair.inEvent.waitFor(20);
    }

    ASSERT_EQ(kill(server, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    MMRESULT error = MMSYSERR_NOERROR;
    while (error == MMSYSERR_NOERROR && msSince(killed) < 5000) {
      pair.inEvent.waitFor(20);
      error = pair.keepGoing();
    }
    const double endedMs = msSince(killed);
    EXPECT_EQ(error, MMSYSERR_NODRIVER);
    EXPECT_LT(endedMs, 2000) << "the devices must end within 2 s of the server's death";
    EXPECT_TRUE(eventually([&] { return pair.inBuffers.allDone() && pair.outBuffers.allDone(); }, 2s));
    EXPECT_NE(errorText(svc, error).find("the sound server went away"), std::string::npos);
    EXPECT_FALSE(pulseConnection::shared().connected());

    // Without a server the connection tries again now and then; it must not spin meanwhile.
    const double cpu0 = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(cpuSeconds() - cpu0, 0.4) << "the process spins while its server is gone";
    EXPECT_LT(pair.closeAll(), kCallBoundMs);
  }

  // An open without a server fails at once, saying so.
  {
    const WAVEFORMATEX format = pcmFormat();
    HWAVEIN h = nullptr;
    unaEvent event;
    const auto t0 = std::chrono::steady_clock::now();
    const MMRESULT r = svc.waveInOpen(&h, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT);
    EXPECT_EQ(r, MMSYSERR_NODRIVER);
    EXPECT_EQ(h, nullptr);
    EXPECT_LT(msSince(t0), 5000);
    errorText(svc, r);
  }

  changes = 0;
  testProcess again = startServerAgain();
  ASSERT_TRUE(again.running());
  ASSERT_TRUE(eventually([] { return shortList("sinks").size() >= 2; }, 10s, 20ms)) << "the new server did not start";
  const auto up = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([] { return changes.load() > 0; }, 3s)) << "the change handler did not hear of the server";
  std::printf("  the change handler heard of the new server after %.0f ms\n", msSince(up));

  openPair pair(svc);
  ASSERT_EQ(pair.opened, MMSYSERR_NOERROR) << errorText(svc, pair.opened);
  // The new server's idle monitor may take about 2 s to deliver its first sound.
  EXPECT_TRUE(eventually(
      [&] {
        EXPECT_EQ(pair.keepGoing(), MMSYSERR_NOERROR);
        pulseWaveStreamStats in, out;
        return svc.streamStats(pair.in, in) && svc.streamStats(pair.out, out) && in.buffersDone > 0 &&
               out.buffersDone > 0;
      },
      8s));
  EXPECT_LT(pair.closeAll(), kCallBoundMs);
  svc.setChangeHandler(nullptr, nullptr);
}

}  // namespace
