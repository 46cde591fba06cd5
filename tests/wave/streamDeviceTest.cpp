// The stream device layer: buffer sizing, the open / close protocol, limits, levels and texts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "deviceTestSupport.h"
#include "rowName.h"
#include "unaMemoryStream.h"

using namespace wavetest;
using namespace std::chrono;

namespace {

// The first line of numbers is the format put in; chunksPerSecond and chunkSize, the latter in
// bytes, are what the device must make of it.
struct ChunkCase {
  const char* name;
  uint32_t rate, bits, channels;
  uint32_t chunksPerSecond, chunkSize;
};

class ChunkSizes : public ::testing::TestWithParam<ChunkCase> {};

// A capture device whose device gate a test can hold from another thread.
// A capture device whose open and close wait only a short while for a busy device gate.
class gateDevice : public unaWaveInDevice {
public:
  // Public, so that the test can compare the time it waited with the bound the device was given.
  static constexpr uint32_t gateWait = 50;
  gateDevice(int32_t deviceId, bool mapped, bool direct, uint32_t overNum, unaWaveService& service)
      : unaWaveInDevice(deviceId, mapped, direct, overNum, service) {
    deviceGateWait_ = gateWait;
  }
  unaInProcessGate& deviceGate() { return deviceGate_; }
};

// A stream that is not a memory stream.
class plainStream : public unaAbstractStream {
public:
  plainStream() : unaAbstractStream(100) {}
  // Returns 0 bytes whatever is asked, so a read through the device gets nothing from this stream.
  uint32_t read(void*, uint32_t, bool) override { return 0; }
};

}  // namespace

TEST_P(ChunkSizes, OwnSidePcm) {
  const ChunkCase& c = GetParam();
  simWaveService sim;
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat(c.rate, c.bits, c.channels);
  ASSERT_TRUE(dev.setDeviceFormat(&f));
  EXPECT_EQ(dev.chunksPerSecond(), c.chunksPerSecond);
  EXPECT_EQ(dev.chunkSize(), c.chunkSize);
  // The 5 is the overNum passed to the constructor: the limit is that many chunks, 5 * 3528 =
  // 17640 bytes for 22050 Hz stereo.
  EXPECT_EQ(dev.outStreamLimit(), 5 * c.chunkSize);
}

// The rate is cut into the most chunks per second that give whole samples: 1020 / 25 is 40.8, but
// 1020 / 20 is 51; 1010 needs 10 chunks for 101. At 1002 Hz even 5 chunks give 200.4, which is
// rounded up to 201. Twelve bits are packed: 882 samples * 12 / 8 = 1323 bytes. The 500 Hz row
// expects 40 bytes, which is what 1000 / 25 gives.
INSTANTIATE_TEST_SUITE_P(
    StreamDevice, ChunkSizes,
    ::testing::Values(ChunkCase{"rate22050Stereo", 22050, 16, 2, 25, 3528},
                      ChunkCase{"rate44100Stereo", 44100, 16, 2, 25, 7056},
                      ChunkCase{"rate8000Mono8", 8000, 8, 1, 25, 320},
                      ChunkCase{"rate11025Mono8", 11025, 8, 1, 25, 441}, ChunkCase{"bits12", 22050, 12, 1, 25, 1323},
                      ChunkCase{"rate500", 500, 8, 1, 25, 40}, ChunkCase{"rate1020", 1020, 8, 1, 20, 51},
                      ChunkCase{"rate1010", 1010, 8, 1, 10, 101}, ChunkCase{"rate1002", 1002, 8, 1, 5, 201}),
    rowName);

// wantedFrames and wantedChunksPerSecond are the two ways to ask for a size; the last line holds
// the expected results, with both sizes in bytes and chunkUs in microseconds.
struct FrameChunkCase {
  const char* name;
  uint32_t rate, channels;
  uint32_t wantedFrames, wantedChunksPerSecond;  // frames 0: by chunks per second
  uint32_t chunkSize, chunkLeastSize, chunksPerSecond, chunkUs;
};

class FrameChunkSizes : public ::testing::TestWithParam<FrameChunkCase> {};

// A chunk by frames is exactly those frames, however uneven its duration; the limits stay counted in
// chunks; and a device back on chunks per second is sized as it always was.
TEST_P(FrameChunkSizes, SizeTheChunkAndItsLimits) {
  const FrameChunkCase& c = GetParam();
  simWaveService sim;
  unaWaveOutDevice dev(WAVE_MAPPER, false, false, 5, sim);
  const WAVEFORMATEX f = pcmFormat(c.rate, 16, c.channels);
  ASSERT_TRUE(dev.setDeviceFormat(&f));
  dev.setWantedChunksPerSecond(c.wantedChunksPerSecond);
  // A frame count other than 0 takes precedence over the chunks per second set just before; 0
  // leaves those in force.
  dev.setWantedChunkFrames(c.wantedFrames);
  EXPECT_EQ(dev.chunkSize(), c.chunkSize);
  EXPECT_EQ(dev.chunkLeastSize(), c.chunkLeastSize);
  EXPECT_EQ(dev.chunksPerSecond(), c.chunksPerSecond);
  EXPECT_EQ(dev.chunkUs(), c.chunkUs);
  EXPECT_EQ(dev.inStreamLimit(), 5 * c.chunkSize);
}

// Chunks per second are rounded to the nearest and microseconds cut down: 256 frames at 48000 Hz
// are 187.5 a second, given as 188, and 5333.3 us, given as 5333. The bounds are 1 ms and 1 s: 16
// frames become 48, so 192 bytes, and 20000 frames at 8000 Hz become 8000, so 16000 bytes. In the
// last row 44100 / 200 = 220.5 frames become 221, so 884 bytes, and the least size is smaller,
// which the rows by frames never show.
INSTANTIATE_TEST_SUITE_P(
    StreamDevice, FrameChunkSizes,
    ::testing::Values(FrameChunkCase{"quantum128At48000", 48000, 2, 128, 25, 512, 512, 375, 2666},
                      FrameChunkCase{"quantum256At48000", 48000, 2, 256, 25, 1024, 1024, 188, 5333},
                      FrameChunkCase{"frames240At48000", 48000, 2, 240, 25, 960, 960, 200, 5000},
                      FrameChunkCase{"quantum256OfA48000GraphAt44100", 44100, 2, 236, 25, 944, 944, 187, 5351},
                      FrameChunkCase{"oddRate11025Mono", 11025, 1, 64, 25, 128, 128, 172, 5804},
                      FrameChunkCase{"tooSmallIsRaisedToOneMs", 48000, 2, 16, 25, 192, 192, 1000, 1000},
                      FrameChunkCase{"tooLongIsCutToOneSecond", 8000, 1, 20000, 25, 16000, 16000, 1, 1000000},
                      FrameChunkCase{"chunksPerSecondUnchanged", 22050, 2, 0, 25, 3528, 3528, 25, 40000},
                      FrameChunkCase{"fiveMsAt44100Unchanged", 44100, 2, 0, 200, 884, 876, 200, 5000}),
    rowName);

TEST(StreamDevice, AChunkByFramesWantedWhileOpenIsSizedAtTheNextOpen) {
  simWaveService sim;
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  const WAVEFORMATEX f = pcmFormat(48000, 16, 2);
  ASSERT_TRUE(dev.setDeviceFormat(&f));
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // The wish is only noted while the device is open. The chunk stays at 48000 / 25 = 1920 frames,
  // 7680 bytes, until the next open makes it 128 * 4 = 512.
  dev.setWantedChunkFrames(128);
  EXPECT_EQ(dev.chunkSize(), 7680u) << "an open device keeps its 40 ms chunks";
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.chunkSize(), 512u);
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST(StreamDevice, ChunkSizesOfCodecFormats) {
  simWaveService sim;
  unaWaveOutDevice dev(WAVE_MAPPER, false, false, 5, sim);
  // At 1625 bytes per second, 25 chunks per second are 65 bytes each, exactly one block of this
  // format.
  WAVEFORMATEX gsm{49, 1, 8000, 1625, 65, 0, 0};
  ASSERT_TRUE(dev.setDeviceFormat(&gsm));
  EXPECT_EQ(dev.chunksPerSecond(), 25u);
  EXPECT_EQ(dev.chunkSize(), 65u);
  // A format without a block size is still accepted; the chunk then falls back to 512 bytes, and
  // the limit follows it.
  gsm.nBlockAlign = 0;
  ASSERT_TRUE(dev.setDeviceFormat(&gsm));
  EXPECT_EQ(dev.chunkSize(), 512u);
  EXPECT_EQ(dev.inStreamLimit(), 5 * 512u);
  EXPECT_EQ(dev.srcFormatText(), "GSM: 8,000 Hz; 0 Bit; Mono");
}

TEST(StreamDevice, OtherSideDoesNotChangeTheChunkSize) {
  simWaveService sim;
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX own = pcmFormat(), other = pcmFormat(8000, 8, 1);
  ASSERT_TRUE(dev.setDeviceFormat(&own));
  // For a capture device true selects the source side, the one opposite the card. Its chunk would
  // be 8000 / 25 = 320 bytes, which sets the input limit of 1600 but leaves the device's own chunk
  // alone.
  ASSERT_TRUE(dev.setFormat(true, &other));
  EXPECT_EQ(dev.chunkSize(), 3528u);
  EXPECT_EQ(dev.inStreamLimit(), 5 * 320u) << "the other side's chunk only sizes its limit";
  EXPECT_EQ(dev.dstFormatText(), "PCM: 22,050 Hz; 16 Bit; Stereo");
  EXPECT_EQ(dev.srcFormatText(), "PCM: 8,000 Hz; 8 Bit; Mono");
}

TEST(StreamDevice, OpenAndCloseAreIdempotent) {
  simWaveService sim;
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  dev.setDeviceFormat(&f);
  // The device has never been opened here, so a close with nothing to do has to count as success.
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR) << "closing a closed device";
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_TRUE(dev.isOpen());
  EXPECT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(sim.openStreams(true), 1u) << "a second open changes nothing";
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
  EXPECT_FALSE(dev.isOpen());
  EXPECT_EQ(sim.openStreams(true), 0u);
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST(StreamDevice, BusyDeviceGateTimesOut) {
  simWaveService sim;
  gateDevice dev(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  dev.setDeviceFormat(&f);
  for (bool opening : {true, false}) {
    // The device must be opened before the holder takes the gate, since the open needs the same
    // gate. The first round leaves it closed, because its open timed out.
    if (!opening) {
      ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
    }
    unaEvent held(true, false), answered(true, false);
    std::thread holder([&] {
      dev.deviceGate().enter(INFINITE);
      held.setState(true);
      answered.waitFor(5000);
      dev.deviceGate().leave();
    });
    // Without this wait the call under test could get the gate before the holder does and succeed.
    ASSERT_TRUE(held.waitFor(5000));
    const auto t0 = steady_clock::now();
    const MMRESULT r = opening ? dev.open() : dev.close();
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // The holder must be told before the join, which would otherwise last until its own 5 second
    // wait runs out.
    answered.setState(true);
    holder.join();
    EXPECT_EQ(r, MMSYSERR_HANDLEBUSY) << (opening ? "open" : "close");
    // The 5 ms are slack for timer granularity: with a bound of 50 ms, a wait of 45 ms or more is
    // accepted.
    EXPECT_GE(waited, gateDevice::gateWait - 5);
    EXPECT_EQ(dev.isOpen(), !opening) << "nothing changed";
  }
  // With the gate free again the same close goes through, so a time-out leaves the device usable.
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
}

// CALLBACK_EVENT is expected in each case and the options are added to it. WAVE_ALLOWSYNC comes
// from no option of the device but from the capabilities the service reports for the card.
TEST(StreamDevice, OpenFlagsFollowTheOptions) {
  struct Case {
    const char* name;
    bool mapped, direct, query;
    uint32_t support;
    uint32_t flags;
  } cases[] = {
      {"plain", false, false, false, 0, CALLBACK_EVENT},
      {"mapped", true, false, false, 0, CALLBACK_EVENT | WAVE_MAPPED},
      {"direct", false, true, false, 0, CALLBACK_EVENT | WAVE_FORMAT_DIRECT},
      {"allAndQuery", true, true, true, 0, CALLBACK_EVENT | WAVE_MAPPED | WAVE_FORMAT_DIRECT | WAVE_FORMAT_QUERY},
      {"syncSupport", false, false, false, WAVECAPS_SYNC, CALLBACK_EVENT | WAVE_ALLOWSYNC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simWaveService sim;
    sim.setPlaybackSupport(c.support);
    unaWaveOutDevice dev(0, false, false, 5, sim);
    dev.setMapped(c.mapped);
    dev.setDirect(c.direct);
    WAVEFORMATEX f = pcmFormat();
    dev.setDeviceFormat(&f);
    EXPECT_EQ(dev.open(c.query), MMSYSERR_NOERROR);
    EXPECT_EQ(sim.lastOpenFlags(false), c.flags);
    EXPECT_EQ(dev.isOpen(), !c.query) << "a query opens nothing";
    dev.close();
  }
}

TEST(StreamDevice, OpenFailuresLeaveTheDeviceClosed) {
  struct Case {
    const char* name;
    simWaveCall call;
    MMRESULT code;
  } cases[] = {{"openRefused", simWaveCall::open, MMSYSERR_ALLOCATED},
               {"startRefused", simWaveCall::start, MMSYSERR_NOTENABLED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simWaveService sim;
    // No count is given, so the call fails once; the second open at the end of the loop relies on
    // that.
    sim.failCall(c.call, c.code);
    unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
    WAVEFORMATEX f = pcmFormat();
    dev.setDeviceFormat(&f);
    EXPECT_EQ(dev.open(), c.code);
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(sim.openStreams(true), 0u) << "a failed start closes the service device again";
    EXPECT_EQ(dev.open(), MMSYSERR_NOERROR) << "and the next open works";
  }
  simWaveService sim;
  // The service has no device 7, so the refusal comes from the service itself and not from an
  // armed failure.
  unaWaveInDevice dev(7, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  dev.setDeviceFormat(&f);
  EXPECT_EQ(dev.open(), MMSYSERR_BADDEVICEID);
  unaWaveInDevice noFormat(WAVE_MAPPER, false, false, 5, sim);
  EXPECT_NE(noFormat.open(), MMSYSERR_NOERROR) << "no format, no device";
  EXPECT_FALSE(noFormat.isOpen());
}

TEST(StreamDevice, WriteIsRefusedWhileClosed) {
  simWaveService sim;
  unaWaveOutDevice dev(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  dev.setDeviceFormat(&f);
  std::vector<uint8_t> block(chunk);
  EXPECT_EQ(dev.write(block.data(), chunk), 0u);
  // Bytes refused because the device is closed are not counted as overload; that counter is for
  // writes turned away at the limit.
  EXPECT_EQ(dev.inOverloadBytes(), 0u);
  EXPECT_EQ(dev.getAvailableDataLen(true), 0u);
  EXPECT_EQ(dev.getAvailableDataLen(false), 0u) << "a playback device has no output stream";
}

TEST(StreamDevice, ReadWithSizeZeroTakesTheOldestChunk) {
  simWaveService sim;
  sim.setHoldBuffers(true);
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  dev.setDeviceFormat(&f);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // The five buffers are the constructor's overNum. Waiting for them makes sure that there is
  // something to finish below.
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(true) == 5; }));
  // Index 0 is used twice because the next buffer moves to the front once the first is returned.
  // All others stay held, so exactly two chunks arrive.
  sim.finishBuffer(true, 0);
  sim.finishBuffer(true, 0);
  ASSERT_TRUE(eventually([&] { return dev.getAvailableDataLen(false) == 2 * chunk; }));
  std::vector<uint8_t> buf(3 * chunk);
  // The buffer has room for three chunks and two are waiting, yet a size of 0 takes just one.
  EXPECT_EQ(dev.read(buf.data(), 0), chunk);
  EXPECT_EQ(dev.getAvailableDataLen(false), chunk);

  // Another stream class cannot tell its oldest chunk.
  dev.assignStream(false, new plainStream(), true);
  EXPECT_EQ(dev.read(buf.data(), 0), 0u);
  EXPECT_EQ(dev.assignStream(false, nullptr, false), nullptr);
  // With the output stream removed, a read with a real size finds nothing either and returns 0.
  EXPECT_EQ(dev.read(buf.data(), 100), 0u);
  dev.close();
}

TEST(StreamDevice, VolumeIsKeptPerChannelModulo256) {
  simWaveService sim;
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat(8000, 16, 48);
  dev.setDeviceFormat(&f);
  dev.setCalcVolume(true);
  std::vector<int16_t> block(48 * 10, 0);
  // Starts at channel 44 and steps by the 48 channels of a frame, so only that channel carries
  // sound. Channel 300 reads the same level, as 300 modulo 256 is 44.
  for (size_t i = 44; i < block.size(); i += 48) block[i] = 1234;
  // The device is never opened: the block is handed straight to the measuring code. The length is
  // in bytes, hence the factor 2 for 16-bit samples.
  EXPECT_TRUE(dev.inspectData(block.data(), uint32_t(block.size() * 2)));
  EXPECT_EQ(dev.getVolume(44), 1234u);
  EXPECT_EQ(dev.getVolume(300), 1234u);
  EXPECT_EQ(dev.getVolume(43), 0u);
}

TEST(StreamDevice, ChannelsBeyondTheKeptLevelsAreNotMeasured) {
  simWaveService sim;
  auto dev = std::make_unique<unaWaveInDevice>(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat(8000, 16, 300);
  ASSERT_TRUE(dev->setDeviceFormat(&f));
  dev->setCalcVolume(true);
  // Channels 0..255 are silent, 256..299 loud: only 256 levels are kept, so the loud ones must
  // neither show up (their level would land at channel % 256) nor be written past the levels.
  std::vector<int16_t> block(300 * 10, 0);
  for (size_t i = 0; i < block.size(); ++i)
    if (i % 300 >= 256) block[i] = 20000;
  dev->inspectData(block.data(), uint32_t(block.size() * 2));
  // Asking for channels 256 to 299 reads levels 0 to 43 again, the very places where a wrapped
  // loud channel would show.
  for (uint32_t k = 0; k < 300; ++k) EXPECT_EQ(dev->getVolume(k), 0u) << "channel " << k;
  const unaWaveFormatPtr own = dev->dstFormat();  // a capture device's own format
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->nChannels, 300u) << "the device's other fields are intact";
  dev.reset();
}

TEST(StreamDevice, LevelsAreMeasuredWhileOpenAndClearedByClose) {
  simWaveService sim;
  sim.setSpeed(4);
  // The left channel is a constant 3000 and the right a constant -3000, so the level, which has no
  // sign, must be 3000 for both.
  sim.setGenerator([](uint8_t* p, uint32_t len, uint64_t) {
    auto* s = reinterpret_cast<int16_t*>(p);
    for (uint32_t i = 0; i < len / 2; ++i) s[i] = i % 2 ? -3000 : 3000;
  });
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  dev.setDeviceFormat(&f);
  dev.setCalcVolume(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return dev.getVolume(0) == 3000 && dev.getVolume(1) == 3000; }));
  EXPECT_GT(dev.getPosition(), 0u);
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
  // The close has to clear the levels, or a closed device would go on showing the last sound it
  // measured.
  EXPECT_EQ(dev.getVolume(0), 0u);
  EXPECT_EQ(dev.getVolume(1), 0u);
  EXPECT_EQ(dev.getPosition(), 0u) << "closed";
}

TEST(StreamDevice, MinVolumeLevelForcesMeasurementAndRestoresTheChoice) {
  simWaveService sim;
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  // Both choices are tried because the forced value is true: only with a choice of false does the
  // last check tell a restored choice from one left switched on.
  for (bool chosen : {false, true}) {
    dev.setCalcVolume(chosen);
    dev.setMinVolumeLevel(500);
    EXPECT_TRUE(dev.calcVolume());
    dev.setMinVolumeLevel(600);  // a second non-zero level must not make the forced value the choice
    dev.setMinVolumeLevel(0);
    EXPECT_EQ(dev.calcVolume(), chosen);
  }
}

// The capture device passes on the service's text alone, while the playback device puts the code
// in front and the text in brackets. For a code the service has no text for, both build one of
// their own that starts with the number.
TEST(StreamDevice, ErrorTexts) {
  simWaveService sim;
  unaWaveInDevice in(WAVE_MAPPER, false, false, 5, sim);
  unaWaveOutDevice out(WAVE_MAPPER, false, false, 5, sim);
  EXPECT_EQ(in.getErrorText(WAVERR_BADFORMAT), "unsupported wave format") << "the service's text as it is";
  EXPECT_EQ(out.getErrorText(WAVERR_BADFORMAT), "32 (unsupported wave format)");
  EXPECT_EQ(in.getErrorText(513), "513: BUSY.") << "codes the service does not know";
  EXPECT_EQ(out.getErrorText(99), "99: unknown error code.");
}

namespace {

// A playback device whose worker takes no more input: the card holds every buffer and four are
// queued, so its input stream only grows by what the test writes.
class heldPlayback {
public:
  heldPlayback() {
    sim.setHoldBuffers(true);
    WAVEFORMATEX f = pcmFormat();
    dev.setDeviceFormat(&f);
  }
  // The results of the writes are not looked at; the final condition covers them, as it holds only
  // when all four chunks have left the input stream and are queued at the card. From then on
  // nothing drains the input.
  bool openAndFill() {
    if (dev.open() != MMSYSERR_NOERROR) return false;
    std::vector<uint8_t> block(chunk);
    for (int i = 0; i < 4; ++i) dev.write(block.data(), chunk);
    return eventually([&] { return dev.numInQueue() == 4 && dev.getAvailableDataLen(true) == 0; });
  }
  // A new, empty input stream whose gate waits as long as `lockTimeout` by default.
  unaMemoryStream* freshInput(uint32_t lockTimeout = 100) {
    auto* s = new unaMemoryStream(lockTimeout);
    dev.assignStream(true, s, true);
    return s;
  }

  // Declared before the device, which refers to it: members are destroyed in reverse order, so the
  // device goes first.
  simWaveService sim;
  unaWaveOutDevice dev{WAVE_MAPPER, false, false, 5, sim};
};

}  // namespace

// The check against the limit and the write that follows must be one step for concurrent writers.
// If they were not, both threads could find the stream exactly at the limit and each add a block,
// 8 bytes instead of 4.
TEST(StreamDevice, TwoWritersNeverPassTheLimitTogether) {
  heldPlayback p;
  ASSERT_TRUE(p.openAndFill());
  const uint32_t limit = p.dev.inStreamLimit();
  ASSERT_EQ(limit, 5 * chunk);
  constexpr uint32_t kBlock = 4;
  constexpr int kRounds = 200;
  constexpr int kWritesEach = 8;
  std::vector<uint8_t> fill(limit);
  const uint8_t block[kBlock] = {};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // The round before left the stream one block over its limit, where no write is accepted, so
    // each round needs an empty one.
    p.freshInput();
    // Exactly at the limit: one more block is taken, and after it nothing.
    ASSERT_EQ(p.dev.write(fill.data(), limit), limit);
    // The overload counter runs on over all rounds, so each round compares the difference.
    const uint64_t overloadBefore = p.dev.inOverloadBytes();
    std::atomic<int> ready{0};
    std::atomic<uint32_t> accepted{0};
    auto writer = [&] {
      ready.fetch_add(1);
      // Each writer spins until the other has arrived, so that their first writes, the only ones
      // that can still be accepted, meet as closely as possible.
      while (ready.load() < 2) {
      }
      for (int i = 0; i < kWritesEach; ++i) accepted.fetch_add(p.dev.write(block, kBlock));
    };
    std::thread first(writer), second(writer);
    first.join();
    second.join();
    ASSERT_EQ(accepted.load(), kBlock) << "one block past the limit, from one writer only";
    EXPECT_EQ(p.dev.getAvailableDataLen(true), limit + kBlock);
    // Of the 16 writes one is accepted and 15 are refused, so 60 bytes are added to the overload.
    EXPECT_EQ(p.dev.inOverloadBytes() - overloadBefore, (2 * kWritesEach - 1) * kBlock);
  }
  p.dev.close();
}

TEST(StreamDevice, WriteWaitsForABusyInputStreamAtMostOneChunksTime) {
  heldPlayback p;
  ASSERT_TRUE(p.openAndFill());
  // One chunk at 25 chunks per second lasts 40 ms, and that is the bound the write below has to
  // keep.
  ASSERT_EQ(p.dev.waitTimeout(), 40u);
  // A stream whose own gate would wait for ever: only the device's bound ends the wait.
  unaMemoryStream* input = p.freshInput(INFINITE - 1);
  unaEvent held(true, false);
  std::atomic<bool> released{false};
  std::thread holder([&] {
    // The gate is held on another thread for 3 seconds, far longer than the 40 ms bound, so a
    // write that waits for its release is told clearly from one that gives up.
    input->enter(INFINITE - 1);
    held.setState(true);
    std::this_thread::sleep_for(milliseconds(3000));
    released.store(true);
    input->leave();
  });
  ASSERT_TRUE(held.waitFor(5000));
  std::vector<uint8_t> block(chunk);
  EXPECT_EQ(p.dev.write(block.data(), chunk), 0u) << "the block is dropped";
  // Must be read before the join, after which the flag is set in any case.
  EXPECT_FALSE(released.load()) << "write waited for the holder instead of giving up";
  holder.join();
  EXPECT_EQ(p.dev.inOverloadBytes(), 0u) << "a busy stream is no overload";
  // The dropped block left nothing behind: once the gate is free, the same write is accepted
  // whole.
  EXPECT_EQ(p.dev.write(block.data(), chunk), chunk);
  p.dev.close();
}
