// The ALSA wave service against a private PulseAudio server (scripts/with-test-pulse.sh): ALSA's
// "default" capture records the monitor of the null sink "src", its playback goes to the null sink
// "dst". Signals are played and recorded with pacat/parec, independent of the code under test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "alsaWaveService.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testProcess.h"
#include "testSignal.h"
#include "testSoundServer.h"
#include "testTiming.h"
#include "unaEvent.h"

namespace {

// The contract's format queries (tests/wave/contract) hold for ALSA too; besides, ALSA takes no rate
// below 1000 Hz (the sound server resamples one).
TEST(alsaWaveService, AFormatQueryRefusesARateBelow1000Hz) {
  alsaWaveService svc;
  const WAVEFORMATEX f = pcmFormat(500, 16, 2);
  EXPECT_EQ(svc.waveInOpen(nullptr, WAVE_MAPPER, &f, nullptr, 0, CALLBACK_EVENT | WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(svc.waveOutOpen(nullptr, WAVE_MAPPER, &f, nullptr, 0, CALLBACK_EVENT | WAVE_FORMAT_QUERY),
            WAVERR_BADFORMAT);
}

// ---- against the private server ----

class alsaWavePulse : public ::testing::Test {
protected:
  void SetUp() override { REQUIRE_TEST_PULSE(); }

  // Opens playback on ALSA's default device and queues every buffer of out at once.
  void openAndQueue(HWAVEOUT& hwo, testBuffers& out) {
    ASSERT_EQ(svc.waveOutOpen(&hwo, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(svc.waveOutPrepareHeader(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      ASSERT_EQ(svc.waveOutWrite(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }

  alsaWaveService svc;
  unaEvent event;
  const WAVEFORMATEX format = pcmFormat();
};

TEST_F(alsaWavePulse, TellsARateTheDefaultDeviceTakesAndNoneForACardThatIsNotThere) {
  // Through the sound server's plugin every rate is taken: the preferred one is the answer.
  EXPECT_EQ(svc.waveInGetDeviceRate(WAVE_MAPPER), 48000u);
  EXPECT_EQ(svc.waveOutGetDeviceRate(WAVE_MAPPER), 48000u);
  EXPECT_EQ(svc.waveInGetDeviceRate(int32_t(svc.waveInGetNumDevs()) + 3), 0u);
}

// Takes finished capture buffers in queue order (next is the index of the oldest queued), appends
// what they hold to out and queues them again. Returns how many it took.
size_t drainCapture(alsaWaveService& svc, HWAVEIN hwi, testBuffers& bufs, size_t& next, std::vector<char>& out) {
  size_t taken = 0;
  while ((bufs[next]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE) {
    WAVEHDR* h = bufs[next];
    out.insert(out.end(), h->lpData, h->lpData + h->dwBytesRecorded);
    EXPECT_EQ(svc.waveInAddBuffer(hwi, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    next = (next + 1) % bufs.size();
    ++taken;
  }
  return taken;
}

TEST_F(alsaWavePulse, CaptureOnDefaultRecordsWhatIsPlayedIntoSrc) {
  HWAVEIN hwi = nullptr;
  ASSERT_EQ(svc.waveInOpen(&hwi, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  // Ten 40 ms buffers: 400 ms for this (not real-time) thread to take each one back in time.
  testBuffers bufs(10, kChunkBytes);
  for (size_t i = 0; i < bufs.size(); ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(hwi, bufs[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(hwi, bufs[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(bufs[i]->dwFlags.load() & WHDR_INQUEUE);
  }
  ASSERT_EQ(svc.waveInStart(hwi), MMSYSERR_NOERROR);

  const auto signal = testSignal(kRate);  // one second
  // PulseAudio may skip a few ms when a stream starts into an idle sink: lead in with silence.
  const std::vector<char> leadIn(kRate / 5 * kFrameBytes, 0);
  testFile file;
  ASSERT_TRUE(file.write(leadIn) && file.write(signal) && file.write(leadIn));
  auto argv = paCommand("pacat", "src");
  argv.push_back(file.path());
  testProcess pacat(argv, testProcess::none);  // plays the file, then ends
  ASSERT_TRUE(pacat.started());

  std::vector<char> recorded;
  size_t next = 0;
  size_t signals = 0;
  const auto t0 = std::chrono::steady_clock::now();
  size_t searched = 0;
  bool found = false;
  while (msSince(t0) < 10000 && !found) {
    if (event.waitFor(200)) ++signals;
    drainCapture(svc, hwi, bufs, next, recorded);
    if (recorded.size() - searched >= kRate * kFrameBytes / 2) {  // look again every half second
      searched = recorded.size();
      found = findSignal(recorded, signal.data(), signal.size()) >= 0;
    }
  }
  EXPECT_GE(findSignal(recorded, signal.data(), signal.size()), 0)
      << "the signal played into src did not arrive intact (" << recorded.size() << " bytes recorded)";
  EXPECT_GT(signals, 0u);
  alsaWaveStreamStats stats;
  ASSERT_TRUE(svc.streamStats(hwi, stats));
  EXPECT_EQ(stats.failure, MMSYSERR_NOERROR);
  for (size_t i = 0; i < bufs.size(); ++i) EXPECT_EQ(bufs[i]->dwBufferLength, kChunkBytes);

  MMTIME pos{TIME_SAMPLES, {0}};
  ASSERT_EQ(svc.waveInGetPosition(hwi, &pos, sizeof pos), MMSYSERR_NOERROR);
  EXPECT_GE(pos.u.sample, recorded.size() / kFrameBytes);

  ASSERT_EQ(svc.waveInReset(hwi), MMSYSERR_NOERROR);
  EXPECT_TRUE(bufs.allDone());
  for (size_t i = 0; i < bufs.size(); ++i)
    EXPECT_EQ(svc.waveInUnprepareHeader(hwi, bufs[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveInClose(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(pacat.wait(5000), 0);
}

TEST_F(alsaWavePulse, PlaybackArrivesIntactAtDstAndFinishesWhenPlayed) {
  testProcess parec(paCommand("parec", "dst.monitor"), testProcess::fromStdout);
  ASSERT_TRUE(parec.started());
  testPipeReader reader(parec.stdoutFd());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // parec connects and records silence

  HWAVEOUT hwo = nullptr;
  ASSERT_EQ(svc.waveOutOpen(&hwo, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  // PulseAudio may skip a few ms when a stream starts into an idle sink: 200 ms of silence first.
  const size_t leadChunks = 5, chunks = 55;  // 2.2 seconds
  const auto tone = testSignal((chunks - leadChunks) * kChunkBytes / kFrameBytes, 777);
  std::vector<char> signal(leadChunks * kChunkBytes, 0);
  signal.insert(signal.end(), tone.begin(), tone.end());
  testBuffers bufs(10, kChunkBytes);  // 400 ms queued: slack for this thread, which is not real-time
  size_t written = 0, done = 0;
  auto queueNext = [&](WAVEHDR* h) {
    std::memcpy(h->lpData, signal.data() + written * kChunkBytes, kChunkBytes);
    ASSERT_EQ(svc.waveOutWrite(hwo, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ++written;
  };
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < bufs.size(); ++i) {
    ASSERT_EQ(svc.waveOutPrepareHeader(hwo, bufs[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    queueNext(bufs[i]);
  }
  // The buffers finish in queue order and only as they are played: 400 ms queued cannot all be done
  // within 60 ms of the first write.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  size_t doneEarly = 0;
  for (size_t i = 0; i < bufs.size(); ++i) doneEarly += (bufs[i]->dwFlags.load() & WHDR_DONE) ? 1 : 0;
  EXPECT_LT(doneEarly, bufs.size());

  size_t next = 0;
  while (done < chunks && msSince(t0) < 15000) {
    event.waitFor(200);
    while (done < chunks && (bufs[next]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE) {
      ++done;
      if (written < chunks) queueNext(bufs[next]);
      next = (next + 1) % bufs.size();
    }
  }
  const double elapsed = msSince(t0);
  ASSERT_EQ(done, chunks);
  EXPECT_GE(elapsed, chunks * 40 - 80) << "buffers were reported played before they could have been";

  MMTIME pos{TIME_SAMPLES, {0}};
  ASSERT_EQ(svc.waveOutGetPosition(hwo, &pos, sizeof pos), MMSYSERR_NOERROR);
  EXPECT_EQ(pos.u.sample, signal.size() / kFrameBytes);
  alsaWaveStreamStats stats;
  ASSERT_TRUE(svc.streamStats(hwo, stats));
  EXPECT_EQ(stats.frames, signal.size() / kFrameBytes);
  EXPECT_EQ(stats.buffersDone, chunks);

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  parec.stop();
  const auto recorded = reader.finish();
  EXPECT_GE(findSignal(recorded, tone.data(), tone.size()), 0)
      << "the signal did not arrive intact at dst (" << recorded.size() << " bytes recorded)";

  EXPECT_EQ(svc.waveOutReset(hwo), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(hwo), MMSYSERR_NOERROR);
}

TEST_F(alsaWavePulse, BuffersAllInAlsaComeBackOneByOneAsTheyPlay) {
  // Six 40 ms buffers, ALSA holding three: the last three go in as the first three play, and then
  // nothing more is queued, so nothing but its own timer wakes the thread. Each must come back as
  // it plays. (Waiting for the last one, the thread handed the three back at once: a writer whose
  // queue was full refilled only once everything had played.)
  HWAVEOUT hwo = nullptr;
  testBuffers out(6, kChunkBytes);
  ASSERT_NO_FATAL_FAILURE(openAndQueue(hwo, out));
  auto done = [&](size_t i) { return (out[i]->dwFlags.load() & WHDR_DONE) != 0; };
  const auto t0 = std::chrono::steady_clock::now();
  bool lastWithFourth = false;
  while (!done(3) && msSince(t0) < 5000) event.waitFor(5);
  ASSERT_TRUE(done(3));
  lastWithFourth = done(5);  // two buffers (80 ms) later at the earliest
  while (!out.allDone() && msSince(t0) < 5000) event.waitFor(5);
  EXPECT_TRUE(out.allDone());
  EXPECT_FALSE(lastWithFourth) << "the sixth buffer came back with the fourth";
  EXPECT_EQ(svc.waveOutClose(hwo), MMSYSERR_NOERROR);
}

TEST_F(alsaWavePulse, ThePositionStaysPutUntilTheSoundIsTaken) {
  // ALSA runs from the first frame written, but the sound server behind it takes the sound on its
  // next cycle, up to a period later, and reports a few frames meanwhile. Until half a period has
  // been taken the position counts nothing, so the playback device's start hold, which waits for it
  // to move, sees the real start (carried forward by the clock from the first frame, the position
  // moved at once and the hold ended before the server had taken anything).
  HWAVEOUT hwo = nullptr;
  testBuffers out(2, kChunkBytes);  // the pre-fill: two chunks
  ASSERT_NO_FATAL_FAILURE(openAndQueue(hwo, out));
  const uint32_t halfPeriod = kChunkBytes / kFrameBytes / 2, all = 2 * kChunkBytes / kFrameBytes;
  const auto t0 = std::chrono::steady_clock::now();
  size_t looks = 0, crumbs = 0;
  uint32_t last = 0;
  while (msSince(t0) < 5000 && !out.allDone()) {
    MMTIME pos{TIME_SAMPLES, {0}};
    ASSERT_EQ(svc.waveOutGetPosition(hwo, &pos, sizeof pos), MMSYSERR_NOERROR);
    ++looks;
    if (pos.u.sample > 0 && pos.u.sample < halfPeriod) ++crumbs;
    EXPECT_GE(pos.u.sample, last) << "the position went back";
    last = pos.u.sample;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(out.allDone());
  EXPECT_GT(looks, 10u);
  EXPECT_EQ(crumbs, 0u) << "of " << looks << " looks, some saw the position move by less than half a period";
  MMTIME pos{TIME_SAMPLES, {0}};
  ASSERT_EQ(svc.waveOutGetPosition(hwo, &pos, sizeof pos), MMSYSERR_NOERROR);
  EXPECT_EQ(pos.u.sample, all) << "everything written has played";
  EXPECT_EQ(svc.waveOutClose(hwo), MMSYSERR_NOERROR);
}

TEST_F(alsaWavePulse, AFlowThatEndsOrRestsCountsNoUnderflowOfTheService) {
  // The server behind the plugin runs dry once the queue has played out, and the plugin says so with
  // an xrun. A flow that simply ends is no gap; one that rests for half a second and goes on is the
  // writer's own dry spell, which the playback device counts itself. Only sound that comes within a
  // few periods of the server running dry (a late chunk) is the service's underflow.
  HWAVEOUT hwo = nullptr;
  testBuffers out(3, kChunkBytes);
  ASSERT_NO_FATAL_FAILURE(openAndQueue(hwo, out));
  for (int round = 0; round < 2; ++round) {
    if (round > 0)
      for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(svc.waveOutWrite(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(eventually([&] { return out.allDone(); }, std::chrono::milliseconds(5000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the thread looks at least twice
    EXPECT_EQ(svc.waveOutGetUnderflowCount(hwo), 0u) << "round " << round;
  }
  EXPECT_EQ(svc.waveOutClose(hwo), MMSYSERR_NOERROR);
}

}  // namespace
