// The sound-server wave backend on its own, without the engine: every recorded buffer is written to
// playback as it comes (the program's pass-through in its barest form). A signal played into "src"
// must arrive at "dst" with every sample unchanged, and once the sound runs neither the backend's
// loop thread nor the thread that moves the buffers allocates anything.
//
// Counts operator new (tonvell_test_allocations) on the loop thread ("tonvell-pulse") and on the moving
// thread; libpulse's own C allocations are its business and are not counted.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "allocationCounter.h"
#include "bufferMover.h"
#include "pulseWaveService.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testProcess.h"
#include "testSignal.h"
#include "testSoundServer.h"
#include "testTiming.h"
#include "unaEvent.h"

using namespace std::chrono_literals;

namespace {
// The audio path: the backend's loop thread and the thread that moves the buffers.
bool onAudioPath() {
  if (onBufferMoverThread()) return true;
  char name[16] = {};
  return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "tonvell-pulse") == 0;
}

TEST(pulseWavePassThrough, RecordedBuffersWrittenToPlaybackArriveUnchangedWithoutAllocating) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  const WAVEFORMATEX format = pcmFormat();
  unaEvent inEvent, outEvent;
  HWAVEIN in = nullptr;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(svc.waveInOpen(&in, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutOpen(&out, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  testBuffers inBuffers(4, kChunkBytes), outBuffers(10, kChunkBytes);
  ASSERT_EQ(prepareForMoving(svc, in, out, inBuffers, outBuffers), MMSYSERR_NOERROR);

  testProcess parec(paCommand("parec", "dst.monitor"), testProcess::fromStdout);
  ASSERT_TRUE(parec.started());
  testPipeReader reader(parec.stdoutFd());

  // Each recorded buffer, in order, goes into a free playback buffer and back to capture.
  bufferMover mover(svc, in, out, inBuffers, outBuffers, inEvent);
  // Silence ahead of the first recorded chunk, as the engine pre-fills playback, so that sound that
  // comes late still finds the server playing. This test is about the samples, not the delay: four
  // chunks, so that a loaded machine does not break the sound.
  for (size_t i = outBuffers.size() - 4; i < outBuffers.size(); ++i)
    ASSERT_EQ(svc.waveOutWrite(out, outBuffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in), MMSYSERR_NOERROR);
  // The idle monitor may take about 2 s to deliver; then the path runs and stays allocation-free.
  ASSERT_TRUE(eventually([&] { return mover.moved() > 10; }, 8s));
  countAllocationsOnThreads(onAudioPath);
  const uint64_t allocationsBefore = allocationsOnCountedThreads();

  const auto signal = testSignal(3 * kRate, 777);  // three seconds
  // Starting a child allocates in this thread, not on the audio path: counting stays on.
  EXPECT_EQ(playIntoSink("src", signal), 0) << "pacat did not play the signal";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the tail passes through
  const uint64_t audioPathAllocations = allocationsOnCountedThreads() - allocationsBefore;
  countAllocationsOnThreads(nullptr);

  mover.stop();
  EXPECT_EQ(mover.error(), MMSYSERR_NOERROR);
  EXPECT_EQ(mover.lost(), 0u) << "playback did not hand its buffers back in time";
  EXPECT_EQ(audioPathAllocations, 0u) << "the audio path allocated while the sound ran";
  pulseWaveStreamStats stats, captureStats;
  ASSERT_TRUE(svc.streamStats(out, stats));
  ASSERT_TRUE(svc.streamStats(in, captureStats));
  std::printf("  playback: %llu buffers done, %llu underflows; capture: %llu overflows\n",
              (unsigned long long)stats.buffersDone, (unsigned long long)stats.underflows,
              (unsigned long long)captureStats.overflows);
  // Each time the server reports that playback ran dry or that capture had to drop sound, the
  // machine did not keep up in time; each such event may spoil the two pieces it falls between.
  const uint64_t countedGaps = stats.underflows + captureStats.overflows;
  EXPECT_EQ(closeAfterMoving(svc, in, out, inBuffers, outBuffers), MMSYSERR_NOERROR);

  parec.stop();
  const auto recorded = reader.finish();
  // Pieces of 300 ms: each one found is sound that crossed unchanged, sample for sample.
  const auto [pieces, found] = findSignalPieces(recorded, signal, kRate * 3 / 10 * kFrameBytes);
  std::printf("  %zu of %zu pieces of the signal arrived unchanged\n", found, pieces);
  EXPECT_GT(found, 0u) << "no stretch of the signal arrived unchanged (" << recorded.size() << " bytes at dst)";
  // A machine whose run queue is longer than its cores cannot promise real-time sound (the test
  // server's own sinks then skip): the whole signal in one piece is judged only on a machine that
  // keeps up.
  double load[1] = {0};
  const bool busy = getloadavg(load, 1) == 1 && load[0] > double(std::thread::hardware_concurrency());
  if (busy) {
    std::printf("  machine too busy (load %.1f): gaps not judged\n", load[0]);
    return;
  }
  if (countedGaps > 0) {
    EXPECT_GE(found + 2 * countedGaps, pieces)
        << "pieces lost beyond the " << countedGaps << " gaps the server reported";
    return;
  }
  // A machine that is not idle (other tests beside this one under ctest -j) may cost the test server
  // one skip: one piece may be missing there, never more; an idle machine must pass it whole.
  if (load[0] > double(std::thread::hardware_concurrency()) / 2 && found + 1 == pieces) {
    std::printf("  machine not idle (load %.1f): one piece missing, judged as a single skip\n", load[0]);
    return;
  }
  EXPECT_EQ(found, pieces);
  EXPECT_GE(findSignal(recorded, signal.data(), signal.size()), 0)
      << "the signal did not pass through intact (" << recorded.size() << " bytes recorded at dst)";
}

}  // namespace
