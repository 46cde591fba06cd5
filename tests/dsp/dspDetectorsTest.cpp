// The level and noise level detectors the silence gate uses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "unaDspLibRoot.h"

namespace {

constexpr uint32_t rate = 22050;
constexpr uint32_t frames = 882;  // 40 ms

// Interleaved 16-bit stereo: left a sine of amplitude `left`, right white noise of amplitude `right`.
std::vector<int16_t> block(double left, double right, std::mt19937& rng, uint32_t& phase) {
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<int16_t> b;
  // The caller's phase runs on from block to block, so the sine continues without a jump.
  for (uint32_t i = 0; i < frames; ++i, ++phase) {
    // Left goes in before right, so 882 frames become 1764 samples, or 3528 bytes.
    b.push_back(int16_t(left * 32767 * std::sin(2 * M_PI * 440 * phase / rate)));
    b.push_back(int16_t(right * 32767 * noise(rng)));
  }
  return b;
}

float peak(const unaDspOutput* out) {
  float p = 0;
  // The search starts at zero, so an empty block gives 0.
  for (uint32_t i = 0; i < out->length; ++i) p = std::max(p, out->samples[i]);
  return p;
}

}  // namespace

TEST(DspChain, CreatesOnlyKnownKindsAndFormats) {
  unaDspLibRoot root;
  unaDspChain* chain = root.createChain();
  EXPECT_EQ(root.chainCount(), 1u);
  EXPECT_NE(chain->addProcessor(unadspk_levelDetector), nullptr);
  // A refused kind gives null and must not be counted, as the next check shows.
  EXPECT_EQ(chain->addProcessor(3), nullptr);
  EXPECT_EQ(chain->processorCount(), 1u);
  EXPECT_FALSE(chain->setFormat(rate, 12, 2)) << "12-bit samples are not understood";
  // A refused format leaves the chain without outputs; the accepted one below gives one for each
  // of its two channels.
  EXPECT_EQ(chain->output(0), nullptr);
  EXPECT_FALSE(chain->setFormat(rate, 16, 0));
  EXPECT_TRUE(chain->setFormat(rate, 16, 2));
  EXPECT_NE(chain->output(1), nullptr);
  EXPECT_EQ(chain->output(2), nullptr);
}

TEST(DspChain, LevelDetectorFollowsEachChannelsPeak) {
  unaDspLibRoot root;
  unaDspChain* chain = root.createChain();
  chain->addProcessor(unadspk_levelDetector);
  ASSERT_TRUE(chain->setFormat(rate, 16, 2));
  std::mt19937 rng(1);
  uint32_t phase = 0;
  auto b = block(0.5, 0.0, rng, phase);
  // Fetched before processing on purpose: the pointer must still be valid and current afterwards.
  const unaDspOutput* left = chain->output(0);
  // process() is given a length in bytes, hence two for each 16-bit sample.
  chain->process(b.data(), uint32_t(b.size() * 2));
  EXPECT_EQ(chain->output(0), left) << "output blocks stay where they are";
  EXPECT_EQ(left->length, frames);
  // 440 Hz over 40 ms makes 17.6 periods of about 50 samples, so some sample falls close to the
  // crest.
  EXPECT_NEAR(peak(left), 0.5, 0.01);
  EXPECT_EQ(peak(chain->output(1)), 0.0f);
}

TEST(DspChain, NoiseLevelSettlesOnSteadyNoiseAndIgnoresBursts) {
  unaDspLibRoot root;
  // Both chains get the same blocks, so a channel's peak can be held against its noise level.
  unaDspChain* level = root.createChain();
  unaDspChain* noise = root.createChain();
  level->addProcessor(unadspk_levelDetector);
  unaDspProcessor* detector = noise->addProcessor(unadspk_noiseLevelDetector);
  ASSERT_TRUE(level->setFormat(rate, 16, 2));
  ASSERT_TRUE(noise->setFormat(rate, 16, 2));
  ASSERT_TRUE(detector->setParamFloat(unadspp_samplingRate, float(rate)));
  float value = 0;
  EXPECT_FALSE(detector->getFloatValue(0, value)) << "nothing to report before the first block";

  // The fixed seed makes each run hear the same noise.
  std::mt19937 rng(7);
  uint32_t phase = 0;
  // Ten seconds of a quiet hiss on the right channel; the left stays digitally silent.
  for (int i = 0; i < 250; ++i) {
    auto b = block(0.0, 0.01, rng, phase);
    level->process(b.data(), uint32_t(b.size() * 2));
    noise->process(b.data(), uint32_t(b.size() * 2));
  }
  float leftNoise = 0, rightNoise = 0;
  ASSERT_TRUE(detector->getFloatValue(0, leftNoise));
  ASSERT_TRUE(detector->getFloatValue(1, rightNoise));
  EXPECT_FLOAT_EQ(leftNoise, 1e-4f) << "silence reports the least level";
  // The comparison is strict, so the least level must lie above the peak of pure silence.
  EXPECT_LT(peak(level->output(0)), leftNoise) << "silence counts as quiet";
  EXPECT_LT(peak(level->output(1)), rightNoise) << "the hiss itself counts as quiet";
  // The bound is five times the hiss's amplitude of 0.01, leaving the detector some margin.
  EXPECT_LT(rightNoise, 0.05f);

  // A loud tone on the left: far above its noise level, which barely moves within one block.
  auto loud = block(0.5, 0.01, rng, phase);
  level->process(loud.data(), uint32_t(loud.size() * 2));
  noise->process(loud.data(), uint32_t(loud.size() * 2));
  ASSERT_TRUE(detector->getFloatValue(0, leftNoise));
  // With a peak near 0.5, this holds while the left noise level stays below about 0.125.
  EXPECT_GT(peak(level->output(0)), 4 * leftNoise);
  // Equal lengths let the two outputs be compared position by position.
  EXPECT_EQ(level->output(0)->length, noise->output(0)->length);
}

TEST(DspChain, RejectsBadParameters) {
  unaDspLibRoot root;
  unaDspProcessor* p = root.createChain()->addProcessor(unadspk_noiseLevelDetector);
  // A zero rate, a ratio below one and an unknown parameter number are each refused; the last line
  // shows that the same detector still accepts a proper value.
  EXPECT_FALSE(p->setParamFloat(unadspp_samplingRate, 0.0f));
  EXPECT_FALSE(p->setParamFloat(unadspp_marginRatio, 0.5f));
  EXPECT_FALSE(p->setParamFloat(999, 1.0f));
  EXPECT_TRUE(p->setParamFloat(unadspp_riseMs, 500.0f));
}
