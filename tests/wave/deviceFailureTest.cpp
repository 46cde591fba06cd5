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

// A service that tells of a loss reaches a device that has nothing to queue: a playback device
// whose input stopped with the capture side (both went with the sound server) and one still playing
// its queue, and a capture device; a service that cannot tell leaves them to their next queue call.
struct LossCase {
  const char* name;
  bool capture;
  bool playing;  // playback: buffers still queued at the loss
};

class DeviceLossNotice : public ::testing::TestWithParam<LossCase> {};

TEST_P(DeviceLossNotice, ReportsTheLossWithoutAQueueCall) {
  const LossCase& c = GetParam();
  simWaveService sim;
  sim.setSpeed(c.playing ? 0.25 : 1);  // slow: a queue that plays long enough to be lost while queued
  std::unique_ptr<unaWaveDevice> device;
  if (c.capture)
    device = std::make_unique<unaWaveInDevice>(WAVE_MAPPER, false, false, 5, sim);
  else
    device = std::make_unique<unaWaveOutDevice>(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  device->setDeviceFormat(&f);
  std::atomic<int> reported{0};
  device->onFailed.set([&](unaMsAcmStreamDevice*, MMRESULT) { reported.fetch_add(1); });
  ASSERT_EQ(device->open(), MMSYSERR_NOERROR);
  if (!c.capture) {
    const std::vector<uint8_t> input(size_t(device->chunkSize()) * 3, 1);
    if (c.playing) ASSERT_GT(device->write(input.data(), uint32_t(input.size())), 0);
    ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) > 0 || !c.playing; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto lost = std::chrono::steady_clock::now();
  sim.loseStreams(c.capture, MMSYSERR_NODRIVER);
  ASSERT_TRUE(eventually([&] { return reported.load() > 0; }, std::chrono::milliseconds(3000)))
      << "the loss was never reported";
  // Without the notice an idle playback device would wait a second for input that never comes.
  const double tookMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lost).count();
  EXPECT_LT(tookMs, 500);
  EXPECT_EQ(device->failure(), MMSYSERR_NODRIVER);
  EXPECT_EQ(reported.load(), 1);
  EXPECT_EQ(device->close(), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceLossNotice,
                         ::testing::Values(LossCase{"captureRecording", true, false},
                                           LossCase{"playbackWithoutInput", false, false},
                                           LossCase{"playbackWithQueuedSound", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceLossNotice, WithoutTheNoticeAnIdlePlaybackDeviceLearnsAtItsNextWrite) {
  simWaveService sim;
  sim.setLossNotices(false);
  unaWaveOutDevice out(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  out.setDeviceFormat(&f);
  ASSERT_EQ(out.open(), MMSYSERR_NOERROR);
  sim.loseStreams(false, MMSYSERR_NODRIVER);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(out.failure(), MMSYSERR_NOERROR) << "nothing told it yet";
  const std::vector<uint8_t> input(size_t(out.chunkSize()) * 2, 1);
  out.write(input.data(), uint32_t(input.size()));
  EXPECT_TRUE(eventually([&] { return out.failure() == MMSYSERR_NODRIVER; }, std::chrono::milliseconds(3000)));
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
