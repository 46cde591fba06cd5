// The contract of every wave backend when its sound system fails under running streams, against each
// backend's row (waveBackendRow.h): a sound system that stops answering for a while stalls the
// streams without failing them, and they resume; reset and close stay bounded while it does not
// answer; one that dies finishes every queued buffer, fails later queue calls with a code that has a
// text, and a new open fails in bounded time - no crash, no hang. A backend on the test server runs
// these on a server of its own per case (they stop and kill it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "contractStreams.h"
#include "rowName.h"
#include "testSignal.h"
#include "testSoundServer.h"
#include "waveBackendRow.h"

using namespace std::chrono_literals;

namespace {

// Generous bounds: the point is "returns", not "returns fast".
constexpr double kCallBoundMs = 4000;
constexpr double kFailBoundMs = 10000;

class WaveServerLossContract : public ::testing::TestWithParam<waveBackendRow> {
protected:
  void SetUp() override {
    if (GetParam().requireServer) GetParam().requireServer();
    if (IsSkipped() || HasFatalFailure()) return;
    if (GetParam().serverPid) ASSERT_GT(GetParam().serverPid(), 0) << "the sound system's process is not known";
    svc = GetParam().make();
  }
  // A killed sound system that comes back by itself is back before the next case (or test) runs.
  void TearDown() override {
    svc.reset();
    if (killed_ && GetParam().awaitReturn)
      EXPECT_TRUE(GetParam().awaitReturn()) << "the sound system did not come back";
  }
  void kill() {
    killed_ = true;
    GetParam().kill(*svc);
  }

  // Shows the text of code (for the log) and says whether there is one.
  bool hasText(MMRESULT code) {
    char text[MAXERRORLENGTH] = {};
    const bool ok = svc->waveInGetErrorTextA(code, text, sizeof text) == MMSYSERR_NOERROR && std::strlen(text) > 0;
    std::printf("  result %u: %s\n", code, text);
    return ok;
  }

  std::unique_ptr<unaWaveService> svc;

private:
  bool killed_ = false;
};

// Capture and playback running, every finished buffer queued again.
struct runningPair {
  contractCapture in;
  contractPlayback out;
  MMRESULT inError = MMSYSERR_NOERROR, outError = MMSYSERR_NOERROR;
  size_t inDone = 0, outDone = 0;  // buffers that came back

  explicit runningPair(unaWaveService& svc) : in(svc, 5, kChunkBytes), out(svc, 4, kChunkBytes) {
    if (in.opened != MMSYSERR_NOERROR || out.opened != MMSYSERR_NOERROR) return;
    inError = in.addAll();
    if (inError == MMSYSERR_NOERROR) inError = svc.waveInStart(in.h);
    outError = out.addAll();
  }
  bool opened() const { return in.opened == MMSYSERR_NOERROR && out.opened == MMSYSERR_NOERROR; }
  bool failed() const { return inError != MMSYSERR_NOERROR || outError != MMSYSERR_NOERROR; }
  // One round: waits a little for a buffer, then queues again what came back (until a call fails).
  void step() {
    in.event.waitFor(20);
    inDone += requeue(in, inError);
    outDone += requeue(out, outError);
  }
  void runFor(double ms) {
    const auto from = std::chrono::steady_clock::now();
    while (msSince(from) < ms) step();
  }
  // Runs until both sides finished a buffer (the test server's idle monitor may take about 2 s to
  // deliver its first sound).
  bool runUntilBothFlow() {
    const auto from = std::chrono::steady_clock::now();
    while ((inDone == 0 || outDone == 0) && !failed() && msSince(from) < 8000) step();
    return inDone > 0 && outDone > 0;
  }

private:
  template <class Stream>
  static size_t requeue(Stream& s, MMRESULT& error) {
    size_t n = 0;
    for (size_t i = 0; i < s.buffers.size() && error == MMSYSERR_NOERROR; ++i)
      if (doneAndOut(s.buffers[i])) {
        ++n;
        const auto t = std::chrono::steady_clock::now();
        error = s.add(i);
        EXPECT_LT(msSince(t), kCallBoundMs);
      }
    return n;
  }
};

TEST_P(WaveServerLossContract, AStalledSoundSystemStallsTheStreamsAndTheyResume) {
  runningPair pair(*svc);
  ASSERT_TRUE(pair.opened());
  ASSERT_TRUE(pair.runUntilBothFlow()) << "no sound flowed before the stall";

  GetParam().stall(*svc);
  pair.runFor(GetParam().stallMs);
  GetParam().resume(*svc);
  EXPECT_EQ(pair.inError, MMSYSERR_NOERROR) << "a stall is not a failure";
  EXPECT_EQ(pair.outError, MMSYSERR_NOERROR) << "a stall is not a failure";

  const size_t inBefore = pair.inDone, outBefore = pair.outDone;
  const auto resumed = std::chrono::steady_clock::now();
  while ((pair.inDone <= inBefore || pair.outDone <= outBefore) && !pair.failed() && msSince(resumed) < 8000)
    pair.step();
  EXPECT_EQ(pair.inError, MMSYSERR_NOERROR);
  EXPECT_EQ(pair.outError, MMSYSERR_NOERROR);
  EXPECT_EQ(svc->waveInGetFailure(pair.in.h), MMSYSERR_NOERROR);
  EXPECT_EQ(svc->waveOutGetFailure(pair.out.h), MMSYSERR_NOERROR);
  EXPECT_GT(pair.inDone, inBefore) << "capture did not resume";
  EXPECT_GT(pair.outDone, outBefore) << "playback did not resume";

  EXPECT_LT(pair.in.closeNow() + pair.out.closeNow(), kCallBoundMs);
}

TEST_P(WaveServerLossContract, ResetAndCloseStayBoundedWhileTheSoundSystemDoesNotAnswer) {
  contractCapture in(*svc, 5, kChunkBytes);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(in.addAll(), MMSYSERR_NOERROR);
  ASSERT_EQ(svc->waveInStart(in.h), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  GetParam().stall(*svc);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(svc->waveInReset(in.h), MMSYSERR_NOERROR);
  EXPECT_TRUE(in.buffers.allDone());
  EXPECT_LT(in.closeNow(), kCallBoundMs);
  EXPECT_LT(msSince(t), kCallBoundMs);
  GetParam().resume(*svc);
}

TEST_P(WaveServerLossContract, ADeadSoundSystemFinishesEveryBufferAndFailsCleanly) {
  runningPair pair(*svc);
  ASSERT_TRUE(pair.opened());
  ASSERT_TRUE(pair.runUntilBothFlow()) << "no sound flowed before the kill";
  ASSERT_EQ(pair.inError, MMSYSERR_NOERROR);
  ASSERT_EQ(pair.outError, MMSYSERR_NOERROR);

  kill();
  const auto killed = std::chrono::steady_clock::now();
  while ((pair.inError == MMSYSERR_NOERROR || pair.outError == MMSYSERR_NOERROR) && msSince(killed) < kFailBoundMs)
    pair.step();
  EXPECT_NE(pair.inError, MMSYSERR_NOERROR) << "capture went on without its sound system";
  EXPECT_NE(pair.outError, MMSYSERR_NOERROR) << "playback went on without its sound system";
  EXPECT_TRUE(hasText(pair.inError));
  EXPECT_TRUE(hasText(pair.outError));
  // Every buffer is back: the failure finished what was queued.
  EXPECT_TRUE(eventually([&] { return pair.in.buffers.allDone() && pair.out.buffers.allDone(); }, 2s));
  EXPECT_NE(svc->waveInGetFailure(pair.in.h), MMSYSERR_NOERROR);
  EXPECT_NE(svc->waveOutGetFailure(pair.out.h), MMSYSERR_NOERROR);

  EXPECT_LT(pair.in.closeNow() + pair.out.closeNow(), kCallBoundMs);

  // With it gone, a new open fails with a code and a text, in bounded time.
  const auto t = std::chrono::steady_clock::now();
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event;
  HWAVEIN again = nullptr;
  const MMRESULT r = svc->waveInOpen(&again, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT);
  EXPECT_NE(r, MMSYSERR_NOERROR);
  EXPECT_EQ(again, nullptr);
  EXPECT_TRUE(hasText(r));
  EXPECT_LT(msSince(t), 6000 + kCallBoundMs);
  if (again) svc->waveInClose(again);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backend, WaveServerLossContract, ::testing::Values(contractRow()), rowName);
