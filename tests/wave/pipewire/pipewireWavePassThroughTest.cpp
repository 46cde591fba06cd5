// The PipeWire wave backend on its own, without the engine: every recorded buffer is written to
// playback as it comes (the program's pass-through in its barest form). A signal played into "src"
// must arrive at "dst"; where the graph runs at the signal's own rate (TONVELL_TEST_PIPEWIRE_RATE=22050)
// nothing resamples it and every sample must arrive unchanged. Once the sound runs, neither the loop
// thread ("tonvell-pw"), the real-time data thread nor the thread that moves the buffers allocates.
// The capture's wakes carry the playback's looks while it runs; once it stops the playback finishes
// its buffers by its own wakes.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "allocationCounter.h"
#include "bufferMover.h"
#include "defaultStreamPair.h"
#include "pipewireTestGraph.h"
#include "pipewireWaveService.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testTiming.h"
#include "unaEvent.h"

using namespace std::chrono_literals;

namespace {
// The audio path: the mover, the loop thread and libpipewire's data thread (tonvell-pw-data, named by the connection).
bool onAudioPath() {
  if (onBufferMoverThread()) return true;
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return false;
  return std::strcmp(name, "tonvell-pw") == 0 || std::strcmp(name, "tonvell-pw-data") == 0;
}

TEST(PipewireWavePassThrough, RecordedBuffersWrittenToPlaybackArriveWithoutAllocating) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  // Declared first: the service hands back what is still queued when it goes.
  testBuffers inBuffers(4, kChunkBytes), outBuffers(10, kChunkBytes);
  pipewireWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  defaultStreamPair pair;
  ASSERT_TRUE(pair.open(svc, format));
  auto& [inEvent, outEvent, in, out] = pair;
  ASSERT_EQ(prepareForMoving(svc, in, out, inBuffers, outBuffers), MMSYSERR_NOERROR);

  testProcess recorder(pwRecordSinkCommand("dst"), testProcess::fromStdout);
  ASSERT_TRUE(recorder.started());
  testPipeReader reader(recorder.stdoutFd());

  // Each recorded buffer, in order, goes into a free playback buffer and back to capture.
  bufferMover mover(svc, in, out, inBuffers, outBuffers, inEvent);
  // Silence ahead of the first recorded chunk, as the engine pre-fills playback.
  for (size_t i = outBuffers.size() - 4; i < outBuffers.size(); ++i)
    ASSERT_EQ(svc.waveOutWrite(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_TRUE(pwOurStreamsLinked(true, true)) << "the session manager did not link the streams";
  ASSERT_EQ(svc.waveInStart(in), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return mover.moved() > 10; }, 8s));

  // The player's node coming and going is news that the loop thread copies into its graph (that
  // allocates, and is not the sound's way): the count runs while it plays, after it has come.
  const auto signal = testSignal(3 * kRate, 777);
  testPipewirePlayer player("src", signal);
  ASSERT_TRUE(player.started());
  std::this_thread::sleep_for(1s);
  countAllocationsOnThreads(onAudioPath);
  const uint64_t allocationsBefore = allocationsOnCountedThreads();
  std::this_thread::sleep_for(2s);
  const uint64_t audioPathAllocations = allocationsOnCountedThreads() - allocationsBefore;
  countAllocationsOnThreads(nullptr);
  EXPECT_EQ(player.wait(), 0) << "pw-play did not play the signal";
  std::this_thread::sleep_for(800ms);  // the tail passes through

  mover.stop();
  EXPECT_EQ(mover.error(), MMSYSERR_NOERROR);
  EXPECT_EQ(mover.lost(), 0u) << "playback did not hand its buffers back in time";
  EXPECT_EQ(audioPathAllocations, 0u) << "the audio path allocated while the sound ran";
  pipewireWaveStreamStats playStats, recordStats;
  ASSERT_TRUE(svc.streamStats(out, playStats));
  ASSERT_TRUE(svc.streamStats(in, recordStats));
  std::printf(
      "  playback: %llu buffers, %llu underflows, %llu wakes in %llu cycles; capture: %llu losses, %llu wakes "
      "in %llu cycles\n",
      (unsigned long long)playStats.buffersDone, (unsigned long long)playStats.underflows,
      (unsigned long long)playStats.wakes, (unsigned long long)playStats.cycles,
      (unsigned long long)recordStats.overflows, (unsigned long long)recordStats.wakes,
      (unsigned long long)recordStats.cycles);
  // One wake of the loop per buffer at most (a buffer of 40 ms spans one or two graph cycles).
  EXPECT_LE(recordStats.wakes, recordStats.buffersDone + 2);
  EXPECT_LE(playStats.wakes, playStats.buffersDone + 2);
  // The capture's wake, once a chunk, looks at the playback too: the loop thread wakes once a chunk,
  // not once for each stream (the caller's writes and the capture's looks finish the played buffers).
  EXPECT_LE(playStats.wakes, playStats.buffersDone / 10) << "the playback woke the loop for itself";
  EXPECT_EQ(closeAfterMoving(svc, in, out, inBuffers, outBuffers), MMSYSERR_NOERROR);

  recorder.stop();
  const auto recorded = reader.finish();
  ASSERT_GT(recorded.size(), signal.size() / 2) << "nothing recorded at dst";
  if (testPipewireRate() != kRate) {
    // The graph resamples 22050 -> its rate -> 22050 twice on the way: the shape arrives, not the bits
    // (the resamplers' filters take the top of the noise's band: 0.76 at 48000 Hz).
    const double c = bestCorrelation(recorded, signal);
    std::printf("  graph at %u Hz: correlation %.3f\n", testPipewireRate(), c);
    EXPECT_GT(c, 0.6) << "the signal did not arrive at dst";
    return;
  }
  // The graph runs at the signal's rate: no resampler, and PipeWire's float conversion of 16-bit
  // samples is exact both ways, so every sample arrives as it was sent.
  const auto [pieces, found] = findSignalPieces(recorded, signal, kRate * 3 / 10 * kFrameBytes);
  std::printf("  %zu of %zu pieces of the signal arrived unchanged\n", found, pieces);
  EXPECT_EQ(found, pieces);
  EXPECT_GE(findSignal(recorded, signal.data(), signal.size()), 0) << "the signal did not pass through intact";
}

TEST(PipewireWavePassThrough, PlaybackFinishesItsBuffersByItselfOnceTheCaptureStops) {
  REQUIRE_TEST_PIPEWIRE_NATIVE();
  testBuffers inBuffers(4, kChunkBytes), outBuffers(6, kChunkBytes);
  pipewireWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  defaultStreamPair pair;
  ASSERT_TRUE(pair.open(svc, format));
  auto& [inEvent, outEvent, in, out] = pair;
  for (size_t i = 0; i < inBuffers.size(); ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(in, inBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(in, inBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  for (size_t i = 0; i < outBuffers.size(); ++i)
    ASSERT_EQ(svc.waveOutPrepareHeader(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in), MMSYSERR_NOERROR);
  // The capture runs with its buffers queued (its wakes carry the playback's looks) ...
  ASSERT_TRUE(pwOurStreamsLinked(true, true)) << "the session manager did not link the streams";
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(svc.waveOutWrite(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // ... then stops: nothing but the playback's own wakes is left to finish what it plays.
  ASSERT_TRUE(eventually([&] { return (inBuffers[0]->dwFlags.load() & WHDR_DONE) != 0; }, 3s));
  ASSERT_EQ(svc.waveInStop(in), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInReset(in), MMSYSERR_NOERROR);
  for (size_t i = 3; i < outBuffers.size(); ++i)
    ASSERT_EQ(svc.waveOutWrite(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return outBuffers.allDone(); }, 3s)) << "the playback's buffers were never finished";
  pipewireWaveStreamStats playStats;
  ASSERT_TRUE(svc.streamStats(out, playStats));
  EXPECT_GT(playStats.wakes, 0u) << "finished without a wake of its own";
  EXPECT_EQ(svc.waveOutReset(out), MMSYSERR_NOERROR);
  for (size_t i = 0; i < inBuffers.size(); ++i) svc.waveInUnprepareHeader(in, inBuffers[i], sizeof(WAVEHDR));
  for (size_t i = 0; i < outBuffers.size(); ++i) svc.waveOutUnprepareHeader(out, outBuffers[i], sizeof(WAVEHDR));
  EXPECT_EQ(svc.waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(out), MMSYSERR_NOERROR);
}

}  // namespace
