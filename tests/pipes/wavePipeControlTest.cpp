// The wave components' device failure, chunk rate and playback controls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "simWaveService.h"
#include "testTiming.h"
#include "unaVCIDE.h"

namespace {}  // namespace

// The handler stores its results in atomics, and the test polls for them, because the failure is
// reported while the capture is running and not from a call made here.
TEST(WavePipeControl, DeviceFailureIsForwardedOnceAndClearedByTheNextOpen) {
  simWaveService sim;
  sim.setSpeed(8);
  TunavclWaveInDevice in(nullptr, &sim);
  std::atomic<int> reports{0};
  std::atomic<unavclInOutWavePipe*> sender{nullptr};
  in.onDeviceFailed.set([&](unavclInOutWavePipe* pipe, MMRESULT code) {
    sender.store(pipe);
    EXPECT_EQ(code, MMSYSERR_NODRIVER);
    reports.fetch_add(1);
  });
  ASSERT_TRUE(in.open());
  EXPECT_EQ(in.deviceFailure(), MMSYSERR_NOERROR);
  // Every later queue call fails, so a component that forwarded each failure would push the count
  // past 1.
  sim.failCall(simWaveCall::queue, MMSYSERR_NODRIVER, simWaveService::forever);
  ASSERT_TRUE(eventually([&] { return reports.load() == 1; }));
  EXPECT_EQ(sender.load(), &in);
  EXPECT_EQ(in.deviceFailure(), MMSYSERR_NODRIVER);
  EXPECT_FALSE(in.deviceFailureText().empty());
  // Ends the forced failure before reopening, or the new open would run into it again. The stored
  // code lasts until that open succeeds.
  sim.failCall(simWaveCall::queue, MMSYSERR_NOERROR, 0);
  in.close();
  ASSERT_TRUE(in.open());
  EXPECT_EQ(in.deviceFailure(), MMSYSERR_NOERROR);
  EXPECT_EQ(in.deviceFailureText(), "");
  in.close();
}

// The rate is read when the device opens. At 48000 Hz with 4 bytes a frame, 25 chunks a second
// give 7680 bytes and 100 give 1920; the first size stays until the component is closed and
// reopened.
TEST(WavePipeControl, ChunkRateAppliesAtTheNextOpen) {
  simWaveService sim;
  TunavclWaveOutDevice out(nullptr, &sim);
  out.setPcm_samplesPerSec(48000);
  EXPECT_EQ(out.chunksPerSecond(), 25u);
  ASSERT_TRUE(out.open());
  EXPECT_EQ(out.getChunkSize(), 48000u * 4 / 25);
  out.setChunksPerSecond(100);
  EXPECT_EQ(out.getChunkSize(), 48000u * 4 / 25) << "the open device keeps its chunks";
  out.close();
  ASSERT_TRUE(out.open());
  EXPECT_EQ(out.getChunkSize(), 48000u * 4 / 100) << "10 ms chunks";
  out.close();
}

TEST(WavePipeControl, PlaybackControlsReachTheDevice) {
  simWaveService sim;
  TunavclWaveOutDevice out(nullptr, &sim);
  // Set before opening, so the component has to keep the value and pass it on; the later change
  // must reach the open device directly. Nothing is written, so the counters and the delay stay at
  // zero.
  out.setVolumePercent(40);
  EXPECT_EQ(out.volumePercent(), 40u);
  ASSERT_TRUE(out.open());
  ASSERT_NE(out.waveOutDevice(), nullptr);
  EXPECT_EQ(out.waveOutDevice()->volumePercent(), 40u);
  EXPECT_EQ(out.catchUpCount(), 0u);
  EXPECT_EQ(out.catchUpBytes(), 0u);
  EXPECT_EQ(out.stretchCount(), 0u);
  EXPECT_EQ(out.stretchBytes(), 0u);
  EXPECT_EQ(out.delayMs(), 0u);
  out.setVolumePercent(100);
  EXPECT_EQ(out.waveOutDevice()->volumePercent(), 100u);
  out.close();
}
