// Devices whose chunk is the sound server's own period (the lowest latency): sized at each open from
// what the service says, the pre-fill and the limits still counted in chunks, and chunks per second
// where the service tells no period.
#include <gtest/gtest.h>

#include <chrono>

#include "deviceTestSupport.h"

using namespace wavetest;
using namespace std::chrono;

namespace {

constexpr uint32_t kQuantumChunk = 128 * 4;  // 128 frames at 48 kHz, 16 bits, stereo: 2.667 ms

class ServerPeriodPlayback : public ::testing::Test {
protected:
  void SetUp() override {
    sim.setServerPeriod(128, 48000);
    const WAVEFORMATEX f = pcmFormat(48000, 16, 2);
    dev.setDeviceFormat(&f);
    dev.setChunkFollowsServerPeriod(true);
    fed.attach(dev.onFeedChunk);
  }
  uint32_t writeChunks(int n) {
    uint32_t accepted = 0;
    for (int i = 0; i < n; ++i) {
      std::vector<uint8_t> block(kQuantumChunk, uint8_t(++written));
      accepted += dev.write(block.data(), kQuantumChunk);
    }
    return accepted;
  }
  bool queued(uint32_t n) {
    return eventually([&] { return dev.numInQueue() == n && sim.queuedBuffers(false) == n; });
  }

  simWaveService sim;
  recorder fed;
  unaWaveOutDevice dev{WAVE_MAPPER, false, false, 5, sim};
  int written = 0;
};

}  // namespace

TEST_F(ServerPeriodPlayback, TheChunkIsThePeriodAndThePreFillIsTwoOfThem) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  ASSERT_EQ(dev.chunkSize(), kQuantumChunk);
  EXPECT_EQ(dev.chunkUs(), 2666u);
  EXPECT_EQ(writeChunks(1), kQuantumChunk);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(dev.numInQueue(), 0u) << "one period is not enough to start";
  writeChunks(1);
  ASSERT_TRUE(queued(2)) << "two periods are the pre-fill";
  for (auto& b : fed.blocks()) EXPECT_EQ(b.size(), kQuantumChunk);
  writeChunks(2);
  ASSERT_TRUE(queued(4));
  EXPECT_EQ(writeChunks(10), 6 * kQuantumChunk) << "the input holds at most five periods";
  EXPECT_EQ(dev.inStreamLimit(), 5 * kQuantumChunk);
}

TEST_F(ServerPeriodPlayback, EachOpenTakesThePeriodOfTheMoment) {
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  ASSERT_EQ(dev.chunkSize(), kQuantumChunk);
  sim.setServerPeriod(256, 48000);
  EXPECT_EQ(dev.chunkSize(), kQuantumChunk) << "an open device keeps its chunk";
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.chunkSize(), 2 * kQuantumChunk);
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
  // A server that tells no period: the chunks per second again (5 ms here).
  sim.setServerPeriod(0, 0);
  dev.setWantedChunksPerSecond(200);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.chunkSize(), 960u);
  EXPECT_EQ(dev.chunkUs(), 5000u);
}

TEST(ServerPeriodChunk, APeriodOfAnotherRateIsScaledToTheDevicesRate) {
  simWaveService sim;
  sim.setServerPeriod(256, 48000);  // the graph at 48 kHz, the device at 22050 Hz: 117.6 frames
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  const WAVEFORMATEX f = pcmFormat(22050, 16, 2);
  ASSERT_TRUE(dev.setDeviceFormat(&f));
  dev.setChunkFollowsServerPeriod(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.chunkSize(), 118u * 4);
  EXPECT_EQ(dev.chunkLeastSize(), 118u * 4);
  ASSERT_TRUE(sim.waitUntil([&] { return sim.capturedBytes() >= 10 * 118 * 4; }, 5000));
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
}
