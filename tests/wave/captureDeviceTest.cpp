// The capture device over the simulated card.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "deviceTestSupport.h"
#include "unaMemoryStream.h"

using namespace wavetest;
using namespace std::chrono;

namespace {

// Runs a unaWaveInDevice against a simulated card and checks what it delivers, how many headers it
// holds and what open and close return. The card fills queued buffers from a generator, the
// device's worker hands finished blocks to onDataAvailable, and the recorder attached in SetUp
// collects them for the checks. Some tests let the card run by itself; others hold its buffers and
// finish them by hand, so that the order of completion is exact. Delivery happens on the worker's
// thread, so progress is polled with eventually, and totals of a free-running card are compared
// after close.
class CaptureDevice : public ::testing::Test {
protected:
  void SetUp() override {
    sim.setGenerator(blockNumbers());
    WAVEFORMATEX f = pcmFormat();
    dev.setDeviceFormat(&f);
    delivered.attach(dev.onDataAvailable);
  }

  // The block numbers of the delivered blocks (each block carries its number in every byte).
  std::vector<int> deliveredNumbers() {
    std::vector<int> n;
    // An empty block becomes -1, because b[0] needs at least one byte and no byte value can be
    // mistaken for -1.
    for (auto& b : delivered.blocks()) n.push_back(b.empty() ? -1 : b[0]);
    return n;
  }

  simWaveService sim;  // outlives the device
  recorder delivered;  // so does the recorder: the worker may still deliver as a test ends
  unaWaveInDevice dev{WAVE_MAPPER, false, false, 5, sim};
};

}  // namespace

TEST_F(CaptureDevice, DeliversWholeBlocksWithFiveQueued) {
  sim.setSpeed(4);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // Eight blocks from five buffers means that at least three buffers have been queued again and
  // reused.
  ASSERT_TRUE(eventually([&] { return delivered.count() >= 8; }));
  EXPECT_EQ(dev.headerCount(), 5u);
  // An upper bound, not an equality: the card is running, so a finished buffer may be on its way
  // back to the queue.
  EXPECT_LE(sim.queuedBuffers(true), 5u);
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
  const auto blocks = delivered.blocks();
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(blocks[i].size(), chunk);
    // The byte is compared with an unwrapped i + 1, so this relies on the run staying below 256
    // blocks.
    EXPECT_EQ(blocks[i].front(), i + 1) << "in recording order";
    EXPECT_EQ(blocks[i].back(), i + 1);
  }
  EXPECT_EQ(dev.outBytes(), blocks.size() * chunk);
  EXPECT_EQ(sim.openStreams(true), 0u);
  EXPECT_EQ(dev.headerCount(), 0u) << "close releases every header";
  EXPECT_EQ(sim.callCount(simWaveCall::unprepare), 5u) << "each unprepared before it was freed";
}

TEST_F(CaptureDevice, BuffersFinishedTwoThreeOneAreProcessedOneTwoThree) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  ASSERT_EQ(sim.queuedBuffers(true), 5u) << "five buffers queued before recording starts";
  ASSERT_TRUE(sim.finishBuffer(true, 1));  // buffer 2
  ASSERT_TRUE(sim.finishBuffer(true, 1));  // buffer 3 (now second in the queue)
  // That nothing arrives cannot be polled for, so the worker gets a fixed time in which a wrong
  // delivery would show.
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(delivered.count(), 0u) << "2 and 3 wait for 1";
  ASSERT_TRUE(sim.finishBuffer(true, 0));  // buffer 1
  ASSERT_TRUE(eventually([&] { return delivered.count() == 3; }));
  EXPECT_EQ(deliveredNumbers(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(dev.doneSeq(), 3);
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(true) == 5; })) << "the three went back to the card";
  EXPECT_EQ(dev.headerCount(), 5u);
}

TEST_F(CaptureDevice, OutputStreamFillsToItsLimitThenCountsOverload) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  for (int i = 1; i <= 9; ++i) {
    ASSERT_TRUE(sim.finishBuffer(true, 0));
    ASSERT_TRUE(eventually([&] { return delivered.count() == size_t(i); }));
  }
  // The limit is 5 chunks; a block is refused only once the stream holds more than that.
  EXPECT_EQ(dev.getAvailableDataLen(false), 6 * chunk);
  // Before block 6 the stream holds 5 chunks, which is not over the limit, so it is taken and
  // makes 6. Blocks 7, 8 and 9 then find more than 5 and are refused: 3 chunks of overload.
  EXPECT_EQ(dev.outOverloadBytes(), 3 * chunk);
  EXPECT_EQ(dev.outBytes(), 9 * chunk) << "every block still reached onDataAvailable";
  std::vector<uint8_t> buf(chunk);
  EXPECT_EQ(dev.read(buf.data(), 0), chunk);
  EXPECT_EQ(buf[0], 1) << "the stream keeps the oldest blocks";
}

TEST_F(CaptureDevice, RefusedRequeueDoesNotStallCapture) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // Set after open, so the five initial queue calls succeed and the single refusal hits a buffer
  // on its way back.
  sim.failCall(simWaveCall::queue, MMSYSERR_NOMEM, 1);
  // Eight blocks exceed the five buffers first queued, so the loop can only finish if the queue is
  // still being refilled after the refusal.
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(sim.finishBuffer(true, 0));
    ASSERT_TRUE(eventually([&] { return delivered.count() == size_t(i); })) << "block " << i;
  }
  EXPECT_EQ(deliveredNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(eventually([&] { return sim.queuedBuffers(true) == 5; }));
  EXPECT_LE(dev.headerCount(), 6u);
}

TEST_F(CaptureDevice, EmptiedQueueIsRefilledOnTimeOuts) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // Also set after open: the initial five are queued, but none can return, so the queue drains to
  // zero.
  sim.failCall(simWaveCall::queue, MMSYSERR_ERROR, simWaveService::forever);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(sim.finishBuffer(true, 0));
  ASSERT_TRUE(eventually([&] { return delivered.count() == 5 && dev.numInQueue() == 0; }));
  std::this_thread::sleep_for(milliseconds(200));  // several time-out passes against a refusing card
  EXPECT_LE(dev.headerCount(), 6u) << "retries reuse the idle buffers";
  sim.failCall(simWaveCall::queue, 0, 0);
  // No buffer is queued, so no event can come: only the time-out pass can recover.
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(true) == 5; }, 2s));
  ASSERT_TRUE(sim.finishBuffer(true, 0));
  ASSERT_TRUE(eventually([&] { return delivered.count() == 6; }));
  // Five blocks came before the refusals, so number 6 shows that the recovery neither skipped nor
  // repeated one.
  EXPECT_EQ(deliveredNumbers().back(), 6);
}

TEST_F(CaptureDevice, OutOfOrderCardStillDeliversInOrder) {
  sim.setSpeed(0);
  sim.setCompletionOrder({2, 0, 4, 1, 3});
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // Forty blocks take the five buffers through the completion order several times.
  ASSERT_TRUE(eventually([&] { return delivered.count() >= 40; }));
  dev.close();
  const auto n = deliveredNumbers();
  // Block numbers are one byte and wrap: the block at index 255 is number 256 and carries 0, hence
  // the cast.
  for (size_t i = 0; i < n.size(); ++i) ASSERT_EQ(n[i], int(uint8_t(i + 1))) << "at " << i;
}

TEST_F(CaptureDevice, CloseGivesUpOnBuffersABrokenCardKeeps) {
  sim.setHoldBuffers(true);
  sim.setResetReturnsBuffers(false);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  const auto t0 = steady_clock::now();
  EXPECT_EQ(dev.close(), WAVERR_STILLPLAYING) << "the card refuses to close with buffers queued";
  const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
  // The lower bound shows that close really waited for the buffers, for about two seconds, before
  // it gave up.
  EXPECT_GE(took, 1900);
  EXPECT_LT(took, 8000) << "bounded, not forever";
  EXPECT_TRUE(dev.isOpen());
  EXPECT_EQ(dev.headerCount(), 5u) << "buffers the card may still write to are not freed";
  // The failed close left the device open with its headers, so a second close can finish once
  // reset returns the buffers.
  sim.setResetReturnsBuffers(true);
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
  EXPECT_FALSE(dev.isOpen());
  EXPECT_EQ(dev.headerCount(), 0u);
}

TEST_F(CaptureDevice, CloseKeepsTheHeadersWhileTheWorkerIsStuckInAHandler) {
  sim.setSpeed(8);
  std::atomic<bool> inHandler{false}, letGo{false};
  dev.onDataAvailable.set([&](unaMsAcmStreamDevice*, const void*, uint32_t) {
    inHandler = true;
    // The deadline ends the handler even if a failed assertion leaves the test before letGo is
    // set; otherwise the worker would stay in it for good.
    const auto until = steady_clock::now() + seconds(30);
    while (!letGo && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
  });
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // Close must not be called until the worker is known to be inside the handler, or it could
  // simply succeed.
  ASSERT_TRUE(eventually([&] { return inHandler.load(); }));
  // The worker is inside a pass: the headers and the service handle are still in use.
  EXPECT_EQ(dev.close(300), MMSYSERR_HANDLEBUSY);
  EXPECT_TRUE(dev.isOpen());
  EXPECT_EQ(dev.headerCount(), 5u) << "no header may be released under the worker";
  EXPECT_EQ(sim.callCount(simWaveCall::unprepare), 0u);
  letGo = true;
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR) << "a later close finishes the job";
  EXPECT_FALSE(dev.isOpen());
  EXPECT_EQ(dev.headerCount(), 0u);
}

TEST_F(CaptureDevice, ReopenStartsAfresh) {
  sim.setSpeed(8);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return delivered.count() >= 3; }));
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
  EXPECT_GT(dev.outBytes(), 0u);
  sim.setHoldBuffers(true);  // nothing may arrive between the open and the checks
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.outBytes(), 0u);
  EXPECT_EQ(dev.getAvailableDataLen(false), 0u);
  EXPECT_EQ(dev.doneSeq(), 0);
  // Reopening resets the device's counters but not the recorder, which still holds the first
  // session's blocks, so the check counts from here.
  const size_t before = delivered.count();
  ASSERT_TRUE(sim.finishBuffer(true, 0));
  EXPECT_TRUE(eventually([&] { return delivered.count() == before + 1; }));
  EXPECT_EQ(dev.doneSeq(), 1) << "sequence numbers start afresh";
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(CaptureDevice, HandlerExceptionsDoNotStopTheWorker) {
  sim.setSpeed(8);
  std::atomic<int> calls{0};
  dev.onDataAvailable.set([&](unaMsAcmStreamDevice*, const void*, uint32_t) {
    if (++calls == 1) throw std::runtime_error("handler fault");
  });
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // Calls after the first can only come from a worker that survived the exception.
  EXPECT_TRUE(eventually([&] { return calls >= 4; }));
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(CaptureDevice, SilenceGateRefusesQuietBlocks) {
  sim.setSpeed(8);
  // Loud blocks 1-3, then quiet ones.
  sim.setGenerator([](uint8_t* p, uint32_t len, uint64_t offset) {
    auto* s = reinterpret_cast<int16_t*>(p);
    // The offset is in bytes: offset 2 * chunk gives 2 and is loud, 3 * chunk gives 3 and is
    // quiet.
    const bool loud = offset / chunk < 3;
    for (uint32_t i = 0; i < len / 2; ++i) s[i] = loud ? 5000 : 10;
  });
  // Each block that the gate examines reads a clock 40 ms later than the last: card time, not wall time.
  static std::atomic<uint32_t> cardTime{0};
  // fetch_add returns the old value, so adding 40 again yields the new one: 40, 80, 120. The
  // counter is static so that the lambda can use it without a capture.
  dev.silenceGate().setClock([] { return cardTime.fetch_add(40) + 40; });
  dev.setSilenceDetectionMode(unasdm_VC);
  dev.setMinVolumeLevel(500);
  // With no minimum active time, the first quiet block, number 4, only starts the timer; block 5,
  // read 40 ms later, is already refused.
  dev.setMinActiveTime(0);
  std::vector<bool> reports;
  std::mutex m;
  dev.onThreshold().set([&](unaMsAcmStreamDevice* sender, bool& passThrough) {
    EXPECT_EQ(sender, &dev);
    // Reports are added on the worker's thread and read by the test, so both sides take the lock.
    std::lock_guard<std::mutex> l(m);
    reports.push_back(passThrough);
  });
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return dev.skippedBytes() >= 3 * chunk; }));
  dev.close();
  EXPECT_TRUE(dev.calcVolume());
  std::lock_guard<std::mutex> l(m);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(reports[0]);
  // Three loud blocks passed before this, so a second report of false means that changes are
  // reported, not single blocks.
  EXPECT_FALSE(reports[1]);
  // Blocks 1-3 and the first quiet one (which started the hang timer) passed.
  EXPECT_EQ(delivered.count(), 4u);
}

TEST_F(CaptureDevice, SettingsChangeSafelyWhileTheWorkerRuns) {
  sim.setSpeed(0);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  std::atomic<int> calls{0};
  for (int i = 0; i < 200; ++i) {
    // Each of these races with the worker unless the device guards it.
    if (i % 2)
      dev.assignNewStream<unaMemoryStream>(false, true);
    else
      dev.assignStream(false, nullptr, false);
    dev.onDataAvailable.set([&](unaMsAcmStreamDevice*, const void*, uint32_t) { ++calls; });
    dev.setCalcVolume(i % 3 == 0);
    dev.setMinVolumeLevel(i % 4 ? 0 : 100);
    // The last round, i = 199, leaves detection off (199 % 5 is 4) and the level at 0 (199 % 4 is
    // 3), so the gate is not left on for the wait below.
    dev.setSilenceDetectionMode(i % 5 ? unasdm_none : unasdm_VC);
    WAVEFORMATEX f = pcmFormat(i % 2 ? 22050 : 44100);
    dev.setDeviceFormat(&f);
    dev.read(nullptr, 0);
  }
  EXPECT_TRUE(eventually([&] { return calls.load() > 0; }));
  // The handler refers to the local counter, so the worker must have stopped before the test body
  // returns.
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
}
