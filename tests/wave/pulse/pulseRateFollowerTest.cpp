// The rate follower of the sound-server playback stream, against a model of a sink whose clock runs
// apart from the source's: what it does to the level at the server, and the rate it settles at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pulseRateFollower.h"
#include "rowName.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr double kChunkUs = 10000;

// A stream fed a chunk every 10 ms, played by a sink that runs `sinkPpm` ahead of the source, at the
// rate the follower asks for. The level is looked at once a chunk, right after the write, where the
// server's report catches it: anywhere in the chunk's sawtooth, plus a little jitter.
struct sinkModel {
  double sinkPpm;
  double levelUs = 20000;  // two chunks, the pre-fill
  uint32_t rate = kRate;
  uint64_t nowUs = 0;
  uint32_t noise = 12345;

  double jitter() {  // deterministic, uniform in [0, 1)
    noise = noise * 1103515245u + 12345u;
    return double(noise >> 8) / double(1u << 24);
  }
  // One chunk: the sink takes its share at the asked rate, the source gives a chunk.
  double step() {
    nowUs += uint64_t(kChunkUs);
    levelUs += kChunkUs * (1 - (1 + sinkPpm / 1e6) * double(rate) / kRate);
    return levelUs - jitter() * kChunkUs + (jitter() - 0.5) * 1000;
  }
};

// Runs the model for `seconds` and returns the largest distance of the level from where it stood
// after the follower's settling windows; also that level and the mean rate of the second half (the
// rate is whole hertz, and the loop rides around the fraction).
double runFor(sinkModel& m, pulseRateFollower& f, double seconds, double* settledLevel = nullptr,
              double* meanRate = nullptr) {
  double rateSum = 0;
  uint64_t rateCount = 0;
  const double settleS = (pulseRateFollower::kSettleWindows + 1) * double(pulseRateFollower::kWindowUs) / 1e6;
  double reference = NAN, worst = 0;
  const uint64_t steps = uint64_t(seconds * 1e6 / kChunkUs);
  for (uint64_t i = 0; i < steps; ++i) {
    if (const uint32_t r = f.observe(m.nowUs, m.step())) m.rate = r;
    const double t = double(i) * kChunkUs / 1e6;
    if (t >= seconds / 2) rateSum += m.rate, ++rateCount;
    if (t < settleS) continue;
    if (std::isnan(reference)) reference = m.levelUs;
    worst = std::max(worst, std::fabs(m.levelUs - reference));
  }
  if (settledLevel) *settledLevel = reference;
  if (meanRate) *meanRate = rateCount ? rateSum / double(rateCount) : NAN;
  return worst;
}

struct driftCase {
  const char* name;
  double sinkPpm;
};

constexpr driftCase kDrifts[] = {
    {"sameClock", 0}, {"nullSinksAlone", 150}, {"besideATenMsPlayer", 550}, {"sinkBehind", -300}, {"atTheLimit", 900},
};

class PulseRateFollowerDrift : public ::testing::TestWithParam<driftCase> {};

TEST_P(PulseRateFollowerDrift, HoldsTheLevelWithinAQuarterChunkAndSettlesAtTheSinksRate) {
  const driftCase& c = GetParam();
  sinkModel m{c.sinkPpm};
  pulseRateFollower f(kRate);
  double meanRate = 0;
  // Unfollowed, a minute of this drift would move the level by c.sinkPpm * 60 us.
  EXPECT_LT(runFor(m, f, 60, nullptr, &meanRate), kChunkUs / 4);
  // Settled where the sink takes what the source gives: nominal / (1 + drift).
  EXPECT_NEAR(meanRate, kRate / (1 + c.sinkPpm / 1e6), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Table, PulseRateFollowerDrift, ::testing::ValuesIn(kDrifts), rowName);

TEST(PulseRateFollower, NeverAsksMoreThanItsLimitFromTheStreamsOwnRate) {
  sinkModel m{5000};  // no drift: a sink that does not take what it is given at all
  pulseRateFollower f(kRate);
  for (int i = 0; i < 6000; ++i) {
    if (const uint32_t r = f.observe(m.nowUs, m.step())) m.rate = r;
    ASSERT_GE(double(m.rate), kRate * (1 - pulseRateFollower::kMostPpm / 1e6) - 1);
    ASSERT_LE(double(m.rate), kRate * (1 + pulseRateFollower::kMostPpm / 1e6) + 1);
  }
}

TEST(PulseRateFollower, ARelearntLevelIsHeldWithTheDriftLearntBefore) {
  sinkModel m{550};
  pulseRateFollower f(kRate);
  double settled = 0;
  runFor(m, f, 60, nullptr, &settled);
  // A new start (an underflow, a flush) puts the level elsewhere; the clocks stay as they were.
  m.levelUs = 35000;
  f.relearn();
  double level = 0, rate = 0;
  EXPECT_LT(runFor(m, f, 30, &level, &rate), kChunkUs / 4);
  EXPECT_GT(level, 30000) << "the new level is held, not pulled back to the old one";
  EXPECT_NEAR(rate, settled, 0.5);
}

TEST(PulseRateFollower, AStreamOfNoRateNeverAsksForOne) {
  pulseRateFollower f;
  for (uint64_t t = 0; t < 10000000; t += 10000) EXPECT_EQ(f.observe(t, double(t % 7000)), 0u);
}

}  // namespace
