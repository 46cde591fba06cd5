/*
 * Drives the capture and playback wave components against a simulated sound service and checks
 * both what they return and which calls reach the service. A component keeps its own format and
 * settings and hands them to a device when one is created or opened, so tests set values before
 * and after that moment. Expected sizes follow from 25 chunks a second: 22050 Hz with 4 bytes a
 * frame gives 88200 / 25 = 3528 bytes. Playback events come from a worker thread, so those tests
 * count in atomics and wait with a limit. Each test gets a fresh service, but the codec root is
 * shared by the whole process.
 */
#include "rowName.h"
#include "simWaveService.h"
#include "unaVCIDE.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class WaveComponents : public ::testing::Test {
protected:
  void SetUp() override { sim.setSpeed(0); }  // unpaced: buffers finish as soon as they are queued
  uint64_t opens() const { return sim.callCount(simWaveCall::open); }
  uint64_t closes() const { return sim.callCount(simWaveCall::close); }
  // Outlives the components, which hold its address: they are locals of the test body, and the
  // fixture is destroyed after the body ends.
  simWaveService sim;
};

// Builds a format record with little-endian 32-bit fields at offsets 0, 4, 8 and 12; the rest
// stays zero. A rate of 8000 (0x1F40) puts 0x40 at offset 4 and 0x1F at offset 5. Bytes that would
// fall past a short record are dropped, so any size can be asked for.
std::vector<uint8_t> formatRecord(uint32_t size, uint32_t tag, uint32_t rate, uint32_t bits, uint32_t channels) {
  std::vector<uint8_t> r(size, 0);
  auto put = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4 && at + i < size; ++i) r[at + i] = uint8_t(v >> (8 * i));
  };
  put(0, tag);
  put(4, rate);
  put(8, bits);
  put(12, channels);
  return r;
}

TEST_F(WaveComponents, WriteToClosedPlaybackReturnsZero) {
  TunavclWaveOutDevice out(nullptr, &sim);
  uint8_t block[16] = {};
  EXPECT_EQ(out.write(block, sizeof block), 0);  // no device yet
  out.open();
  out.close();
  // Closing keeps the device object, so the next write meets a closed device and not a missing
  // one, which the first write covered.
  ASSERT_NE(out.device(), nullptr);
  EXPECT_EQ(out.write(block, sizeof block), 0);  // device closed
  EXPECT_EQ(out.inBytes(), 0u);
  EXPECT_EQ(sim.playedBytes(), 0u);
}

TEST_F(WaveComponents, ActiveTwiceOpensOnce) {
  TunavclWaveOutDevice out(nullptr, &sim);
  EXPECT_TRUE(out.open());
  out.setActive(true);
  EXPECT_EQ(opens(), 1u);
  out.setActive(false);
  out.setActive(false);
  EXPECT_EQ(closes(), 1u);
}

// One format setting by index: 0 is the sample rate, 1 the bits per sample, 2 the channel count.
// Any other index is ignored on writing and reads back as 0. The last field counts the extra
// opens, and equally the closes, that the change must cause.
struct pcmChange {
  const char* name;
  uint32_t index;
  uint32_t value;
  uint32_t stored;
  int reopens;
};

// Takes the parameter through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class WavePcmParam : public WaveComponents, public ::testing::WithParamInterface<pcmChange> {};

TEST_P(WavePcmParam, ReopensAnActiveComponentOnlyOnChange) {
  const pcmChange& c = GetParam();
  TunavclWaveOutDevice out(nullptr, &sim);
  ASSERT_TRUE(out.open());
  out.setPcmParam(c.index, c.value);
  EXPECT_EQ(out.getPcmParam(c.index), c.stored);
  EXPECT_EQ(opens(), 1u + c.reopens);
  EXPECT_EQ(closes(), uint64_t(c.reopens));
  EXPECT_TRUE(out.active());
  WAVEFORMATEX f = out.pcmFormat();
  // The derived fields must follow the change: mono at 16 bits gives 1 * 16 / 8 = 2 bytes a frame.
  EXPECT_EQ(f.nBlockAlign, f.nChannels * f.wBitsPerSample / 8);
}

// The component starts at 44100 Hz, 16 bits, stereo, so the "same" rows repeat a default and must
// not reopen. 65552 is 65536 + 16: it is kept as 16, yet still counts as a change and reopens the
// device.
INSTANTIATE_TEST_SUITE_P(Cases, WavePcmParam,
                         ::testing::Values(pcmChange{"sameRate", 0, 44100, 44100, 0},
                                           pcmChange{"otherRate", 0, 22050, 22050, 1},
                                           pcmChange{"bitsTruncated", 1, 65552, 16, 1},
                                           pcmChange{"sameChannels", 2, 2, 2, 0}, pcmChange{"mono", 2, 1, 1, 1},
                                           pcmChange{"otherIndex", 3, 7, 0, 0}),
                         rowName);

TEST_F(WaveComponents, PcmChangeOnInactiveComponentOpensNothing) {
  TunavclWaveOutDevice out(nullptr, &sim);
  out.setPcm_samplesPerSec(22050);
  EXPECT_EQ(opens(), 0u);
  EXPECT_FALSE(out.active());
  out.open();
  EXPECT_EQ(out.getChunkSize(), 3528u);
}

// Each case starts from driver mode 3 and library "old" and applies a record asking for 8000 Hz, 8
// bits, mono, so a field that was not taken over still shows its earlier value.
TEST_F(WaveComponents, FormatRecordsByLength) {
  // Records between the plain (20 bytes) and the extended form (154 bytes) are read as the plain
  // form: their driver fields, as far as they reach, are not looked at, nor anything past their end.
  struct recordCase {
    const char* name;
    uint32_t size;
    bool applied;
    bool driverFields;
  } cases[] = {{"tooShort", 19, false, false},        {"plain", 20, true, false},
               {"oneByteOverPlain", 21, true, false}, {"driverModeOnly", 24, true, false},
               {"partOfTheName", 100, true, false},   {"oneByteShortOfExtended", 153, true, false},
               {"extended", 154, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TunavclWaveOutDevice out(nullptr, &sim);
    out.setDriverMode(3);
    out.setDriverLibrary(u"old");
    int before = 0, after = 0;
    // Raised once for every length, even for the 19-byte record that is then not applied; the
    // after event follows in that case too.
    out.onFormatChangeBefore = [&](unavclInOutPipe*, unavclInOutPipe*, const void*, uint32_t len, bool&) {
      EXPECT_EQ(len, c.size);
      ++before;
    };
    out.onFormatChangeAfter = [&](unavclInOutPipe*, unavclInOutPipe*, const void*, uint32_t) { ++after; };
    out.open();
    auto record = formatRecord(c.size, WAVE_FORMAT_PCM, 8000, 8, 1);
    // The driver fields, as far as the record reaches.
    if (c.size > 20) record[20] = 1;  // driver mode 1
    const char16_t name[] = u"tonvell-g711.acm";
    // Writes the name as UTF-16 units, low byte first, from offset 24. The bound tests the high
    // byte's offset, so a unit is written whole or not at all: a 24-byte record gets none, a
    // 100-byte record gets all 16. The zero fill serves as terminator.
    for (size_t i = 0; i < 16 && 25 + 2 * i < c.size; ++i) {
      record[24 + 2 * i] = uint8_t(name[i]);
      record[25 + 2 * i] = uint8_t(name[i] >> 8);
    }
    EXPECT_EQ(out.applyFormat(record.data(), c.size, nullptr, true), c.applied);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(out.pcm_samplesPerSec(), c.applied ? 8000u : 44100u);
    EXPECT_EQ(out.pcm_numChannels(), c.applied ? 1u : 2u);
    EXPECT_EQ(out.driverMode(), c.driverFields ? 1 : 3);
    EXPECT_EQ(out.driverLibrary(), c.driverFields ? u"tonvell-g711.acm" : u"old");
    EXPECT_TRUE(out.active());  // reopened
    // One chunk is 1/25 second: 8000 * 1 / 25 = 320 bytes once applied, 44100 * 4 / 25 = 7056 with
    // the old format.
    EXPECT_EQ(out.getChunkSize(), c.applied ? 320u : 7056u);
  }
}

TEST_F(WaveComponents, ExtendedRecordNameWithoutTerminatorStaysInsideTheRecord) {
  TunavclWaveOutDevice out(nullptr, &sim);
  auto record = formatRecord(154, WAVE_FORMAT_PCM, 8000, 16, 1);
  for (size_t i = 24; i < 154; ++i) record[i] = 'a';
  out.applyFormat(record.data(), 154, nullptr, false);
  // The name field runs from offset 24 to the end at 154, which is 130 bytes or 65 UTF-16 units.
  // With no zero among them, reading has to stop at the field's end.
  EXPECT_EQ(out.driverLibrary().size(), 65u);
}

TEST_F(WaveComponents, RefusedFormatChangesNothingAndRaisesNoAfterEvent) {
  TunavclWaveOutDevice out(nullptr, &sim);
  int after = 0;
  // Clearing the flag vetoes the change. Unlike a record that is too short, a veto also suppresses
  // the after event.
  out.onFormatChangeBefore = [](unavclInOutPipe*, unavclInOutPipe*, const void*, uint32_t, bool& ok) { ok = false; };
  out.onFormatChangeAfter = [&](unavclInOutPipe*, unavclInOutPipe*, const void*, uint32_t) { ++after; };
  auto record = formatRecord(20, WAVE_FORMAT_PCM, 8000, 8, 1);
  EXPECT_FALSE(out.applyFormat(record.data(), 20, nullptr, true));
  EXPECT_EQ(after, 0);
  EXPECT_EQ(out.pcm_samplesPerSec(), 44100u);
}

TEST_F(WaveComponents, CaptureSendsItsFormatToALinkedPlayback) {
  TunavclWaveInDevice in(nullptr, &sim);
  TunavclWaveOutDevice out(nullptr, &sim);
  in.setPcm_samplesPerSec(22050);
  in.setPcm_numChannels(1);
  // Linking is what passes the format on, so the rate and channel count are set first.
  in.setConsumer(&out);
  EXPECT_EQ(out.pcm_samplesPerSec(), 22050u);
  EXPECT_EQ(out.pcm_numChannels(), 1u);
  std::vector<uint8_t> record;
  ASSERT_EQ(in.getFormatExchangeData(record), 20u);
  EXPECT_EQ(record, formatRecord(20, WAVE_FORMAT_PCM, 22050, 16, 1));
}

TEST_F(WaveComponents, DataProcessingOffBypassesTheDevice) {
  TunavclWaveOutDevice out(nullptr, &sim);
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  out.setEnableDataProcessing(false);
  EXPECT_EQ(out.write(block, 8), 0);  // without a device object
  ASSERT_TRUE(out.open());
  TunavclWaveOutDevice next(nullptr, &sim);
  next.setEnableDataProcessing(false);
  // Opening is left to the explicit call below, so linking does not activate the consumer by
  // itself.
  out.setAutoActivate(false);
  out.setConsumer(&next);
  ASSERT_TRUE(next.open());
  std::vector<uint8_t> seen;
  // Copies the bytes during the call, so the comparison does not depend on how long the passed
  // pointer stays valid.
  out.onDataAvailable = [&](unavclInOutPipe*, void* data, uint32_t len) {
    seen.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
  };
  EXPECT_EQ(out.write(block, 8), 8);
  EXPECT_EQ(seen, std::vector<uint8_t>(block, block + 8));
  EXPECT_EQ(out.outBytes(), 8u);
  EXPECT_EQ(next.inBytes(), 8u);           // the consumer got it
  EXPECT_EQ(out.getDataAvailable(0), 0u);  // the device did not
  EXPECT_EQ(out.waveOutDevice()->inOverloadBytes(), 0u);
}

TEST_F(WaveComponents, FreshCaptureReportsZeroLevelAndHangTime) {
  TunavclWaveInDevice in(nullptr, &sim);
  EXPECT_EQ(in.minActiveTime(), 0u);
  EXPECT_EQ(in.minVolumeLevel(), 0u);
  in.createDevice();
  ASSERT_NE(in.device(), nullptr);
  EXPECT_EQ(in.minActiveTime(), 0u);
  EXPECT_EQ(in.minVolumeLevel(), 0u);
  in.setMinActiveTime(250);
  in.setMinVolumeLevel(500);
  EXPECT_EQ(in.device()->minActiveTime(), 250u);
  EXPECT_EQ(in.device()->minVolumeLevel(), 500u);
  EXPECT_TRUE(in.device()->calcVolume());  // a level forces measurement on
}

struct modeStep {
  unaWaveInSDMehtods mode;
  bool calcVolume;
};

// Volume mode needs the level and switches measurement on. Detector mode switches it off again
// after volume mode, but leaves a measurement that was turned on explicitly; mode none changes
// nothing. The steps of a case run on one component, so each starts from the state the previous
// one left.
TEST_F(WaveComponents, SilenceModeDrivesLevelMeasurement) {
  const struct {
    const char* name;
    bool calcVolumeBefore;
    std::vector<modeStep> steps;
  } cases[] = {
      {"volumeModeTurnsItOn", false, {{unasdm_VC, true}}},
      {"thenDetectorModeTurnsItOff", false, {{unasdm_VC, true}, {unasdm_DSP, false}}},
      {"thenNoneKeepsIt", false, {{unasdm_VC, true}, {unasdm_none, true}}},
      {"detectorModeAloneLeavesItOff", false, {{unasdm_DSP, false}}},
      {"detectorModeKeepsAnExplicitOn", true, {{unasdm_DSP, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TunavclWaveInDevice in(nullptr, &sim);
    in.createDevice();
    in.setCalcVolume(c.calcVolumeBefore);
    for (const auto& step : c.steps) {
      in.setSilenceDetectionMode(step.mode);
      EXPECT_EQ(in.calcVolume(), step.calcVolume);
      EXPECT_EQ(in.device()->calcVolume(), step.calcVolume);  // the device follows at once
      EXPECT_EQ(in.device()->silenceDetectionMode(), step.mode);
    }
  }
}

TEST_F(WaveComponents, ThresholdHandlerReachesDevicesCreatedLaterAndAtOnce) {
  TunavclWaveInDevice in(nullptr, &sim);
  int first = 0, second = 0;
  in.setOnThreshold([&](unaMsAcmStreamDevice*, bool&) { ++first; });
  in.createDevice();
  bool pass = true;
  // Calls the device's handler directly, so no audio has to flow; the result tells whether a
  // handler was there to call.
  ASSERT_TRUE(in.device()->onThreshold().call(in.device(), pass));
  EXPECT_EQ(first, 1);
  in.setOnThreshold([&](unaMsAcmStreamDevice*, bool&) { ++second; });
  in.device()->onThreshold().call(in.device(), pass);
  EXPECT_EQ(second, 1);
  in.setOnThreshold(nullptr);
  EXPECT_FALSE(in.device()->onThreshold().assigned());
}

TEST_F(WaveComponents, NewDeviceIdOnActiveComponentLeavesItInactive) {
  TunavclWaveOutDevice out(nullptr, &sim);
  ASSERT_TRUE(out.open());
  unaWaveDevice* before = out.device();
  // -1 is the id a new component starts with, so the device object must survive. A different id
  // closes the component and leaves a device with the new id, waiting for an explicit open.
  out.setDeviceId(-1);  // same: nothing
  EXPECT_EQ(out.device(), before);
  EXPECT_TRUE(out.active());
  out.setDeviceId(0);
  EXPECT_FALSE(out.active());
  ASSERT_NE(out.device(), nullptr);
  EXPECT_EQ(out.device()->deviceId(), 0);
  EXPECT_EQ(out.lastOpenResult(), MMSYSERR_NOERROR);
}

TEST_F(WaveComponents, FailedOpenIsReportedThroughActiveAndResult) {
  // Only the mapper is listed, so id 3 names no device and the open must fail with a bad-id code.
  sim.setPlaybackDevices({WAVE_MAPPER});
  TunavclWaveOutDevice out(nullptr, &sim);
  out.setDeviceId(3);
  EXPECT_FALSE(out.open());
  EXPECT_EQ(out.lastOpenResult(), MMSYSERR_BADDEVICEID);
}

TEST_F(WaveComponents, PlaybackWithoutFeedHandlersPlays) {
  TunavclWaveOutDevice out(nullptr, &sim);
  out.setPcm_samplesPerSec(22050);
  ASSERT_TRUE(out.open());
  std::vector<uint8_t> block(3528, 0x11);
  EXPECT_EQ(out.write(block.data(), 3528), 3528);
  EXPECT_EQ(out.write(block.data(), 3528), 3528);
  EXPECT_TRUE(sim.waitUntil([&] { return sim.playedBytes() >= 2 * 3528u; }, 5000));
}

TEST_F(WaveComponents, FeedEventsCarryTheComponent) {
  TunavclWaveOutDevice out(nullptr, &sim);
  out.setPcm_samplesPerSec(22050);
  // Atomic because the handlers run outside the test's thread while the wait below reads the
  // counters.
  std::atomic<int> chunks{0}, done{0};
  std::atomic<bool> senderOk{true};
  out.onFeedChunk = [&](unavclInOutPipe* s, void*, uint32_t len) {
    senderOk = senderOk && s == &out && len == 3528;
    ++chunks;
  };
  out.onFeedDone = [&](unavclInOutPipe* s, void*, uint32_t) {
    senderOk = senderOk && s == &out;
    ++done;
  };
  ASSERT_TRUE(out.open());
  std::vector<uint8_t> block(3528, 0x22);
  out.write(block.data(), 3528);
  out.write(block.data(), 3528);
  // The card reports a buffer played before the worker has raised its feed-done event.
  EXPECT_TRUE(sim.waitUntil([&] { return sim.playedBytes() >= 2 * 3528u && done >= 2; }, 5000));
  // Closed while the counters still exist: they are declared after the component and so destroyed
  // before it, and the handlers refer to them.
  out.close();
  EXPECT_EQ(chunks, 2);
  EXPECT_GE(done, 2);
  EXPECT_TRUE(senderOk);
}

// Holds only while nothing else in the process has looked up codec drivers, because the root and
// its driver list are shared.
TEST_F(WaveComponents, SharedCodecRootIsCreatedOnceAndLeftEmpty) {
  TunavclWaveInDevice in(nullptr, &sim);
  TunavclWaveOutDevice out(nullptr, &sim);
  ASSERT_NE(in.acmRoot(), nullptr);
  EXPECT_EQ(in.acmRoot(), out.acmRoot());
  EXPECT_EQ(in.acmRoot(), sharedAcmRoot());
  EXPECT_EQ(in.acmRoot()->getDriverCount(), 0u);
  EXPECT_NE(in.acmRoot()->getVersion(), 0u);
  in.open();
  EXPECT_EQ(in.acmRoot()->getDriverCount(), 0u);  // no driver lookup on the main road
}

TEST_F(WaveComponents, LoadedCreatesTheDeviceAndOpensAStoredActive) {
  unaComponent form;
  form.beginLoading();
  auto* out = unaComponent::createOwned<TunavclWaveOutDevice>(form, &sim);
  auto* in = unaComponent::createOwned<TunavclWaveInDevice>(form, &sim);
  out->setPcm_samplesPerSec(22050);
  // While the form is loading, this only stores the wish to be active; the open happens in
  // endLoading(), when the whole format is known. The capture component, with no stored active,
  // gets a device but stays closed.
  out->setActive(true);
  EXPECT_EQ(opens(), 0u);
  form.endLoading();
  EXPECT_TRUE(out->active());
  EXPECT_NE(in->device(), nullptr);
  EXPECT_FALSE(in->active());
  EXPECT_EQ(out->getChunkSize(), 3528u);
}

TEST_F(WaveComponents, CaptureWithAConsumerKeepsNoCopy) {
  // Replaces the fixture's unpaced setting, since this test needs capture buffers to keep arriving
  // over time.
  sim.setSpeed(10);
  TunavclWaveInDevice in(nullptr, &sim);
  TunavclWaveOutDevice out(nullptr, &sim);
  in.setConsumer(&out);
  in.createDevice();
  std::atomic<int> buffers{0};
  in.onDataAvailable = [&](unavclInOutPipe*, void*, uint32_t) { ++buffers; };
  ASSERT_TRUE(in.open());
  EXPECT_TRUE(out.active());  // autoActivate
  // Waits for real buffers first; otherwise the zero checked next could simply mean that nothing
  // had been captured yet.
  EXPECT_TRUE(sim.waitUntil([&] { return buffers.load() >= 3; }, 5000));
  EXPECT_EQ(in.getDataAvailable(1), 0u);
  in.setConsumer(nullptr);  // unlinking gives the capture device its own stream back
  EXPECT_TRUE(sim.waitUntil([&] { return in.getDataAvailable(1) > 0; }, 5000));
}

}  // namespace
