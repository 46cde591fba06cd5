// The playback device's delay estimate and its monitor volume.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "deviceTestSupport.h"

using namespace wavetest;

namespace {

// A card with a stream volume of its own: it keeps what it was asked to set.
class volumeCard : public simWaveService {
public:
  // Reporting success tells the device that the card sets the volume itself, so the samples are
  // left alone.
  MMRESULT waveOutSetVolume(HWAVEOUT, uint32_t volume) override {
    lastVolume.store(volume);
    return MMSYSERR_NOERROR;
  }
  // The start value equals none of the volumes the tests expect, so a call that never came cannot
  // pass.
  std::atomic<uint32_t> lastVolume{0xDEADBEEF};
};

// 16-bit stereo samples: a ramp that uses the whole range.
std::vector<uint8_t> ramp(uint32_t bytes) {
  std::vector<uint8_t> b(bytes);
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    // Each sample is 74 above the last: -32768, -32694 and so on, wrapping round at the top of the
    // range.
    const auto v = uint16_t(int16_t(int32_t(i * 37u % 65536u) - 32768));
    b[i] = uint8_t(v);
    b[i + 1] = uint8_t(v >> 8);
  }
  return b;
}

// The low byte comes first. Bytes 0x00 and 0x80 give 0x8000, which the last cast turns into
// -32768.
int16_t sampleAt(const std::vector<uint8_t>& b, size_t byte) { return int16_t(uint16_t(b[byte] | b[byte + 1] << 8)); }

// Plays the input through a new device and returns what the card played. The input must be at
// least two chunks, or playback never starts. A failed open returns nothing and a timeout returns
// too little, so the caller's comparison fails in both cases.
template <class Card>
std::vector<uint8_t> playThrough(Card& card, uint32_t percent, const std::vector<uint8_t>& input) {
  auto device = std::make_unique<unaWaveOutDevice>(WAVE_MAPPER, false, false, 0, card);
  unaWaveOutDevice& out = *device;
  WAVEFORMATEX f = pcmFormat();
  out.setDeviceFormat(&f);
  out.setVolumePercent(percent);
  card.setSpeed(0);
  if (out.open() != MMSYSERR_NOERROR) return {};
  out.write(input.data(), uint32_t(input.size()));
  // Closing cuts off buffers still queued, so the whole input must have played first.
  eventually([&] { return card.playedBytes() >= input.size(); });
  out.close();
  return card.takePlayed();
}

}  // namespace

TEST(PlaybackVolume, FullVolumeLeavesEverySampleUnchanged) {
  // On the heap: objects at reused stack addresses confuse the thread checker's lock-order graph.
  auto card = std::make_unique<simWaveService>();
  simWaveService& sim = *card;
  const auto input = ramp(4 * chunk);
  EXPECT_EQ(playThrough(sim, 100, input), input);
}

TEST(PlaybackVolume, WithoutAServiceVolumeTheSamplesAreScaled) {
  auto card = std::make_unique<simWaveService>();
  simWaveService& sim = *card;
  const auto input = ramp(4 * chunk);
  const auto played = playThrough(sim, 50, input);
  ASSERT_EQ(played.size(), input.size());
  // The ramp's samples are all even, so halving is exact and rounding plays no part.
  for (size_t i = 0; i < input.size(); i += 2)
    ASSERT_EQ(sampleAt(played, i), sampleAt(input, i) / 2) << "at byte " << i;
  // A fresh card starts its count of played bytes at zero, which the wait in playThrough relies
  // on.
  auto another = std::make_unique<simWaveService>();
  const auto silent = playThrough(*another, 0, input);
  ASSERT_EQ(silent.size(), input.size());
  for (uint8_t b : silent) ASSERT_EQ(b, 0);
}

TEST(PlaybackVolume, AServiceVolumeIsUsedAndTheSamplesStayUnchanged) {
  auto card = std::make_unique<volumeCard>();
  const auto input = ramp(4 * chunk);
  EXPECT_EQ(playThrough(*card, 50, input), input);
  // 65535 * 50 / 100 is 32767, or 0x7FFF; the factor copies it into both halves, one per channel,
  // giving 0x7FFF7FFF.
  EXPECT_EQ(card->lastVolume.load(), (0xFFFFu * 50 / 100) * 0x10001u);
}

TEST(PlaybackVolume, ChangeWhileOpenReachesTheService) {
  auto cardOwner = std::make_unique<volumeCard>();
  volumeCard& card = *cardOwner;
  auto device = std::make_unique<unaWaveOutDevice>(WAVE_MAPPER, false, false, 0, card);
  unaWaveOutDevice& out = *device;
  WAVEFORMATEX f = pcmFormat();
  out.setDeviceFormat(&f);
  ASSERT_EQ(out.open(), MMSYSERR_NOERROR);
  EXPECT_TRUE(out.serviceVolume());
  out.setVolumePercent(250);
  EXPECT_EQ(out.volumePercent(), 100u) << "capped";
  EXPECT_EQ(card.lastVolume.load(), 0xFFFFFFFFu);
  out.setVolumePercent(0);
  // Read with no polling: the new volume must be at the card when setVolumePercent returns.
  EXPECT_EQ(card.lastVolume.load(), 0u);
}

TEST(PlaybackDelay, CountsInputQueuedBuffersAndTheServiceUntilPlayed) {
  auto card = std::make_unique<simWaveService>();
  simWaveService& sim = *card;
  sim.setHoldBuffers(true);
  // A limit of 10 takes all six blocks even if none has been queued yet.
  auto device = std::make_unique<unaWaveOutDevice>(WAVE_MAPPER, false, false, 10, sim);
  unaWaveOutDevice& out = *device;
  WAVEFORMATEX f = pcmFormat();
  out.setDeviceFormat(&f);
  EXPECT_EQ(out.delayMs(), 0u) << "closed";
  ASSERT_EQ(out.open(), MMSYSERR_NOERROR);
  std::vector<uint8_t> block(chunk);
  for (int i = 0; i < 6; ++i) out.write(block.data(), chunk);
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == 4; }));
  EXPECT_EQ(out.delayMs(), 240u) << "4 chunks queued + 2 waiting, 40 ms each";
  ASSERT_TRUE(sim.finishBuffer(false, 0));
  // The played buffer's place is refilled from the input, leaving 4 queued and 1 waiting: 5 * 40 =
  // 200 ms.
  ASSERT_TRUE(eventually([&] { return out.getAvailableDataLen(true) == chunk; }));
  EXPECT_EQ(out.delayMs(), 200u) << "one played";
  EXPECT_EQ(out.close(), MMSYSERR_NOERROR);
}
