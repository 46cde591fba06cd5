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

// ---- without a sound server ----

struct formatCase {
  const char* name;
  WAVEFORMATEX format;
  MMRESULT expected;
};

WAVEFORMATEX withTag(WAVEFORMATEX f, uint16_t tag) {
  f.wFormatTag = tag;
  return f;
}
WAVEFORMATEX withAlign(WAVEFORMATEX f, uint16_t align) {
  f.nBlockAlign = align;
  return f;
}

TEST(alsaWaveService, QueryOpensNothingAndJudgesTheFormat) {
  const formatCase cases[] = {
      {"22050 Hz 16 bit stereo", pcmFormat(), MMSYSERR_NOERROR},
      {"8000 Hz 8 bit mono", pcmFormat(8000, 8, 1), MMSYSERR_NOERROR},
      {"48000 Hz 24 bit stereo", pcmFormat(48000, 24, 2), MMSYSERR_NOERROR},
      {"float 32 bit", withTag(pcmFormat(44100, 32, 2), 3), MMSYSERR_NOERROR},
      {"12 bit samples", pcmFormat(22050, 12, 1), WAVERR_BADFORMAT},
      {"no channels", pcmFormat(22050, 16, 0), WAVERR_BADFORMAT},
      {"rate below 1000", pcmFormat(500, 16, 2), WAVERR_BADFORMAT},
      {"compressed tag", withTag(pcmFormat(), 2), WAVERR_BADFORMAT},
      {"block align not one frame", withAlign(pcmFormat(), 3), WAVERR_BADFORMAT},
  };
  alsaWaveService svc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(svc.waveInOpen(nullptr, WAVE_MAPPER, &c.format, nullptr, 0, CALLBACK_EVENT | WAVE_FORMAT_QUERY),
              c.expected);
    EXPECT_EQ(svc.waveOutOpen(nullptr, WAVE_MAPPER, &c.format, nullptr, 0, CALLBACK_EVENT | WAVE_FORMAT_QUERY),
              c.expected);
  }
  const WAVEFORMATEX f = pcmFormat();
  EXPECT_EQ(svc.waveInOpen(nullptr, 100000, &f, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(svc.waveOutOpen(nullptr, -2, &f, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(svc.waveInOpen(nullptr, WAVE_MAPPER, nullptr, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_INVALPARAM);
}

TEST(alsaWaveService, RefusesUnknownHandlesAndBadArguments) {
  alsaWaveService svc;
  WAVEHDR h;
  MMTIME t{TIME_SAMPLES, {0}};
  auto* badIn = reinterpret_cast<HWAVEIN>(&h);
  auto* badOut = reinterpret_cast<HWAVEOUT>(&h);
  EXPECT_EQ(svc.waveInAddBuffer(badIn, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc.waveInStart(badIn), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc.waveInReset(badIn), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc.waveInClose(nullptr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc.waveOutWrite(badOut, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc.waveOutGetPosition(badOut, &t, sizeof t), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc.waveOutClose(badOut), MMSYSERR_INVALHANDLE);

  const WAVEFORMATEX f = pcmFormat();
  HWAVEIN hwi = nullptr;
  unaEvent ev;
  EXPECT_EQ(svc.waveInOpen(&hwi, WAVE_MAPPER, &f, nullptr, 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
  EXPECT_EQ(svc.waveInOpen(&hwi, WAVE_MAPPER, &f, &ev, 0, 0x00030000 /* a function callback */), MMSYSERR_INVALFLAG);
  EXPECT_EQ(svc.waveInOpen(&hwi, 100000, &f, &ev, 0, CALLBACK_EVENT), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(hwi, nullptr);
}

TEST(alsaWaveService, ErrorTextsForKnownCodesOnly) {
  alsaWaveService svc;
  char text[MAXERRORLENGTH];
  ASSERT_EQ(svc.waveInGetErrorTextA(MMSYSERR_BADDEVICEID, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "device ID out of range");
  ASSERT_EQ(svc.waveOutGetErrorTextA(WAVERR_BADFORMAT, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "unsupported wave format");
  EXPECT_EQ(svc.waveOutGetErrorTextA(999, text, sizeof text), MMSYSERR_BADERRNUM);
  EXPECT_EQ(svc.waveOutGetErrorTextA(MMSYSERR_ERROR, nullptr, 10), MMSYSERR_INVALPARAM);
  char small[8];
  ASSERT_EQ(svc.waveInGetErrorTextA(MMSYSERR_NOMEM, small, sizeof small), MMSYSERR_NOERROR);
  EXPECT_STREQ(small, "memory ");
}

TEST(alsaWaveService, NumbersCardsAndTheDefaultDevice) {
  alsaWaveService svc;
  WAVEOUTCAPSW caps{};
  ASSERT_EQ(svc.waveOutGetDevCapsW(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_NE(caps.szPname[0], 0);
  EXPECT_EQ(caps.dwSupport & WAVECAPS_SYNC, 0u);
  const uint32_t cards = svc.waveOutGetNumDevs();
  EXPECT_EQ(svc.waveInGetNumDevs(), cards);
  EXPECT_EQ(svc.waveOutGetDevCapsW(int32_t(cards), &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  if (cards > 0) {
    EXPECT_EQ(svc.waveOutGetDevCapsW(int32_t(cards) - 1, &caps, sizeof caps), MMSYSERR_NOERROR);
  }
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

TEST_F(alsaWavePulse, ResetReturnsEveryQueuedBufferAndCloseNeedsIt) {
  HWAVEIN hwi = nullptr;
  HWAVEOUT hwo = nullptr;
  ASSERT_EQ(svc.waveInOpen(&hwi, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutOpen(&hwo, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  // Capture buffers of one second each: none can be full before the close attempt below.
  testBuffers in(5, kRate * kFrameBytes), out(10, kChunkBytes);

  EXPECT_EQ(svc.waveInAddBuffer(hwi, in[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(svc.waveInAddBuffer(hwi, in[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(svc.waveInUnprepareHeader(hwi, in[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(svc.waveOutPrepareHeader(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveOutWrite(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);  // 400 ms of silence
  }
  ASSERT_EQ(svc.waveInStart(hwi), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(svc.waveInClose(hwi), WAVERR_STILLPLAYING);
  EXPECT_EQ(svc.waveOutClose(hwo), WAVERR_STILLPLAYING);

  // Reset hands every buffer back before it returns, done and out of the queue.
  ASSERT_EQ(svc.waveInReset(hwi), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutReset(hwo), MMSYSERR_NOERROR);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(in[i]->dwFlags.load(), WHDR_DONE | WHDR_PREPARED) << i;
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i]->dwFlags.load(), WHDR_DONE | WHDR_PREPARED) << i;
  MMTIME pos{TIME_SAMPLES, {0}};
  ASSERT_EQ(svc.waveOutGetPosition(hwo, &pos, sizeof pos), MMSYSERR_NOERROR);
  EXPECT_EQ(pos.u.sample, 0u);

  // A zero-length buffer is allowed and simply finishes.
  WAVEHDR empty;
  empty.lpData = out.memory[0].data();
  ASSERT_EQ(svc.waveOutPrepareHeader(hwo, &empty, sizeof empty), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveOutWrite(hwo, &empty, sizeof empty), MMSYSERR_NOERROR);
  const auto t0 = std::chrono::steady_clock::now();
  while (!(empty.dwFlags.load() & WHDR_DONE) && msSince(t0) < 5000) event.waitFor(50);
  EXPECT_TRUE(empty.dwFlags.load() & WHDR_DONE);

  EXPECT_EQ(svc.waveInClose(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveOutClose(hwo), MMSYSERR_NOERROR);
  EXPECT_EQ(svc.waveInClose(hwi), MMSYSERR_INVALHANDLE);
}

TEST_F(alsaWavePulse, PauseHoldsPlaybackAndRestartGoesOn) {
  HWAVEOUT hwo = nullptr;
  testBuffers out(10, kChunkBytes);  // 400 ms
  ASSERT_NO_FATAL_FAILURE(openAndQueue(hwo, out));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(svc.waveOutPause(hwo), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pause has taken hold
  MMTIME before{TIME_SAMPLES, {0}}, after{TIME_SAMPLES, {0}};
  ASSERT_EQ(svc.waveOutGetPosition(hwo, &before, sizeof before), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // longer than everything queued
  ASSERT_EQ(svc.waveOutGetPosition(hwo, &after, sizeof after), MMSYSERR_NOERROR);
  EXPECT_EQ(after.u.sample, before.u.sample) << "playback went on while paused";
  EXPECT_FALSE(out.allDone());

  ASSERT_EQ(svc.waveOutRestart(hwo), MMSYSERR_NOERROR);
  const auto t0 = std::chrono::steady_clock::now();
  while (!out.allDone() && msSince(t0) < 5000) event.waitFor(50);
  EXPECT_TRUE(out.allDone());
  EXPECT_EQ(svc.waveOutClose(hwo), MMSYSERR_NOERROR);
}

TEST_F(alsaWavePulse, StopFinishesThePartlyFilledBufferOnly) {
  HWAVEIN hwi = nullptr;
  ASSERT_EQ(svc.waveInOpen(&hwi, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  testBuffers bufs(2, kRate * kFrameBytes);  // one second each: the first is still filling at stop
  for (size_t i = 0; i < bufs.size(); ++i) {
    ASSERT_EQ(svc.waveInPrepareHeader(hwi, bufs[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc.waveInAddBuffer(hwi, bufs[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(svc.waveInStart(hwi), MMSYSERR_NOERROR);
  const auto t0 = std::chrono::steady_clock::now();
  MMTIME pos{TIME_SAMPLES, {0}};
  while (pos.u.sample == 0 && msSince(t0) < 5000) {  // the buffer is the service's until it is done
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(svc.waveInGetPosition(hwi, &pos, sizeof pos), MMSYSERR_NOERROR);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(svc.waveInStop(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(bufs[0]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_GT(bufs[0]->dwBytesRecorded, 0u);
  EXPECT_LT(bufs[0]->dwBytesRecorded, kRate * kFrameBytes);
  EXPECT_EQ(bufs[0]->dwBytesRecorded % kFrameBytes, 0u);
  EXPECT_EQ(bufs[1]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);
  ASSERT_EQ(svc.waveInReset(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(bufs[1]->dwBytesRecorded, 0u);
  EXPECT_EQ(svc.waveInClose(hwi), MMSYSERR_NOERROR);
}

}  // namespace
