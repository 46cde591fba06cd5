// A sound server that dies while capture and playback run: the ALSA wave service must finish every
// queued buffer, fail later queue calls with a readable error, and reset and close promptly - no
// crash, no hang. One that only stops answering for a while stalls the devices without failing them. This binary kills the server it runs against, so CMake gives it a private server of
// its own (scripts/with-test-pulse.sh around the binary); TONVELL_TEST_PULSE_PID names that server.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "alsaWaveService.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testSignal.h"
#include "testSoundServer.h"
#include "testTiming.h"
#include "unaEvent.h"

namespace {

// Generous bounds: the point is "returns", not "returns fast".
constexpr double kCallBoundMs = 4000;
constexpr double kFailBoundMs = 10000;

// Shows the text of code (for the log) and says whether there is one.
bool hasText(alsaWaveService& svc, MMRESULT code) {
  char text[MAXERRORLENGTH] = {};
  const bool ok = svc.waveInGetErrorTextA(code, text, sizeof text) == MMSYSERR_NOERROR && std::strlen(text) > 0;
  std::printf("  result %u: %s\n", code, text);
  return ok;
}

// A server that stops answering for a while (here: SIGSTOP for 5 s) is a stall, not a failure: the
// devices wait, and when the server goes on (SIGCONT) they resume with no error. Runs before the kill
// below.
TEST(AlsaWaveServerLoss, AServerStoppedForAWhileStallsTheDevicesAndTheyResume) {
  REQUIRE_TEST_PULSE();
  const pid_t server = testSoundServerPid();
  ASSERT_GT(server, 0) << "run under scripts/with-test-pulse.sh (TONVELL_TEST_PULSE_PID)";

  alsaWaveService svc;
  unaEvent inEvent, outEvent;
  const WAVEFORMATEX format = pcmFormat();
  HWAVEIN hwi = nullptr;
  HWAVEOUT hwo = nullptr;
  ASSERT_EQ(svc.waveInOpen(&hwi, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutOpen(&hwo, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  testBuffers in(5, kChunkBytes), out(4, kChunkBytes);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(svc.waveInStart(hwi), MMSYSERR_NOERROR);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(svc.waveOutPrepareHeader(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveOutWrite(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  MMRESULT inError = MMSYSERR_NOERROR, outError = MMSYSERR_NOERROR;
  auto recycleFor = [&](double ms) {
    const auto from = std::chrono::steady_clock::now();
    while (msSince(from) < ms) {
      inEvent.waitFor(20);
      for (size_t i = 0; i < in.size() && inError == MMSYSERR_NOERROR; ++i)
        if ((in[i]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE)
          inError = svc.waveInAddBuffer(hwi, in[i], sizeof(WAVEHDR));
      for (size_t i = 0; i < out.size() && outError == MMSYSERR_NOERROR; ++i)
        if ((out[i]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE)
          outError = svc.waveOutWrite(hwo, out[i], sizeof(WAVEHDR));
    }
  };
  recycleFor(2500);  // the test server's monitor may take ~2 s to start delivering

  ASSERT_EQ(kill(server, SIGSTOP), 0);
  recycleFor(5000);
  ASSERT_EQ(kill(server, SIGCONT), 0);
  EXPECT_EQ(inError, MMSYSERR_NOERROR) << "a stall is not a failure";
  EXPECT_EQ(outError, MMSYSERR_NOERROR) << "a stall is not a failure";

  alsaWaveStreamStats inBefore, outBefore, inAfter, outAfter;
  ASSERT_TRUE(svc.streamStats(hwi, inBefore));
  ASSERT_TRUE(svc.streamStats(hwo, outBefore));
  recycleFor(3000);
  ASSERT_TRUE(svc.streamStats(hwi, inAfter));
  ASSERT_TRUE(svc.streamStats(hwo, outAfter));
  EXPECT_EQ(inError, MMSYSERR_NOERROR);
  EXPECT_EQ(outError, MMSYSERR_NOERROR);
  EXPECT_EQ(inAfter.failure, MMSYSERR_NOERROR);
  EXPECT_EQ(outAfter.failure, MMSYSERR_NOERROR);
  EXPECT_GT(inAfter.buffersDone, inBefore.buffersDone) << "capture did not resume";
  EXPECT_GT(outAfter.buffersDone, outBefore.buffersDone) << "playback did not resume";

  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(svc.waveInReset(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutReset(hwo), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveInClose(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(hwo), MMSYSERR_NOERROR);
  EXPECT_LT(msSince(t), kCallBoundMs);
}

// Reset and close stay bounded while the server does not answer at all.
TEST(AlsaWaveServerLoss, ResetAndCloseStayBoundedWhileTheServerDoesNotAnswer) {
  REQUIRE_TEST_PULSE();
  const pid_t server = testSoundServerPid();
  ASSERT_GT(server, 0) << "run under scripts/with-test-pulse.sh (TONVELL_TEST_PULSE_PID)";

  alsaWaveService svc;
  unaEvent event;
  const WAVEFORMATEX format = pcmFormat();
  HWAVEIN hwi = nullptr;
  ASSERT_EQ(svc.waveInOpen(&hwi, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  testBuffers in(5, kChunkBytes);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(svc.waveInStart(hwi), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(svc.waveInReset(hwi), MMSYSERR_NOERROR);
  EXPECT_TRUE(in.allDone());
  EXPECT_EQ(svc.waveInClose(hwi), MMSYSERR_NOERROR);
  EXPECT_LT(msSince(t), kCallBoundMs);
  kill(server, SIGCONT);
}

TEST(AlsaWaveServerLoss, KillingTheServerFinishesBuffersAndFailsCleanly) {
  REQUIRE_TEST_PULSE();
  const pid_t server = testSoundServerPid();
  ASSERT_GT(server, 0) << "run under scripts/with-test-pulse.sh (TONVELL_TEST_PULSE_PID)";

  alsaWaveService svc;
  unaEvent inEvent, outEvent;
  const WAVEFORMATEX format = pcmFormat();
  HWAVEIN hwi = nullptr;
  HWAVEOUT hwo = nullptr;
  ASSERT_EQ(svc.waveInOpen(&hwi, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutOpen(&hwo, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);

  testBuffers in(5, kChunkBytes), out(4, kChunkBytes);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(svc.waveInStart(hwi), MMSYSERR_NOERROR);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(svc.waveOutPrepareHeader(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveOutWrite(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }

  // Keep both sides busy: every finished buffer goes straight back, until a queue call fails.
  MMRESULT inError = MMSYSERR_NOERROR, outError = MMSYSERR_NOERROR;
  auto recycle = [&](testBuffers& bufs, bool capture) {
    for (size_t i = 0; i < bufs.size(); ++i) {
      WAVEHDR* h = bufs[i];
      if ((h->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)) != WHDR_DONE) continue;
      MMRESULT& error = capture ? inError : outError;
      if (error != MMSYSERR_NOERROR) continue;
      const auto t = std::chrono::steady_clock::now();
      error = capture ? svc.waveInAddBuffer(hwi, h, sizeof(WAVEHDR)) : svc.waveOutWrite(hwo, h, sizeof(WAVEHDR));
      EXPECT_LT(msSince(t), kCallBoundMs);
    }
  };
  const auto running = std::chrono::steady_clock::now();
  while (msSince(running) < 2500) {  // the test server's monitor may take ~2 s to start delivering
    inEvent.waitFor(20);
    recycle(in, true);
    recycle(out, false);
  }
  ASSERT_EQ(inError, MMSYSERR_NOERROR);
  ASSERT_EQ(outError, MMSYSERR_NOERROR);
  alsaWaveStreamStats inStats, outStats;
  ASSERT_TRUE(svc.streamStats(hwi, inStats));
  ASSERT_TRUE(svc.streamStats(hwo, outStats));
  EXPECT_GT(inStats.buffersDone, 0u) << "capture never delivered before the kill";
  EXPECT_GT(outStats.buffersDone, 0u) << "playback never finished a buffer before the kill";

  ASSERT_EQ(kill(server, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  while ((inError == MMSYSERR_NOERROR || outError == MMSYSERR_NOERROR) && msSince(killed) < kFailBoundMs) {
    inEvent.waitFor(20);
    recycle(in, true);
    recycle(out, false);
  }
  EXPECT_NE(inError, MMSYSERR_NOERROR) << "capture went on without its server";
  EXPECT_NE(outError, MMSYSERR_NOERROR) << "playback went on without its server";
  EXPECT_TRUE(hasText(svc, inError));
  EXPECT_TRUE(hasText(svc, outError));
  // Every buffer is back: the failure finished what was queued.
  EXPECT_TRUE(in.allDone());
  EXPECT_TRUE(out.allDone());
  ASSERT_TRUE(svc.streamStats(hwi, inStats));
  EXPECT_NE(inStats.failure, MMSYSERR_NOERROR);

  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(svc.waveInStart(hwi), inError);
  EXPECT_EQ(svc.waveInReset(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutReset(hwo), MMSYSERR_NOERROR);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(svc.waveInUnprepareHeader(hwi, in[i], sizeof(WAVEHDR)), 0u);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(svc.waveOutUnprepareHeader(hwo, out[i], sizeof(WAVEHDR)), 0u);
  EXPECT_EQ(svc.waveInClose(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(hwo), MMSYSERR_NOERROR);
  EXPECT_LT(msSince(t), kCallBoundMs);

  // With the server gone, a new open fails with a code and a text, in bounded time.
  t = std::chrono::steady_clock::now();
  HWAVEIN again = nullptr;
  const MMRESULT r = svc.waveInOpen(&again, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT);
  EXPECT_NE(r, MMSYSERR_NOERROR);
  EXPECT_EQ(again, nullptr);
  EXPECT_TRUE(hasText(svc, r));
  EXPECT_LT(msSince(t), 6000 + kCallBoundMs);
  if (again) svc.waveInClose(again);
}

}  // namespace
