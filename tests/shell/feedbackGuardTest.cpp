// The feedback guard on its own: which signals make it fire, and that it fires once.
#include "feedbackGuard.h"
#include "rowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t kRate = 22050;
constexpr uint32_t kBlockFrames = 882;  // 40 ms

// One segment of a test signal: a sine of this peak (dBFS; below -150: silence) for this long.
struct Segment {
  double peakDbfs;
  uint32_t ms;
  bool square = false;
};

struct GuardCase {
  const char* name;
  std::vector<Segment> signal;
  int expectedFirings;
};

// Feeds the signal in 40 ms stereo blocks; the number of blocks at which the guard fired.
int firings(tonvell::FeedbackGuard& guard, const std::vector<Segment>& signal) {
  int fired = 0;
  uint64_t frame = 0;
  std::vector<int16_t> block(kBlockFrames * 2);
  for (const Segment& s : signal) {
    const double amplitude = s.peakDbfs < -150 ? 0 : 32767.0 * std::pow(10.0, s.peakDbfs / 20.0);
    for (uint32_t done = 0; done < s.ms * kRate / 1000; done += kBlockFrames) {
      for (uint32_t i = 0; i < kBlockFrames; ++i, ++frame) {
        const double phase = std::sin(2 * M_PI * 1000.0 * double(frame) / kRate);
        const double v = s.square ? (phase >= 0 ? amplitude : -amplitude) : amplitude * phase;
        block[2 * i] = block[2 * i + 1] = int16_t(std::lround(v));
      }
      fired += guard.inspect(block.data(), uint32_t(block.size() * 2)) ? 1 : 0;
    }
  }
  return fired;
}

class FeedbackGuardTable : public ::testing::TestWithParam<GuardCase> {};

TEST_P(FeedbackGuardTable, FiresOnlyOnASecondNearFullScale) {
  tonvell::FeedbackGuard guard(kRate, 2);
  EXPECT_EQ(firings(guard, GetParam().signal), GetParam().expectedFirings);
  EXPECT_EQ(guard.fired(), GetParam().expectedFirings > 0);
}

const GuardCase kCases[] = {
    {"FullScaleSquareForASecondAndMore", {{0, 1200, true}}, 1},
    {"FullScaleSineHowl", {{0, 1200}}, 1},
    {"HalfADecibelBelowFullScale", {{-0.5, 1200}}, 1},
    {"ThreeSecondsOfHowlFireOnce", {{0, 3000}}, 1},
    {"JustUnderTheThreshold", {{-1.5, 5000}}, 0},
    {"NormalSpeechLevel", {{-12, 5000}}, 0},
    {"LoudButNotFullScale", {{-3, 5000}}, 0},
    {"SilenceNeverFires", {{-200, 3000}}, 0},
    {"ShortBurstsWithPausesDoNotAddUp", {{0, 800}, {-200, 80}, {0, 800}, {-30, 80}, {0, 800}}, 0},
    {"ShortBurstThenAWholeSecond", {{0, 600}, {-20, 200}, {0, 1100}}, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, FeedbackGuardTable, ::testing::ValuesIn(kCases), rowName);

TEST(FeedbackGuard, RearmedGuardNeedsAnotherWholeSecond) {
  tonvell::FeedbackGuard guard(kRate, 2);
  ASSERT_EQ(firings(guard, {{0, 1200}}), 1);
  guard.rearm();
  EXPECT_FALSE(guard.fired());
  EXPECT_EQ(firings(guard, {{0, 900}}), 0);
  EXPECT_EQ(firings(guard, {{0, 200}}), 1);
}

TEST(FeedbackGuard, PeakOfTheMostNegativeSampleIsFullScale) {
  const int16_t samples[] = {5, -32768, 100};
  EXPECT_EQ(tonvell::FeedbackGuard::peak(samples, sizeof samples), 32768u);
  EXPECT_EQ(tonvell::FeedbackGuard::peak(samples, 1), 0u);  // half a sample is no sample
}

}  // namespace
