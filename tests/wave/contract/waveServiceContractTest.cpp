// The contract every wave backend keeps, run against each backend's row (waveBackendRow.h): the
// format queries, the checks of handles, arguments and headers, the texts, the device numbers, the
// buffer queue's protocol (reset, close, stop, pause) and, where sound goes through the test server,
// the engine's pass-through. What only one backend does is tested in that backend's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "contractStreams.h"
#include "enginePassThroughCheck.h"
#include "rowName.h"
#include "testSignal.h"
#include "testSoundServer.h"
#include "waveBackendRow.h"

using namespace std::chrono_literals;

namespace {

class WaveServiceContract : public ::testing::TestWithParam<waveBackendRow> {
protected:
  void SetUp() override {
    if (GetParam().requireServer) GetParam().requireServer();
    if (IsSkipped() || HasFatalFailure()) return;
    svc = GetParam().make();
  }
  std::unique_ptr<unaWaveService> svc;
};

// ---- formats ----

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

TEST_P(WaveServiceContract, AFormatQueryOpensNothingAndJudgesTheFormat) {
  const MMRESULT otherWidths = GetParam().otherPcmWidths ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
  const formatCase cases[] = {
      {"pcm16_stereo", pcmFormat(), MMSYSERR_NOERROR},
      {"pcm8_mono", pcmFormat(8000, 8, 1), otherWidths},
      {"pcm24_stereo", pcmFormat(48000, 24, 2), otherWidths},
      {"pcm32_stereo", pcmFormat(44100, 32, 2), otherWidths},
      {"float32_stereo", withTag(pcmFormat(44100, 32, 2), 3),
       GetParam().floatSamples ? MMSYSERR_NOERROR : WAVERR_BADFORMAT},
      {"pcm12_refused", pcmFormat(22050, 12, 1), WAVERR_BADFORMAT},
      {"no_channels_refused", pcmFormat(22050, 16, 0), WAVERR_BADFORMAT},
      {"zero_rate_refused", pcmFormat(0, 16, 2), WAVERR_BADFORMAT},
      {"compressed_tag_refused", withTag(pcmFormat(), 2), WAVERR_BADFORMAT},
      {"unknown_tag_refused", withTag(pcmFormat(), 0x55), WAVERR_BADFORMAT},
      {"block_align_not_one_frame_refused", withAlign(pcmFormat(), 3), WAVERR_BADFORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(svc->waveInOpen(nullptr, WAVE_MAPPER, &c.format, nullptr, 0, CALLBACK_EVENT | WAVE_FORMAT_QUERY),
              c.expected);
    EXPECT_EQ(svc->waveOutOpen(nullptr, WAVE_MAPPER, &c.format, nullptr, 0, CALLBACK_EVENT | WAVE_FORMAT_QUERY),
              c.expected);
  }
  const WAVEFORMATEX f = pcmFormat();
  EXPECT_EQ(svc->waveInOpen(nullptr, 100000, &f, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(svc->waveOutOpen(nullptr, -2, &f, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(svc->waveInOpen(nullptr, WAVE_MAPPER, nullptr, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_INVALPARAM);
}

// ---- handles, arguments, headers ----

TEST_P(WaveServiceContract, RefusesUnknownHandlesAndBadArguments) {
  WAVEHDR h;
  MMTIME t{TIME_SAMPLES, {0}};
  auto* badIn = reinterpret_cast<HWAVEIN>(&h);
  auto* badOut = reinterpret_cast<HWAVEOUT>(&h);
  EXPECT_EQ(svc->waveInAddBuffer(badIn, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc->waveInStart(badIn), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc->waveInReset(badIn), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc->waveInClose(nullptr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc->waveOutWrite(badOut, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc->waveOutGetPosition(badOut, &t, sizeof t), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(svc->waveOutClose(badOut), MMSYSERR_INVALHANDLE);

  const WAVEFORMATEX f = pcmFormat();
  HWAVEIN hwi = nullptr;
  unaEvent ev;
  EXPECT_EQ(svc->waveInOpen(&hwi, WAVE_MAPPER, &f, nullptr, 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
  EXPECT_EQ(svc->waveInOpen(&hwi, WAVE_MAPPER, &f, &ev, 0, 0x00030000 /* a function callback */), MMSYSERR_INVALFLAG);
  EXPECT_EQ(svc->waveInOpen(&hwi, 100000, &f, &ev, 0, CALLBACK_EVENT), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(hwi, nullptr);
}

TEST_P(WaveServiceContract, QueueCallsCheckTheirHeaders) {
  contractPlayback out(*svc, 1, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  WAVEHDR unprepared;
  std::vector<char> memory(kChunkBytes);
  unprepared.lpData = memory.data();
  unprepared.dwBufferLength = kChunkBytes;
  EXPECT_EQ(svc->waveOutWrite(out.h, &unprepared, sizeof unprepared), WAVERR_UNPREPARED);
  EXPECT_EQ(svc->waveOutWrite(out.h, out.buffers[0], sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(svc->waveOutWrite(reinterpret_cast<HWAVEOUT>(&unprepared), out.buffers[0], sizeof(WAVEHDR)),
            MMSYSERR_INVALHANDLE);
  ASSERT_EQ(out.add(0), MMSYSERR_NOERROR);
  EXPECT_EQ(out.add(0), WAVERR_STILLPLAYING);
  EXPECT_EQ(svc->waveOutUnprepareHeader(out.h, out.buffers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(svc->waveOutClose(out.h), WAVERR_STILLPLAYING);
}

// ---- texts and devices ----

TEST_P(WaveServiceContract, ErrorTextsForKnownCodesOnly) {
  char text[MAXERRORLENGTH];
  ASSERT_EQ(svc->waveInGetErrorTextA(MMSYSERR_BADDEVICEID, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "device ID out of range");
  ASSERT_EQ(svc->waveOutGetErrorTextA(WAVERR_BADFORMAT, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "unsupported wave format");
  EXPECT_EQ(svc->waveOutGetErrorTextA(999, text, sizeof text), MMSYSERR_BADERRNUM);
  EXPECT_EQ(svc->waveOutGetErrorTextA(MMSYSERR_ERROR, nullptr, 10), MMSYSERR_INVALPARAM);
  char small[8];
  ASSERT_EQ(svc->waveInGetErrorTextA(MMSYSERR_NOMEM, small, sizeof small), MMSYSERR_NOERROR);
  EXPECT_STREQ(small, "memory ");
}

TEST_P(WaveServiceContract, NumbersItsDevicesAndNamesTheDefault) {
  WAVEOUTCAPSW caps{};
  ASSERT_EQ(svc->waveOutGetDevCapsW(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_NE(caps.szPname[0], 0);
  EXPECT_EQ(caps.dwSupport & WAVECAPS_SYNC, 0u);
  const uint32_t cards = svc->waveOutGetNumDevs();
  EXPECT_EQ(svc->waveInGetNumDevs(), cards);
  EXPECT_EQ(svc->waveOutGetDevCapsW(int32_t(cards), &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  if (cards > 0) {
    EXPECT_EQ(svc->waveOutGetDevCapsW(int32_t(cards) - 1, &caps, sizeof caps), MMSYSERR_NOERROR);
  }
}

// ---- the queue ----

TEST_P(WaveServiceContract, ResetReturnsEveryQueuedBufferAndCloseNeedsIt) {
  unaEvent event;
  const WAVEFORMATEX format = pcmFormat();
  HWAVEIN hwi = nullptr;
  HWAVEOUT hwo = nullptr;
  ASSERT_EQ(svc->waveInOpen(&hwi, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(svc->waveOutOpen(&hwo, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  // Capture buffers of one second each: none can be full before the close attempt below.
  testBuffers in(5, kRate * kFrameBytes), out(10, kChunkBytes);

  EXPECT_EQ(svc->waveInAddBuffer(hwi, in[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(svc->waveInPrepareHeader(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc->waveInAddBuffer(hwi, in[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(svc->waveInAddBuffer(hwi, in[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(svc->waveInUnprepareHeader(hwi, in[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(svc->waveOutPrepareHeader(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(svc->waveOutWrite(hwo, out[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);  // 400 ms of silence
  }
  ASSERT_EQ(svc->waveInStart(hwi), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(svc->waveInClose(hwi), WAVERR_STILLPLAYING);
  EXPECT_EQ(svc->waveOutClose(hwo), WAVERR_STILLPLAYING);

  // Reset hands every buffer back before it returns, done and out of the queue.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(svc->waveInReset(hwi), MMSYSERR_NOERROR);
  ASSERT_EQ(svc->waveOutReset(hwo), MMSYSERR_NOERROR);
  EXPECT_LT(msSince(t0), 1000);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(in[i]->dwFlags.load(), WHDR_DONE | WHDR_PREPARED) << i;
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i]->dwFlags.load(), WHDR_DONE | WHDR_PREPARED) << i;
  MMTIME pos{TIME_SAMPLES, {0}};
  ASSERT_EQ(svc->waveOutGetPosition(hwo, &pos, sizeof pos), MMSYSERR_NOERROR);
  EXPECT_EQ(pos.u.sample, 0u);

  // A zero-length buffer is allowed and simply finishes.
  WAVEHDR empty;
  empty.lpData = out.memory[0].data();
  ASSERT_EQ(svc->waveOutPrepareHeader(hwo, &empty, sizeof empty), MMSYSERR_NOERROR);
  ASSERT_EQ(svc->waveOutWrite(hwo, &empty, sizeof empty), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return (empty.dwFlags.load() & WHDR_DONE) != 0; }, 5s));

  EXPECT_EQ(svc->waveInClose(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(svc->waveOutClose(hwo), MMSYSERR_NOERROR);
  EXPECT_EQ(svc->waveInClose(hwi), MMSYSERR_INVALHANDLE);
}

TEST_P(WaveServiceContract, PlaybackResetReturnsEveryBufferAtOnceAndThePositionRestarts) {
  contractPlayback out(*svc, 4, kRate * kFrameBytes);  // four seconds queued
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(out.addAll(), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(out.buffers.allDone());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(svc->waveOutReset(out.h), MMSYSERR_NOERROR);
  EXPECT_LT(msSince(t0), 1000);
  EXPECT_TRUE(out.buffers.allDone());
  EXPECT_EQ(out.position(), 0u);
  // The handle plays on after a reset.
  ASSERT_EQ(out.add(0), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return out.position() > 0; }, 5s));
}

TEST_P(WaveServiceContract, PlaybackBuffersAreDoneOnlyOnceTheyHaveBeenPlayed) {
  contractPlayback out(*svc, 8, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(out.addAll(), MMSYSERR_NOERROR);
  // Each buffer, when seen done, has been played: the position is at least its end. Buffers finish
  // in order.
  size_t seen = 0;
  while (seen < out.buffers.size() && msSince(t0) < 10000) {
    out.event.waitFor(100);
    while (seen < out.buffers.size() && doneAndOut(out.buffers[seen])) {
      ++seen;
      if (GetParam().doneOncePlayed)
        EXPECT_GE(out.position(), seen * kChunkBytes / kFrameBytes) << "buffer " << seen - 1 << " done before played";
    }
  }
  ASSERT_EQ(seen, out.buffers.size());
  // Eight chunks of 40 ms cannot have played in much less than 320 ms.
  EXPECT_GE(msSince(t0), 250);
  const uint32_t end = out.buffers.size() * kChunkBytes / kFrameBytes;
  if (!GetParam().doneOncePlayed) eventually([&] { return out.position() >= end; }, 2s);
  EXPECT_EQ(out.position(), end) << "the position is not at the end of what has played";
}

TEST_P(WaveServiceContract, PausedPlaybackHoldsItsBuffersAndRestartPlaysThem) {
  contractPlayback out(*svc, 3, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(svc->waveOutPause(out.h), MMSYSERR_NOERROR);
  ASSERT_EQ(out.addAll(), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(out.buffers[0]->dwFlags.load() & WHDR_DONE);
  EXPECT_EQ(out.position(), 0u);
  ASSERT_EQ(svc->waveOutRestart(out.h), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return out.buffers.allDone(); }, 5s));
}

TEST_P(WaveServiceContract, PauseHoldsPlaybackAndRestartGoesOn) {
  contractPlayback out(*svc, 10, kChunkBytes);  // 400 ms
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(out.addAll(), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(svc->waveOutPause(out.h), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pause has taken hold
  const uint32_t before = out.position();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // longer than everything queued
  EXPECT_EQ(out.position(), before) << "playback went on while paused";
  EXPECT_FALSE(out.buffers.allDone());

  ASSERT_EQ(svc->waveOutRestart(out.h), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return out.buffers.allDone(); }, 5s));
}

TEST_P(WaveServiceContract, StopFinishesThePartlyFilledBufferOnly) {
  contractCapture in(*svc, 3, kRate * kFrameBytes);  // one second each: the first is still filling at stop
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(in.addAll(), MMSYSERR_NOERROR);
  // Nothing is recorded before start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(in.position(), 0u);
  EXPECT_FALSE(in.buffers[0]->dwFlags.load() & WHDR_DONE);
  ASSERT_EQ(svc->waveInStart(in.h), MMSYSERR_NOERROR);
  // The buffer being filled is the service's until it is done: its fill shows in the position. (The
  // test server's idle monitor may take about 2 s to deliver its first sound.)
  ASSERT_TRUE(eventually([&] { return in.position() > 0; }, 8s));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(svc->waveInStop(in.h), MMSYSERR_NOERROR);
  // The buffer that was being filled (the first, unless the position moves only a buffer at a time)
  // comes back with what it holds; the next stays queued.
  size_t filling = 0;
  while (filling + 1 < in.buffers.size() && in.buffers[filling]->dwBytesRecorded == kRate * kFrameBytes) ++filling;
  ASSERT_LT(filling + 1, in.buffers.size());
  const WAVEHDR* partly = in.buffers[filling];
  EXPECT_TRUE(doneAndOut(partly));
  EXPECT_GT(partly->dwBytesRecorded, 0u);
  EXPECT_LT(partly->dwBytesRecorded, kRate * kFrameBytes);
  EXPECT_EQ(partly->dwBytesRecorded % kFrameBytes, 0u);
  EXPECT_EQ(in.buffers[filling + 1]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);
  EXPECT_EQ(svc->waveInClose(in.h), WAVERR_STILLPLAYING) << "close is refused while buffers are queued";
  ASSERT_EQ(svc->waveInReset(in.h), MMSYSERR_NOERROR);
  EXPECT_EQ(in.buffers[filling + 1]->dwBytesRecorded, 0u);
}

// ---- sound through the test server ----

class WaveServiceSoundContract : public WaveServiceContract {};

TEST_P(WaveServiceSoundContract, TheEnginesPassThroughCarriesTheSignalIntact) {
  // It judges sample for sample; PipeWire converts every stream to its own rate.
  SKIP_ON_TEST_PIPEWIRE("the pass-through is judged sample for sample");
  checkEnginePassThrough(*svc);
}

std::vector<waveBackendRow> rowsWithSound() {
  const waveBackendRow row = contractRow();
  return row.soundServer ? std::vector<waveBackendRow>{row} : std::vector<waveBackendRow>{};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backend, WaveServiceContract, ::testing::Values(contractRow()), rowName);
// A backend without a sound server has no sound to judge here (its own tests feed and read it).
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WaveServiceSoundContract);
INSTANTIATE_TEST_SUITE_P(Backend, WaveServiceSoundContract, ::testing::ValuesIn(rowsWithSound()), rowName);
