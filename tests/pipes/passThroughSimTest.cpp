#include "passThroughWiring.h"
#include "simWaveService.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PassThrough, EveryCapturedByteReachesPlaybackInOrderWhileCaptureIsToggled) {
  simWaveService sim;  // real-time pace: capture and playback run at the same rate
  std::atomic<uint32_t> counter{0};
  sim.setGenerator([&](uint8_t* data, uint32_t len, uint64_t) {
    // A running count, so that a lost, repeated or reordered byte shows.
    for (uint32_t i = 0; i < len; ++i) data[i] = uint8_t(counter.fetch_add(1, std::memory_order_relaxed) * 7 + 3);
  });
  {
    passThroughWiring wiring(&sim);
    ASSERT_TRUE(wiring.waveOut0.active());
    ASSERT_FALSE(wiring.waveIn0.active());
    EXPECT_EQ(wiring.waveIn0.getChunkSize(), 3528u);

    std::thread toggler([&] {
      for (int i = 0; i < 25; ++i) {
        wiring.waveIn0.setActive(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + 10 * (i % 4)));
        wiring.waveIn0.setActive(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    toggler.join();
    EXPECT_FALSE(wiring.waveIn0.active());
    EXPECT_TRUE(wiring.waveOut0.active());

    const std::vector<uint8_t> captured = wiring.capturedBytes();
    ASSERT_GT(captured.size(), 10u * 3528);
    EXPECT_EQ(wiring.refused.load(), 0u);
    EXPECT_EQ(captured.size() % 3528, 0u);
    // The playback device waits for two chunks before it plays after running dry; one chunk of
    // padding lets the last captured chunk through.
    std::vector<uint8_t> padding(3528, 0);
    ASSERT_EQ(wiring.waveOut0.write(padding.data(), 3528), 3528);
    ASSERT_TRUE(sim.waitUntil([&] { return sim.playedBytes() >= captured.size(); }, 20000));
    std::vector<uint8_t> played = sim.takePlayed();
    ASSERT_GE(played.size(), captured.size());
    played.resize(captured.size());
    EXPECT_TRUE(played == captured) << "playback differs from capture";
  }
}

}  // namespace
