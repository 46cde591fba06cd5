// The splice helpers of the playback catch-up and the playback gain.
#include <gtest/gtest.h>

#include <vector>

#include "rowName.h"
#include "unaPcmGain.h"
#include "unaPcmSplice.h"

namespace {

// One channel of 16 bits makes a frame two bytes, so frame numbers below equal sample indexes.
const unaPcmLayout mono16{16, 1};

// Lays samples out low byte first; going through uint16_t keeps the sign bits of a negative sample
// out of the shift.
std::vector<uint8_t> samples(const std::vector<int16_t>& v) {
  std::vector<uint8_t> b(v.size() * 2);
  for (size_t i = 0; i < v.size(); ++i) {
    b[2 * i] = uint8_t(uint16_t(v[i]));
    b[2 * i + 1] = uint8_t(uint16_t(v[i]) >> 8);
  }
  return b;
}

// The inverse of samples(); b must hold at least 2 * n bytes, as nothing here checks it.
std::vector<int16_t> values(const std::vector<uint8_t>& b, size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(uint16_t(b[2 * i] | b[2 * i + 1] << 8));
  return v;
}

// Each value names the frame it came from (value / 10), so a test can read off where output was
// taken. Values fit 16 bits up to n = 3277.
std::vector<int16_t> ramp(int n) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t(i * 10);
  return v;
}

}  // namespace

// Dropping 30 of 100 frames at frame 20 leaves 70. From frame 24, past the 4-frame fade, output
// comes from 30 frames further on: frame 24 holds 540, input frame 54.
TEST(PcmSplice, CutKeepsBothEndsAndFadesBetween) {
  const auto in = samples(ramp(100));
  std::vector<uint8_t> out(200);
  ASSERT_EQ(spliceCut(in.data(), 100, out.data(), 100, mono16, 20, 30, 4), 70u);
  const auto v = values(out, 70);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(v[size_t(i)], i * 10) << "before the splice";
  for (int i = 24; i < 70; ++i) EXPECT_EQ(v[size_t(i)], (i + 30) * 10) << "after the splice";
  // Strictly between neighbours, from 190 at frame 19 to 540 at frame 24: a hard jump or a flat
  // step would fail.
  for (int i = 20; i < 24; ++i) {
    EXPECT_GT(v[size_t(i)], v[size_t(i - 1)]) << "the fade rises from one side to the other";
    EXPECT_LT(v[size_t(i)], v[size_t(i + 1)]);
  }
}

// Going back 10 frames at frame 50 lengthens 100 frames to 110; frame 54 holds 440, input frame
// 44. The fade, frames 50 to 53, is left unchecked.
TEST(PcmSplice, RepeatPlaysAStretchTwice) {
  const auto in = samples(ramp(100));
  std::vector<uint8_t> out(300);
  ASSERT_EQ(spliceRepeat(in.data(), 100, out.data(), 150, mono16, 50, 10, 4), 110u);
  const auto v = values(out, 110);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(v[size_t(i)], i * 10);
  for (int i = 54; i < 110; ++i) EXPECT_EQ(v[size_t(i)], (i - 10) * 10) << "ten frames heard again";
}

// In order: 80 + 30 passes frame 100, the 70 frames left exceed room for 50, and 5 - 10 is
// negative.
TEST(PcmSplice, ArgumentsThatDoNotFitWriteNothing) {
  const auto in = samples(ramp(100));
  std::vector<uint8_t> out(400);
  EXPECT_EQ(spliceCut(in.data(), 100, out.data(), 200, mono16, 80, 30, 4), 0u) << "past the end";
  EXPECT_EQ(spliceCut(in.data(), 100, out.data(), 50, mono16, 0, 30, 4), 0u) << "no room";
  EXPECT_EQ(spliceRepeat(in.data(), 100, out.data(), 200, mono16, 5, 10, 4), 0u) << "repeat before the start";
  EXPECT_EQ(spliceCut(in.data(), 100, out.data(), 200, unaPcmLayout{12, 1}, 0, 30, 4), 0u) << "unknown width";
}

// The gaps lie 200 frames apart, matching the last argument. Several starts inside them are
// equally silent, and the earliest wins.
TEST(PcmSplice, QuietestPlaceIsFoundInBothWindows) {
  std::vector<int16_t> v(400, 5000);
  for (int i = 100; i < 130; ++i) v[size_t(i)] = 0;  // a gap in the first window's range
  for (int i = 300; i < 330; ++i) v[size_t(i)] = 0;  // and where the joint lands
  const auto in = samples(v);
  EXPECT_EQ(quietestSpliceFrame(in.data(), 400, mono16, 0, 200, 20, 200), 100u);
  EXPECT_EQ(quietestSpliceFrame(in.data(), 400, mono16, 0, 10, 20, 200), 0u) << "no gap in range: the first";
}

struct gainCase {
  const char* name;
  uint32_t bits;
  std::vector<uint8_t> in;
  uint32_t percent;
  std::vector<uint8_t> out;
};

class PcmGain : public ::testing::TestWithParam<gainCase> {};

// Scaling works in place, so it runs on a copy of the row's input.
TEST_P(PcmGain, ScalesEveryWidth) {
  auto block = GetParam().in;
  scalePcm(block.data(), uint32_t(block.size()), GetParam().bits, pcmGainOfPercent(GetParam().percent));
  EXPECT_EQ(block, GetParam().out);
}

// Multi-byte samples are low byte first. Unsigned 8-bit silence is 0x80, so halving works on the
// distance from it: 0xFF is +127, becomes +63, giving 0xBF. In the last row 0x33 is half a sample
// and stays.
INSTANTIATE_TEST_SUITE_P(
    Widths, PcmGain,
    ::testing::Values(gainCase{"unsigned8Half", 8, {0x80, 0xFF, 0x00}, 50, {0x80, 0xBF, 0x40}},
                      gainCase{"signed16Half", 16, {0x00, 0x40, 0x00, 0xC0}, 50, {0x00, 0x20, 0x00, 0xE0}},
                      gainCase{"packed24Half", 24, {0x00, 0x00, 0x40}, 50, {0x00, 0x00, 0x20}},
                      gainCase{"signed32Zero", 32, {1, 2, 3, 4}, 0, {0, 0, 0, 0}},
                      gainCase{"fullIsUntouched", 16, {0x01, 0x80, 0xFF, 0x7F}, 100, {0x01, 0x80, 0xFF, 0x7F}},
                      gainCase{"oddTailLeftAlone", 16, {0x00, 0x40, 0x33}, 50, {0x00, 0x20, 0x33}}),
    rowName);
