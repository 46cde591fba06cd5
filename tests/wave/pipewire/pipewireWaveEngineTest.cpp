// The wave device engine over the PipeWire wave backend on the private PipeWire: a capture device
// whose every block is written into a playback device - the program's pass-through - carries a
// signal played into "src" to "dst". Where nothing on the way resamples (the engine at the graph's
// rate, as SampleRate=0 opens it, and the player and recorder at it too) every sample arrives
// unchanged; the engine at 22050 Hz on a 48000 Hz graph is resampled twice and keeps the shape. In the
// lowest latency (the quantum forced as the bench forces it) the devices' chunk is the quantum.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "forcedQuantum.h"
#include "pipewireTestGraph.h"
#include "pipewireWaveService.h"
#include "rowName.h"
#include "testTiming.h"
#include "unaWaveFormat.h"
#include "unaWaveInDevice.h"
#include "unaWaveOutDevice.h"

namespace {

struct rateCase {
  const char* name;
  uint32_t rate;     // 0: the device's own rate (the graph's)
  uint32_t quantum;  // forced for the run, and the chunk follows it (the lowest latency); 0: neither
};

class PipewireWaveEngine : public ::testing::TestWithParam<rateCase> {};

TEST_P(PipewireWaveEngine, CaptureToPlaybackPassThroughCarriesTheSignal) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  const uint32_t quantum = GetParam().quantum;
  forcedQuantum forced(quantum);
  ASSERT_TRUE(forced.seen());
  pipewireWaveService svc;
  const uint32_t rate = GetParam().rate ? GetParam().rate : svc.waveInGetDeviceRate(WAVE_MAPPER);
  ASSERT_GT(rate, 0u);
  WAVEFORMATEX format{};
  fillPcmFormat(format, rate, 16, kChannels);
  unaWaveInDevice capture(WAVE_MAPPER, false, false, 5, svc);
  unaWaveOutDevice playback(WAVE_MAPPER, false, false, 5, svc);
  ASSERT_TRUE(capture.setDeviceFormat(&format));
  ASSERT_TRUE(playback.setDeviceFormat(&format));
  capture.setChunkFollowsServerPeriod(quantum != 0);
  playback.setChunkFollowsServerPeriod(quantum != 0);
  capture.onDataAvailable.set(
      [&](unaMsAcmStreamDevice*, const void* data, uint32_t len) { playback.write(data, len); });

  // A player of silence into "src" for the whole case: the graph runs at the players' quantum from
  // before the devices open (a player that came only with the signal would change it under a flow
  // that runs with no cycle to spare, and the flow would run dry once before it learnt the new one).
  testPipewirePlayer quiet("src", std::vector<char>(size_t(8) * rate * kFrameBytes, 0), rate);
  ASSERT_TRUE(quiet.started());
  testProcess recorder(pwRecordSinkCommand("dst", rate), testProcess::fromStdout);
  ASSERT_TRUE(recorder.started());
  testPipeReader reader(recorder.stdoutFd());
  ASSERT_EQ(playback.open(), MMSYSERR_NOERROR) << playback.getErrorText(MMSYSERR_NODRIVER);
  ASSERT_EQ(capture.open(), MMSYSERR_NOERROR) << capture.getErrorText(MMSYSERR_NODRIVER);
  ASSERT_TRUE(pwOurStreamsLinked(true, true)) << "the session manager did not link the streams";
  if (quantum) {
    // At the graph's rate: the quantum's frames exactly, on both sides.
    EXPECT_EQ(capture.chunkSize(), quantum * kFrameBytes);
    EXPECT_EQ(playback.chunkSize(), quantum * kFrameBytes);
  }
  // The graph pulls a quantum per cycle, less than the chunk: once the flow has shown its lowest
  // point the start's pre-fill is cut to the chunk and what the graph holds of its own, below two
  // chunks (a chunk of a quantum keeps the two-chunk pre-fill). The signal comes after that cut, so
  // that the cut spoils none of it.
  ASSERT_TRUE(eventually([&] { return playback.targetMs() > 0; }, std::chrono::milliseconds(5000)))
      << "the playback device learnt no target";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!quantum) {
    const uint32_t chunkMs = uint32_t(uint64_t(playback.chunkSize()) * 1000 / format.nAvgBytesPerSec);
    EXPECT_LT(playback.targetMs(), 2 * chunkMs) << "the flow runs at the two-chunk pre-fill";
    EXPECT_GE(playback.targetMs(), chunkMs);
  }
  const uint64_t splicesBefore = playback.catchUpCount() + playback.stretchCount() + playback.underrunCount();

  const auto signal = testSignal(2 * rate, 4242);  // two seconds
  EXPECT_EQ(pwPlayIntoSink("src", signal, rate), 0) << "pw-play did not play the signal";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the tail passes through
  EXPECT_EQ(capture.close(), MMSYSERR_NOERROR);
  EXPECT_EQ(playback.close(), MMSYSERR_NOERROR);
  recorder.stop();
  const auto recorded = reader.finish();
  const uint64_t splices = playback.catchUpCount() + playback.stretchCount() + playback.underrunCount() - splicesBefore;
  std::printf(
      "  engine at %u Hz on a %u Hz graph: %zu bytes at dst, target %u ms, %llu splices after the start, %llu "
      "underflows\n",
      rate, testPipewireRate(), recorded.size(), unsigned(playback.targetMs()), (unsigned long long)splices,
      (unsigned long long)playback.serviceUnderflowCount());
  if (rate != testPipewireRate()) {
    const double c = bestCorrelation(recorded, signal);
    std::printf("  resampled on the way: correlation %.3f\n", c);
    EXPECT_GT(c, 0.6) << "the signal did not arrive at dst";
    return;
  }
  const auto [pieces, found] = findSignalPieces(recorded, signal, rate / 4 * kFrameBytes);
  std::printf("  %zu of %zu pieces of the signal arrived unchanged\n", found, pieces);
  // A splice of the catch-up changes the sound on purpose; each may spoil the two pieces it touches.
  EXPECT_GE(found + 2 * splices, pieces) << "the signal changed beyond the catch-up's splices";
  if (splices == 0) {
    EXPECT_GE(findSignal(recorded, signal.data(), signal.size()), 0) << "not intact";
  }
}

const rateCase kRates[] = {{"at22050", 22050, 0},
                           {"atTheDevicesOwnRate", 0, 0},
                           {"lowestAtQuantum128", 0, 128},
                           {"lowestAtQuantum256", 0, 256}};
INSTANTIATE_TEST_SUITE_P(Table, PipewireWaveEngine, ::testing::ValuesIn(kRates), rowName);

}  // namespace
