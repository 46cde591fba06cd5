// A device's failure: noted when the service refuses a queue call, reported once on the worker
// thread, cleared by the next open.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "deviceTestSupport.h"

using namespace wavetest;

namespace {

class DeviceFailure : public ::testing::Test {
protected:
  void SetUp() override {
    WAVEFORMATEX f = pcmFormat();
    in.setDeviceFormat(&f);
    in.onFailed.set([this](unaMsAcmStreamDevice*, MMRESULT code) {
      reported.fetch_add(1);
      lastCode.store(code);
      onWorker.store(std::this_thread::get_id() != testThread);
    });
  }

  simWaveService sim;  // outlives the device
  unaWaveInDevice in{WAVE_MAPPER, false, false, 5, sim};
  std::thread::id testThread = std::this_thread::get_id();
  std::atomic<int> reported{0};
  std::atomic<MMRESULT> lastCode{0};
  std::atomic<bool> onWorker{false};
};

}  // namespace

TEST_F(DeviceFailure, HealthyDeviceReportsNothing) {
  sim.setSpeed(8);
  ASSERT_EQ(in.open(), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return in.outBytes() >= 4 * chunk; }));
  EXPECT_EQ(in.failure(), MMSYSERR_NOERROR);
  EXPECT_EQ(in.failureText(), "");
  EXPECT_EQ(reported.load(), 0);
}

TEST_F(DeviceFailure, RefusedQueueCallFailsTheDeviceOnceOnItsWorker) {
  sim.setSpeed(8);
  ASSERT_EQ(in.open(), MMSYSERR_NOERROR);
  // The stream is gone: every later queue call is refused.
  sim.failCall(simWaveCall::queue, MMSYSERR_NODRIVER, simWaveService::forever);
  ASSERT_TRUE(eventually([&] { return reported.load() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(reported.load(), 1) << "one report per failure, however many calls are refused";
  EXPECT_EQ(lastCode.load(), MMSYSERR_NODRIVER);
  EXPECT_TRUE(onWorker.load());
  EXPECT_EQ(in.failure(), MMSYSERR_NODRIVER);
  EXPECT_EQ(in.failureText(), in.getErrorText(MMSYSERR_NODRIVER));
  EXPECT_FALSE(in.failureText().empty());

  sim.failCall(simWaveCall::queue, MMSYSERR_NOERROR, 0);
  EXPECT_EQ(in.failure(), MMSYSERR_NODRIVER) << "stays until the next open";
  ASSERT_EQ(in.close(), MMSYSERR_NOERROR);
  ASSERT_EQ(in.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(in.failure(), MMSYSERR_NOERROR) << "a new open is a new stream";
  ASSERT_TRUE(eventually([&] { return in.outBytes() >= 2 * chunk; }));
  EXPECT_EQ(reported.load(), 1);
}

TEST_F(DeviceFailure, PlaybackRefusalFailsThePlaybackDevice) {
  auto device = std::make_unique<unaWaveOutDevice>(WAVE_MAPPER, false, false, 5, sim);
  unaWaveOutDevice& out = *device;
  WAVEFORMATEX f = pcmFormat();
  out.setDeviceFormat(&f);
  std::atomic<int> count{0};
  out.onFailed.set([&](unaMsAcmStreamDevice* d, MMRESULT code) {
    EXPECT_EQ(d, &out);
    EXPECT_EQ(code, WAVERR_BADFORMAT);
    count.fetch_add(1);
  });
  sim.setHoldBuffers(true);
  ASSERT_EQ(out.open(), MMSYSERR_NOERROR);
  sim.failCall(simWaveCall::queue, WAVERR_BADFORMAT, simWaveService::forever);
  std::vector<uint8_t> block(chunk);
  for (int i = 0; i < 4; ++i) out.write(block.data(), chunk);
  ASSERT_TRUE(eventually([&] { return count.load() == 1; }));
  EXPECT_EQ(out.failure(), WAVERR_BADFORMAT);
  EXPECT_NE(out.failureText().find(std::to_string(WAVERR_BADFORMAT)), std::string::npos);
  sim.failCall(simWaveCall::queue, MMSYSERR_NOERROR, 0);
  EXPECT_EQ(out.close(), MMSYSERR_NOERROR);
}

TEST(DeviceChunks, WantedChunkRateSizesTheChunks) {
  // On the heap: objects at reused stack addresses confuse the thread checker's lock-order graph.
  auto card = std::make_unique<simWaveService>();
  auto device = std::make_unique<unaWaveOutDevice>(WAVE_MAPPER, false, false, 5, *card);
  unaWaveOutDevice& out = *device;
  WAVEFORMATEX f = pcmFormat(48000);
  const uint32_t ms40 = 48000 * 4 / 25, ms10 = 48000 * 4 / 100;
  ASSERT_TRUE(out.setDeviceFormat(&f));
  EXPECT_EQ(out.chunkSize(), ms40);
  out.setWantedChunksPerSecond(100);
  EXPECT_EQ(out.chunkSize(), ms10) << "10 ms chunks";
  EXPECT_EQ(out.chunksPerSecond(), 100u);
  EXPECT_EQ(out.inStreamLimit(), 5 * ms10);

  ASSERT_EQ(out.open(), MMSYSERR_NOERROR);
  out.setWantedChunksPerSecond(25);
  EXPECT_EQ(out.chunkSize(), ms10) << "an open device keeps its chunks";
  ASSERT_EQ(out.close(), MMSYSERR_NOERROR);
  ASSERT_EQ(out.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(out.chunkSize(), ms40) << "the next open takes the wanted rate";
}
