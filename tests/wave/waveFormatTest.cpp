// Format records, their texts, channel levels and result code texts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unaChannelLevel.h"
#include "unaText.h"
#include "unaWaveErrorText.h"
#include "unaWaveFormat.h"

namespace {

// groupSeparator is global state, so the fixture pins it to a comma for the expected texts and
// puts the former value back. Otherwise a test that changes it would alter the texts of later
// tests.
class WaveFormatText : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = groupSeparator;
    groupSeparator = ',';
  }
  void TearDown() override { groupSeparator = saved_; }
  char saved_ = ',';
};

}  // namespace

// The block is channels * bits / 8 in whole bytes, and the average rate is built from that block:
// 12 bit mono gives 12 / 8 = 1 byte and 8000 bytes per second, six channels of 24 bit give 18 and
// 48000 * 18 = 864000.
TEST(WaveFormat, FillPcmFormatComputesBlockAndRate) {
  struct Case {
    const char* name;
    uint32_t rate, bits, channels;
    uint16_t block;
    uint32_t avg;
  } cases[] = {{"rate22050Stereo", 22050, 16, 2, 4, 88200},
               {"rate44100Stereo", 44100, 16, 2, 4, 176400},
               {"bits12Mono", 8000, 12, 1, 1, 8000},
               {"bits24SixChannels", 48000, 24, 6, 18, 864000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WAVEFORMATEX f{};
    // A marker value: it must survive the call, which shows that filling a PCM record leaves this
    // field alone.
    f.cbSize = 77;
    fillPcmFormat(f, c.rate, c.bits, c.channels);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, c.rate);
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.nBlockAlign, c.block) << c.rate << "/" << c.bits << "/" << c.channels;
    EXPECT_EQ(f.nAvgBytesPerSec, c.avg);
    EXPECT_EQ(f.cbSize, 77) << "cbSize is not part of a PCM record";
  }
}

TEST(WaveFormat, CopyFormatSizes) {
  WAVEFORMATEX pcm{};
  fillPcmFormat(pcm, 22050, 16, 2);
  pcm.cbSize = 0xBEEF;  // garbage beyond the 16 bytes of a PCM record must not be copied
  uint32_t size = 0;
  unaWaveFormatPtr copy = copyFormat(&pcm, &size);
  ASSERT_TRUE(copy);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(0, std::memcmp(copy.get(), &pcm, 16));
  // Although 16 bytes are reported, cbSize of the copy can be read and is 0, so the allocation
  // reaches beyond the reported size.
  EXPECT_EQ(copy->cbSize, 0);

  // A codec record: 18 bytes plus its 32 extra bytes.
  std::vector<uint8_t> raw(18 + 32);
  auto* adpcm = reinterpret_cast<WAVEFORMATEX*>(raw.data());
  adpcm->wFormatTag = 2;
  adpcm->cbSize = 32;
  // Distinct non-zero bytes, so extra data that is missing, shifted or cleared fails the
  // comparison.
  for (int i = 0; i < 32; ++i) raw[18 + i] = uint8_t(i + 1);
  copy = copyFormat(adpcm, &size);
  ASSERT_TRUE(copy);
  EXPECT_EQ(size, 50u);
  EXPECT_EQ(0, std::memcmp(copy.get(), raw.data(), 50));

  // A null source gives a null copy, and the size is reset to 0 rather than keeping the 50 of the
  // call before.
  EXPECT_FALSE(copyFormat(nullptr, &size));
  EXPECT_EQ(size, 0u);
}

// Tags without a name come back as # and the decimal number, so the text still identifies the
// format. The last three rows, 0, 4 and 65534, take that path.
TEST(WaveFormat, TagNames) {
  struct Case {
    uint32_t tag;
    const char* name;
  } cases[] = {{1, "PCM"},    {2, "ADPCM"},   {3, "IEEEF"},  {6, "ALaw"},      {7, "MuLaw"},   {8, "DTS"},
               {17, "IMA"},   {34, "DSP.TS"}, {49, "GSM"},   {66, "G.723"},    {80, "MPEG"},   {85, "MP3"},
               {112, "VOXW"}, {113, "VOXW"},  {115, "VOXW"}, {304, "ACELP"},   {305, "ACELP"}, {306, "ACELP"},
               {352, "MSA"},  {0, "#0"},      {4, "#4"},     {65534, "#65534"}};
  for (const Case& c : cases) EXPECT_EQ(formatTagName(c.tag), c.name) << c.tag;
}

// 999 and 1000 sit on either side of the first separator, and 1234567 needs two. Channel counts
// other than 1 and 2 are written as a number, including 0.
TEST_F(WaveFormatText, PcmParamsToText) {
  EXPECT_EQ(pcmParamsToText(1000, 8, 1), "1,000 Hz; 8 Bit; Mono");
  EXPECT_EQ(pcmParamsToText(999, 8, 2), "999 Hz; 8 Bit; Stereo");
  EXPECT_EQ(pcmParamsToText(44100, 16, 0), "44,100 Hz; 16 Bit; 0 channels");
  EXPECT_EQ(pcmParamsToText(1234567, 32, 6), "1,234,567 Hz; 32 Bit; 6 channels");
}

TEST_F(WaveFormatText, FormatToText) {
  WAVEFORMATEX f{};
  // fillPcmFormat() returns a reference to the record it filled, which is why its address can be
  // passed on directly. The same record is reused by the next two calls.
  EXPECT_EQ(formatToText(&fillPcmFormat(f, 22050, 16, 2)), "PCM: 22,050 Hz; 16 Bit; Stereo");
  EXPECT_EQ(formatToText(&fillPcmFormat(f, 8000, 8, 1)), "PCM: 8,000 Hz; 8 Bit; Mono");
  EXPECT_EQ(formatToText(&fillPcmFormat(f, 48000, 24, 6)), "PCM: 48,000 Hz; 24 Bit; 6 channels");
  WAVEFORMATEX gsm{49, 1, 8000, 1625, 65, 0, 2};
  EXPECT_EQ(formatToText(&gsm), "GSM: 8,000 Hz; 0 Bit; Mono");
  EXPECT_EQ(formatToText(nullptr), "");
}

TEST_F(WaveFormatText, FollowsTheLocaleSeparator) {
  // Needs no cleanup here, since TearDown() restores the saved separator.
  groupSeparator = '.';
  EXPECT_EQ(pcmParamsToText(22050, 16, 2), "22.050 Hz; 16 Bit; Stereo");
}

// The level is the root mean square of one channel of interleaved frames. The arguments are data,
// frames, bits, delta mode, channel and channel count. Zero frames, zero channels or a channel
// outside the count give 0 instead of a division by zero or a read past the block.
TEST(ChannelLevel, Cases) {
  std::vector<int16_t> silence(100, 0);
  EXPECT_EQ(channelLevel(silence.data(), 100, 16, false, 0, 1), 0u);

  std::vector<int16_t> stereo;
  for (int i = 0; i < 50; ++i) stereo.insert(stereo.end(), {1000, -2000});
  EXPECT_EQ(channelLevel(stereo.data(), 50, 16, false, 0, 2), 1000u);
  EXPECT_EQ(channelLevel(stereo.data(), 50, 16, false, 1, 2), 2000u);
  EXPECT_EQ(channelLevel(stereo.data(), 50, 16, false, 2, 2), 0u) << "channel out of range";
  EXPECT_EQ(channelLevel(stereo.data(), 0, 16, false, 0, 2), 0u) << "no frames";
  EXPECT_EQ(channelLevel(stereo.data(), 50, 16, false, 0, 0), 0u) << "no channels";

  std::vector<uint8_t> eight(64, 200);
  // 8 bit samples are unsigned around 128 and are scaled to the 16 bit range: (200 - 128) * 256 =
  // 18432.
  EXPECT_EQ(channelLevel(eight.data(), 64, 8, false, 0, 1), 18432u);

  std::vector<int16_t> square;
  for (int i = 0; i < 64; ++i) square.push_back(i % 2 ? 32767 : -32767);
  EXPECT_EQ(channelLevel(square.data(), 64, 16, false, 0, 1), 32767u);
  // Delta mode: every step is 65534 except the first (32767 from the start value 0).
  EXPECT_EQ(channelLevel(square.data(), 64, 16, true, 0, 1), 65149u);  // sqrt((32767^2 + 63 * 65534^2) / 64)
}

// Each sample squares to 2^62, so four of them already exceed an unsigned 64 bit sum, and 4096
// reach 2^74. The result 2^31 does not fit a signed 32 bit integer either. Unlike 8 bit samples,
// 32 bit ones are not scaled to the 16 bit range.
TEST(ChannelLevel, FullScale32BitDoesNotOverflow) {
  std::vector<int32_t> loud(4096, INT32_MIN);
  EXPECT_EQ(channelLevel(loud.data(), 4096, 32, false, 0, 1), 2147483648u);
}

TEST(ChannelLevel, OtherWidthsMeasureNothing) {
  // Non-zero data for 100 frames of 3 bytes, so a result of 0 comes from the width and not from
  // silence.
  std::vector<uint8_t> block(300, 0x7F);
  EXPECT_EQ(channelLevel(block.data(), 100, 24, false, 0, 1), 0u);
}

// The code is printed in front as an unsigned decimal, known or not. Code 0 has no text of its own
// and falls under the unknown ones.
TEST(DeviceErrorText, TableAndUnknownCodes) {
  EXPECT_EQ(deviceErrorText(2), "2: device ID out of range.");
  EXPECT_EQ(deviceErrorText(12), "12: handle being used simultaneously on another thread (eg callback).");
  EXPECT_EQ(deviceErrorText(20), "20: driver does not call DriverCallback.");
  EXPECT_EQ(deviceErrorText(513), "513: BUSY.");
  EXPECT_EQ(deviceErrorText(515), "515: CANCELED.");
  EXPECT_EQ(deviceErrorText(99), "99: unknown error code.");
  EXPECT_EQ(deviceErrorText(0), "0: unknown error code.");
  EXPECT_EQ(deviceErrorText(0xFFFFFFFFu), "4294967295: unknown error code.");
}
