// The sound-server wave backend against the private PulseAudio server (scripts/with-test-pulse.sh),
// and again against the private PipeWire (scripts/with-test-pipewire.sh):
// the buffer queue's protocol, what the server sees of the program, devices by card number, a
// suspended sink, the stream volume and the change handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pulseConnection.h"
#include "pulseWaveService.h"
#include "rowName.h"
#include "testBuffers.h"
#include "testFormats.h"
#include "testProcess.h"
#include "testSignal.h"
#include "testSoundServer.h"
#include "testTiming.h"
#include "unaEvent.h"

using namespace std::chrono_literals;

namespace {

// Opens a capture or playback handle with its buffers prepared; everything is undone at the end.
struct captureHandle {
  pulseWaveService& svc;
  unaEvent event;
  HWAVEIN h = nullptr;
  testBuffers buffers;
  captureHandle(pulseWaveService& s, size_t count, uint32_t bytes, int32_t device = WAVE_MAPPER)
      : svc(s), buffers(count, bytes) {
    const WAVEFORMATEX format = pcmFormat();
    opened = svc.waveInOpen(&h, device, &format, &event, 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) return;
    for (size_t i = 0; i < buffers.size(); ++i) svc.waveInPrepareHeader(h, buffers[i], sizeof(WAVEHDR));
  }
  ~captureHandle() {
    if (!h) return;
    svc.waveInReset(h);
    for (size_t i = 0; i < buffers.size(); ++i) svc.waveInUnprepareHeader(h, buffers[i], sizeof(WAVEHDR));
    svc.waveInClose(h);
  }
  MMRESULT add(size_t i) { return svc.waveInAddBuffer(h, buffers[i], sizeof(WAVEHDR)); }
  MMRESULT opened = MMSYSERR_ERROR;
};

struct playbackHandle {
  pulseWaveService& svc;
  unaEvent event;
  HWAVEOUT h = nullptr;
  testBuffers buffers;
  playbackHandle(pulseWaveService& s, size_t count, uint32_t bytes, int32_t device = WAVE_MAPPER)
      : svc(s), buffers(count, bytes) {
    const WAVEFORMATEX format = pcmFormat();
    opened = svc.waveOutOpen(&h, device, &format, &event, 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) return;
    for (size_t i = 0; i < buffers.size(); ++i) svc.waveOutPrepareHeader(h, buffers[i], sizeof(WAVEHDR));
  }
  ~playbackHandle() {
    if (!h) return;
    svc.waveOutReset(h);
    for (size_t i = 0; i < buffers.size(); ++i) svc.waveOutUnprepareHeader(h, buffers[i], sizeof(WAVEHDR));
    svc.waveOutClose(h);
  }
  MMRESULT write(size_t i) { return svc.waveOutWrite(h, buffers[i], sizeof(WAVEHDR)); }
  uint32_t position() {
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    svc.waveOutGetPosition(h, &t, sizeof t);
    return t.u.sample;
  }
  MMRESULT opened = MMSYSERR_ERROR;
};

bool doneAndOut(const WAVEHDR* h) { return (h->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE; }

// ---- the queue ----

TEST(pulseWaveService, CaptureFillsQueuedBuffersInOrderAndResetReturnsTheRest) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  captureHandle in(svc, 6, kChunkBytes);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  for (size_t i = 0; i < in.buffers.size(); ++i) ASSERT_EQ(in.add(i), MMSYSERR_NOERROR);
  // Nothing is recorded before start.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(in.buffers[0]->dwFlags.load() & WHDR_DONE);
  ASSERT_EQ(svc.waveInStart(in.h), MMSYSERR_NOERROR);
  // The idle test server's monitor may take about 2 s to deliver its first sound.
  ASSERT_TRUE(eventually([&] { return doneAndOut(in.buffers[1]); }, 8s));
  EXPECT_TRUE(doneAndOut(in.buffers[0])) << "buffers finish in the order they were queued";
  EXPECT_EQ(in.buffers[0]->dwBytesRecorded, kChunkBytes);
  EXPECT_EQ(in.buffers[1]->dwBytesRecorded, kChunkBytes);

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(svc.waveInReset(in.h), MMSYSERR_NOERROR);
  EXPECT_LT(msSince(t0), 1000);
  EXPECT_TRUE(in.buffers.allDone()) << "reset returns every buffer before it returns";
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  EXPECT_EQ(svc.waveInGetPosition(in.h, &t, sizeof t), MMSYSERR_NOERROR);
  EXPECT_EQ(t.u.sample, 0u) << "the position restarts at reset";
}

TEST(pulseWaveService, AfterADropCaptureDropsWholeBuffersSoTheyStayOnTheirGrid) {
  REQUIRE_TEST_PULSE();
  // Something playing into the recorded sink at a short latency makes the server hand the recording
  // over in pieces shorter than a buffer, as on a desktop.
  testFile quiet;
  ASSERT_TRUE(quiet.write(std::vector<char>(kRate * 10 * kFrameBytes, 0)));
  auto argv = paCommand("pacat", "src");
  for (auto& arg : argv)
    if (arg.rfind("--latency-msec=", 0) == 0) arg = "--latency-msec=20";
  argv.push_back(quiet.path());
  testProcess player(argv, testProcess::none);
  ASSERT_TRUE(player.started());
  pulseWaveService svc;
  captureHandle in(svc, 10, kChunkBytes);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(in.add(0), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in.h), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return doneAndOut(in.buffers[0]); }, 8s));
  // Nothing queued for a while: the sound of that time is dropped, in the server's pieces (half a
  // buffer here), then buffers come again with room to spare.
  std::this_thread::sleep_for(std::chrono::milliseconds(130));
  for (size_t i = 1; i < in.buffers.size(); ++i) ASSERT_EQ(in.add(i), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return doneAndOut(in.buffers[2]); }, 8s));
  ASSERT_EQ(svc.waveInStop(in.h), MMSYSERR_NOERROR);
  ASSERT_FALSE(doneAndOut(in.buffers[in.buffers.size() - 1])) << "the test needs a buffer still queued at the stop";

  MMTIME t{};
  t.wType = TIME_SAMPLES;
  ASSERT_EQ(svc.waveInGetPosition(in.h, &t, sizeof t), MMSYSERR_NOERROR);
  uint64_t recorded = 0;
  for (size_t i = 0; i < in.buffers.size(); ++i)
    if (doneAndOut(in.buffers[i])) recorded += in.buffers[i]->dwBytesRecorded;
  const uint64_t dropped = uint64_t(t.u.sample) * kFrameBytes - recorded;
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(dropped % kChunkBytes, 0u) << "dropped " << dropped << " bytes: the buffers after it moved off the grid";
}

// Takes the capture's buffers as they come back and queues them again, noting the bytes each
// recorded, until `count` came back or `limit` passed (or a buffer could not be queued again).
struct recordedSizes {
  std::vector<uint32_t> sizes;
  MMRESULT requeued = MMSYSERR_NOERROR;
  bool enough = false;
};

recordedSizes recordBufferSizes(captureHandle& in, size_t count, std::chrono::milliseconds limit) {
  recordedSizes got;
  got.enough = eventually(
      [&] {
        for (size_t i = 0; i < in.buffers.size() && got.requeued == MMSYSERR_NOERROR; ++i) {
          if (!doneAndOut(in.buffers[i])) continue;
          got.sizes.push_back(in.buffers[i]->dwBytesRecorded);
          got.requeued = in.add(i);
        }
        return got.sizes.size() >= count || got.requeued != MMSYSERR_NOERROR;
      },
      limit);
  return got;
}

TEST(pulseWaveService, BuffersOfAChunkOfHalfFramesFinishAsTheServerRecordsTheChunksTime) {
  REQUIRE_TEST_PULSE();
  // 10 ms at 22050 Hz is 220.5 frames: the engine's buffers round up to 221 frames, the server
  // records the time as 220 and 221 frames in turn. A buffer a frame short when the server's piece is
  // in is finished then, not when the next piece brings its last frame (two frames short, beside a
  // client recording at 10 ms: the next test).
  constexpr uint32_t kTenMsBytes = 221 * kFrameBytes;
  pulseWaveService svc;
  svc.setChunkDurationHint(10000);
  captureHandle in(svc, 12, kTenMsBytes);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  for (size_t i = 0; i < in.buffers.size(); ++i) ASSERT_EQ(in.add(i), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in.h), MMSYSERR_NOERROR);
  // Buffers are requeued as they come back, for about a second of sound after the first one.
  const recordedSizes got = recordBufferSizes(in, 100, 10s);
  ASSERT_EQ(got.requeued, MMSYSERR_NOERROR) << "a finished buffer could not be queued again";
  ASSERT_TRUE(got.enough) << got.sizes.size() << " buffers in 10 s";
  const std::vector<uint32_t>& sizes = got.sizes;
  size_t short_ = 0;
  for (uint32_t bytes : sizes) {
    EXPECT_GE(bytes, kTenMsBytes - 2 * kFrameBytes) << "a buffer may lack two frames, no more";
    EXPECT_LE(bytes, kTenMsBytes);
    if (bytes < kTenMsBytes) ++short_;
  }
  // PipeWire records in pieces of its own graph's cycle, resampled: its buffers need not alternate.
  if (!testSoundServerIsPipeWire()) {
    EXPECT_GE(short_, sizes.size() / 4) << short_ << " of " << sizes.size() << " were a frame short";
  }
}

TEST(pulseWaveService, TenMsBuffersTakeEachPieceAsItComesBesideARecorderAtTenMilliseconds) {
  REQUIRE_TEST_PULSE();
  SKIP_ON_TEST_PIPEWIRE("PipeWire hands over pieces of its own graph's cycle, resampled, longer than 10 ms");
  // Another client recording at 10 ms makes the server hand over pieces of 219 and 220 frames, shorter
  // than the engine's 10 ms buffers of 221. A buffer that waited for the frames a piece lacks held the
  // start of the next piece, and from then on every buffer was full only with the piece after the
  // one that brought most of its sound: sound recorded but not handed on, up to a piece (10 ms),
  // which the 10 ms mode's playback cannot spare. Each piece must finish a buffer as it comes: the
  // sound read from the server is all in finished buffers whenever the test looks.
  testProcess recorder(
      {"parec", "--latency-msec=10", "--rate=22050", "--channels=2", "--format=s16le", "--raw", "-d", "src.monitor"},
      testProcess::options{.stdoutFile = "/dev/null"});
  testProcess player({"pacat", "--rate=22050", "--channels=2", "--format=s16le", "--raw", "-d", "src"},
                     testProcess::options{.stdinFile = "/dev/zero", .stdoutFile = "/dev/null"});
  ASSERT_TRUE(recorder.started() && player.started());
  constexpr uint32_t kTenMsBytes = 221 * kFrameBytes;
  pulseWaveService svc;
  svc.setChunkDurationHint(10000);
  captureHandle in(svc, 12, kTenMsBytes);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  for (size_t i = 0; i < in.buffers.size(); ++i) ASSERT_EQ(in.add(i), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in.h), MMSYSERR_NOERROR);
  // Looks for 3 s (the buffers' ends moved through the pieces in about 2.2 s): the position first,
  // then the buffers finished by then or later, so a piece that comes between the two is never
  // taken for sound held back.
  uint64_t handedOn = 0;
  size_t looks = 0, heldBack = 0, buffers = 0;
  MMRESULT requeued = MMSYSERR_NOERROR;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end && requeued == MMSYSERR_NOERROR) {
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    ASSERT_EQ(svc.waveInGetPosition(in.h, &t, sizeof t), MMSYSERR_NOERROR);
    for (size_t i = 0; i < in.buffers.size() && requeued == MMSYSERR_NOERROR; ++i) {
      if (!doneAndOut(in.buffers[i])) continue;
      handedOn += in.buffers[i]->dwBytesRecorded;
      ++buffers;
      requeued = in.add(i);
    }
    const uint64_t read = uint64_t(t.u.sample) * kFrameBytes;
    if (buffers > 10) {  // past the start
      ++looks;
      if (read > handedOn + 2 * kFrameBytes) ++heldBack;
    }
    std::this_thread::sleep_for(3ms);
  }
  ASSERT_EQ(requeued, MMSYSERR_NOERROR) << "a finished buffer could not be queued again";
  ASSERT_GT(looks, 100u) << buffers << " buffers in 3 s";
  EXPECT_LE(heldBack, looks / 10) << "sound was read but held back from the engine at " << heldBack << " of " << looks
                                  << " looks";
}

TEST(pulseWaveService, WholeFrameBuffersFinishFullBesideARecorderAtTenMilliseconds) {
  REQUIRE_TEST_PULSE();
  // 20 ms at 22050 Hz is 441 frames, a whole number (so is the engine's 40 ms). Another client
  // recording the same source at 10 ms makes the server hand over pieces of 219-220 frames, and a
  // buffer's end may fall a frame before a piece's end: such a buffer is not finished short (the
  // engine would take it a chunk late). Each buffer's end moves by two frames against the pieces.
  // (A player keeps src rendering, in the pieces its short latency asks for.)
  testProcess recorder(
      {"parec", "--latency-msec=10", "--rate=22050", "--channels=2", "--format=s16le", "--raw", "-d", "src.monitor"},
      testProcess::options{.stdoutFile = "/dev/null"});
  testProcess player({"pacat", "--rate=22050", "--channels=2", "--format=s16le", "--raw", "-d", "src"},
                     testProcess::options{.stdinFile = "/dev/zero", .stdoutFile = "/dev/null"});
  ASSERT_TRUE(recorder.started() && player.started());
  pulseWaveService svc;
  constexpr uint32_t kBufferBytes = kChunkBytes / 2;
  svc.setChunkDurationHint(20000);
  captureHandle in(svc, 10, kBufferBytes);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  for (size_t i = 0; i < in.buffers.size(); ++i) ASSERT_EQ(in.add(i), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in.h), MMSYSERR_NOERROR);
  const recordedSizes got = recordBufferSizes(in, 400, 20s);
  ASSERT_EQ(got.requeued, MMSYSERR_NOERROR) << "a finished buffer could not be queued again";
  ASSERT_TRUE(got.enough) << got.sizes.size() << " buffers in 20 s";
  const std::vector<uint32_t>& sizes = got.sizes;
  size_t short_ = 0;
  for (uint32_t bytes : sizes) short_ += bytes < kBufferBytes ? 1 : 0;
  EXPECT_EQ(short_, 0u) << short_ << " of " << sizes.size() << " buffers were finished short";
}

TEST(pulseWaveService, TenMsPlaybackHoldsItsLevelWhereTheSinkRunsAheadOfTheSource) {
  REQUIRE_TEST_PULSE();
  SKIP_ON_TEST_PIPEWIRE("PipeWire runs both null sinks in one graph, on one clock");
  // Beside a player at 10 ms the null sink dst takes sound about 500 ppm faster than src.monitor
  // records it (the server counts each piece it renders in whole microseconds; a frame at 22050 Hz is
  // 45.35 us). A 10 ms stream fed from the recording keeps two chunks at the server; following its
  // level, it holds them, at a rate a few hundred ppm below its own.
  testProcess player(
      {"pacat", "--latency-msec=10", "--rate=22050", "--channels=2", "--format=s16le", "--raw", "-d", "dst"},
      testProcess::options{.stdinFile = "/dev/zero", .stdoutFile = "/dev/null"});
  testProcess feed({"pacat", "--rate=22050", "--channels=2", "--format=s16le", "--raw", "-d", "src"},
                   testProcess::options{.stdinFile = "/dev/zero", .stdoutFile = "/dev/null"});
  ASSERT_TRUE(player.started() && feed.started());
  constexpr uint32_t kTenMsBytes = 221 * kFrameBytes;
  pulseWaveService svc;
  svc.setChunkDurationHint(10000);
  captureHandle in(svc, 8, kTenMsBytes);
  playbackHandle out(svc, 8, kTenMsBytes);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  for (size_t i = 0; i < in.buffers.size(); ++i) ASSERT_EQ(in.add(i), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in.h), MMSYSERR_NOERROR);
  // Each recorded buffer goes to a free playback buffer; after each write the level is what was
  // handed over less the position.
  uint64_t handedOver = 0;
  double early = 0, late = 0;
  size_t earlyLooks = 0, lateLooks = 0;
  const auto start = std::chrono::steady_clock::now();
  for (double t = 0; t < 25; t = msSince(start) / 1000.0) {
    in.event.waitFor(100);
    for (size_t i = 0; i < in.buffers.size(); ++i) {
      if (!doneAndOut(in.buffers[i])) continue;
      for (size_t j = 0; j < out.buffers.size(); ++j) {
        if (out.buffers[j]->dwFlags.load() & WHDR_INQUEUE) continue;
        std::memcpy(out.buffers[j]->lpData, in.buffers[i]->lpData, in.buffers[i]->dwBytesRecorded);
        out.buffers[j]->dwBufferLength = in.buffers[i]->dwBytesRecorded;
        ASSERT_EQ(out.write(j), MMSYSERR_NOERROR);
        handedOver += in.buffers[i]->dwBytesRecorded;
        const double levelMs = double(handedOver / kFrameBytes - out.position()) * 1000.0 / 22050;
        if (t >= 4 && t < 8) early += levelMs, ++earlyLooks;
        if (t >= 21) late += levelMs, ++lateLooks;
        break;
      }
      ASSERT_EQ(in.add(i), MMSYSERR_NOERROR);
    }
  }
  ASSERT_GT(earlyLooks, 100u);
  ASSERT_GT(lateLooks, 100u);
  pulseWaveStreamStats stats;
  ASSERT_TRUE(svc.streamStats(out.h, stats));
  early /= double(earlyLooks);
  late /= double(lateLooks);
  // Played at its own rate the stream runs dry every few seconds (7 underflows in 25 s) and starts
  // again from the pre-buffer; one is allowed for a pause of a loaded machine.
  EXPECT_LE(stats.underflows, 1u) << "the stream played at " << stats.playRate << " Hz";
  EXPECT_NEAR(late, early, 4.0) << "the level at the server moved from " << early << " to " << late << " ms";
  EXPECT_LT(stats.playRate, 22050u) << "the sink runs ahead: the stream is played slower";
}

TEST(pulseWaveService, TellsTheRateOfTheSourceAndSinkItWouldOpen) {
  REQUIRE_TEST_PULSE();
  // A sink of its own rate made the default for a moment tells the rate apart from the server's own.
  const std::string sink = uniqueTestName("rate_sink");
  loadedModules modules;
  ASSERT_TRUE(modules.load({"module-null-sink", "sink_name=" + sink, "rate=44100", "channels=2", "format=s16le"}));
  pulseWaveService svc;
  ASSERT_TRUE(eventually(
      [&] {
        return pactl({"set-default-sink", sink}).empty() && svc.waveOutGetDeviceRate(-1) == 44100;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(50)))
      << svc.waveOutGetDeviceRate(-1);
  pactl({"set-default-source", sink + ".monitor"});
  EXPECT_EQ(svc.waveInGetDeviceRate(-1), 44100u);
  pactl({"set-default-sink", "dst"});
  pactl({"set-default-source", "src.monitor"});
  const uint32_t serverRate =
      uint32_t(std::atoi(std::getenv("TONVELL_TEST_PULSE_RATE") ? std::getenv("TONVELL_TEST_PULSE_RATE") : "22050"));
  EXPECT_EQ(svc.waveInGetDeviceRate(-1), serverRate) << "src.monitor";
  EXPECT_EQ(svc.waveOutGetDeviceRate(-1), serverRate) << "dst";
  EXPECT_EQ(svc.waveInGetDeviceRate(int32_t(svc.waveInGetNumDevs()) + 5), 0u) << "no such card";
}

TEST(pulseWaveService, ALoneBufferShorterThanThePreBufferIsPlayedToTheEnd) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  // The server waits for two chunks before it plays; the last sound of a stream may be less. (PipeWire
  // plays it only with silence after it, which the position must not count.)
  playbackHandle out(svc, 2, kChunkBytes / 2);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(out.write(0), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return doneAndOut(out.buffers[0]); }, 3s));
  EXPECT_EQ(out.position(), kChunkBytes / 2 / kFrameBytes);
  // Sound that follows later ends where its own frames end, whatever silence came between.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(out.write(1), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return doneAndOut(out.buffers[1]); }, 3s));
  EXPECT_EQ(out.position(), kChunkBytes / kFrameBytes);
}

TEST(pulseWaveService, PlayingOutIsAnUnderflowOnlyWhenMoreSoundFollows) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  // When a pause of the machine makes the sound come late, all that was queued may play out just
  // before the late sound arrives at once: the server ran dry with nothing of ours left, and then
  // the sound goes on - an underflow the playback side must hear of. The end of a sound is none.
  playbackHandle out(svc, 4, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(out.write(i), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return doneAndOut(out.buffers[2]); }, 5s));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's report comes in
  EXPECT_EQ(svc.waveOutGetUnderflowCount(out.h), 0u) << "the end of the sound";
  ASSERT_EQ(out.write(3), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return svc.waveOutGetUnderflowCount(out.h) == 1; }, 2s))
      << "sound followed: " << svc.waveOutGetUnderflowCount(out.h);
}

TEST(pulseWaveService, AnEmptyBufferFinishesAtOnce) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  playbackHandle out(svc, 1, 0);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(out.write(0), MMSYSERR_NOERROR);
  EXPECT_TRUE(doneAndOut(out.buffers[0]));
}

// ---- what the server sees ----

TEST(pulseWaveService, TheServerListsTheProgramAsTonvellWithItsStreams) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  captureHandle in(svc, 2, kChunkBytes);
  playbackHandle out(svc, 2, kChunkBytes);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  const std::string clients = pactl({"list", "clients"});
  EXPECT_NE(clients.find("application.name = \"Tonvell\""), std::string::npos) << clients;
  EXPECT_NE(clients.find("application.icon_name = \"audio-input-microphone\""), std::string::npos);
  EXPECT_NE(clients.find("application.id = \"tonvell\""), std::string::npos);

  const std::string recording = listBlock("source-outputs", "Source Output", svc.serverIndex(in.h));
  EXPECT_NE(recording.find("media.name = \"Tonvell capture\""), std::string::npos) << recording;
  EXPECT_NE(recording.find("media.role = \"production\""), std::string::npos);
  const std::string playing = listBlock("sink-inputs", "Sink Input", svc.serverIndex(out.h));
  EXPECT_NE(playing.find("media.name = \"Tonvell playback\""), std::string::npos) << playing;

  // One connection serves both streams: the server sees one client of ours.
  size_t count = 0;
  for (size_t at = clients.find("application.name = \"Tonvell\""); at != std::string::npos;
       at = clients.find("application.name = \"Tonvell\"", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

TEST(pulseWaveService, TheServerBuffersWhatTheEngineQueuesAndNoMore) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  playbackHandle out(svc, 2, kChunkBytes);
  captureHandle in(svc, 2, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(out.write(0), MMSYSERR_NOERROR);
  ASSERT_EQ(in.add(0), MMSYSERR_NOERROR);
  pulseWaveStreamStats stats;
  ASSERT_TRUE(svc.streamStats(out.h, stats));
  EXPECT_EQ(stats.chunkBytes, kChunkBytes);
  ASSERT_TRUE(svc.streamStats(in.h, stats));
  EXPECT_EQ(stats.chunkBytes, kChunkBytes);
  // The server reports the latency it set up: for playback about two chunks (80 ms) plus the sink's.
  const std::string playing = listBlock("sink-inputs", "Sink Input", svc.serverIndex(out.h));
  EXPECT_NE(playing.find("Buffer Latency:"), std::string::npos) << playing;
}

// The sink's configured latency in usec, from "Latency: N usec, configured M usec"; -1 unknown.
long configuredSinkLatencyUs(uint32_t sinkIndex) {
  const std::string block = listBlock("sinks", "Sink", sinkIndex);
  const size_t at = block.find("configured ");
  return at == std::string::npos ? -1 : std::atol(block.c_str() + at + 11);
}

TEST(pulseWaveService, TheSinkIsLeftAChunkToRenderAtATime) {
  // A playback stream whose target length is all stream buffer leaves the sink its minimum latency:
  // the server then wakes every few ms for it and takes several times the CPU of the whole client.
  REQUIRE_TEST_PULSE();
  SKIP_ON_TEST_PIPEWIRE("PipeWire reports no configured latency for its sinks (0 usec)");
  pulseWaveService svc;
  playbackHandle out(svc, 2, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(out.write(0), MMSYSERR_NOERROR);
  ASSERT_EQ(out.write(1), MMSYSERR_NOERROR);
  const std::string playing = listBlock("sink-inputs", "Sink Input", svc.serverIndex(out.h));
  const size_t at = playing.find("Sink: ");
  ASSERT_NE(at, std::string::npos) << playing;
  const uint32_t sink = uint32_t(std::atol(playing.c_str() + at + 6));
  long configured = -1;
  EXPECT_TRUE(eventually([&] { return (configured = configuredSinkLatencyUs(sink)) >= 20000; }, 2s, 20ms))
      << "the sink renders " << configured << " usec at a time for 40 ms chunks";
  EXPECT_LE(configured, 60000) << "a chunk, not the server's default";
}

// ---- devices ----

// Two null sinks standing for ALSA cards 0 and 1, loaded for the test and unloaded after it.
class pulseWaveCards : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PULSE();
    for (int card = 0; card < 2; ++card) {
      const std::string n = std::to_string(card);
      const std::string module =
          pactl({"load-module", "module-null-sink", "sink_name=card" + n, "rate=22050", "channels=2", "format=s16le",
                 // The properties are one module argument: quoted for the server's argument parser.
                 "sink_properties='device.description=Card" + n + " alsa.card=" + n + " device.class=sound'"});
      ASSERT_FALSE(module.empty()) << "cannot load a null sink";
      modules_.push_back(module.substr(0, module.find('\n')));
    }
  }
  void TearDown() override {
    for (const auto& m : modules_) pactl({"unload-module", m});
  }
  std::vector<std::string> modules_;
};

TEST_F(pulseWaveCards, ChoosingCardNOpensThatCardsSinkAndSource) {
  pulseWaveService svc;
  ASSERT_EQ(svc.waveOutGetNumDevs(), 2u) << "the test sinks src and dst are no cards; card0 and card1 are";
  EXPECT_EQ(svc.waveInGetNumDevs(), 2u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(svc.waveOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Card1");

  for (int32_t card = 0; card < 2; ++card) {
    SCOPED_TRACE(card);
    // Capture on the other card: a card's capture never records the monitor its own playback plays into.
    playbackHandle out(svc, 1, kChunkBytes, card);
    captureHandle in(svc, 1, kChunkBytes, 1 - card);
    ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
    ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
    const std::string name = "card" + std::to_string(card);
    const std::string other = "card" + std::to_string(1 - card);
    const auto sinkIndex = std::to_string(svc.serverIndex(out.h));
    const auto sourceIndex = std::to_string(svc.serverIndex(in.h));
    std::string sink, source;
    for (const auto& row : shortList("sink-inputs"))
      if (row.size() > 1 && row[0] == sinkIndex) sink = nameOfIndex("sinks", row[1]);
    for (const auto& row : shortList("source-outputs"))
      if (row.size() > 1 && row[0] == sourceIndex) source = nameOfIndex("sources", row[1]);
    EXPECT_EQ(sink, name);
    // A null sink has no recording source of its own: the card's capture records its monitor.
    EXPECT_EQ(source, other + ".monitor");
  }
  HWAVEOUT h = nullptr;
  const WAVEFORMATEX format = pcmFormat();
  unaEvent event;
  EXPECT_EQ(svc.waveOutOpen(&h, 2, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_BADDEVICEID);
}

std::string errorTextOf(pulseWaveService& svc, MMRESULT code) {
  char text[MAXERRORLENGTH] = {};
  svc.waveInGetErrorTextA(code, text, sizeof text);
  return text;
}

// An output-only card records its sink's monitor: with our playback on that sink it would record
// itself, and a sound would circle for ever. The open is refused, whichever stream comes first.
TEST_F(pulseWaveCards, ACaptureNeverRecordsTheMonitorOfTheSinkOurPlaybackPlaysInto) {
  pulseWaveService svc;
  {
    playbackHandle out(svc, 1, kChunkBytes, 0);
    ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
    captureHandle in(svc, 1, kChunkBytes, 0);
    EXPECT_EQ(in.opened, MMSYSERR_ALLOCATED);
    EXPECT_NE(errorTextOf(svc, MMSYSERR_ALLOCATED).find("own output"), std::string::npos);
  }
  // Capture first: the playback's open fails the capture instead.
  captureHandle in(svc, 2, kChunkBytes, 0);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(in.add(0), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in.h), MMSYSERR_NOERROR);
  playbackHandle out(svc, 1, kChunkBytes, 0);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  EXPECT_TRUE(
      eventually([&] { return svc.waveInGetFailure(in.h) == MMSYSERR_ALLOCATED; }, std::chrono::milliseconds(2000)));
  EXPECT_TRUE(eventually([&] { return doneAndOut(in.buffers[0]); }, std::chrono::milliseconds(1000)))
      << "the queued buffer comes back";
  EXPECT_EQ(in.add(1), MMSYSERR_ALLOCATED);
}

// The server moves a capture when its source goes (a card unplugged) or the default changes; moved
// onto the monitor of our own sink it fails at once, and the loss notice says so without a queue call.
TEST(pulseWaveService, ACaptureMovedOntoTheMonitorOfOurOwnSinkFails) {
  REQUIRE_TEST_PULSE();
  // WirePlumber remembers where a program's stream was moved and sends the program's next captures
  // there too: every later test's capture would be on our own monitor (and rightly refused).
  SKIP_ON_TEST_PIPEWIRE("a moved stream's target outlives the test on PipeWire");
  pulseWaveService svc;
  playbackHandle out(svc, 1, kChunkBytes);
  captureHandle in(svc, 2, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  ASSERT_EQ(in.opened, MMSYSERR_NOERROR);
  unaEvent lossEvent;
  svc.waveInSetLossEvent(in.h, &lossEvent);
  ASSERT_EQ(in.add(0), MMSYSERR_NOERROR);
  ASSERT_EQ(svc.waveInStart(in.h), MMSYSERR_NOERROR);
  const uint32_t sink = svc.serverIndex(out.h);
  std::string ownMonitor;
  for (const auto& row : shortList("sink-inputs"))
    if (row.size() > 1 && row[0] == std::to_string(sink)) ownMonitor = nameOfIndex("sinks", row[1]) + ".monitor";
  ASSERT_FALSE(ownMonitor.empty());
  EXPECT_EQ(svc.waveInGetFailure(in.h), MMSYSERR_NOERROR) << "the default source is not our own monitor";
  pactl({"move-source-output", std::to_string(svc.serverIndex(in.h)), ownMonitor});
  EXPECT_TRUE(lossEvent.waitFor(2000)) << "no loss notice";
  EXPECT_TRUE(
      eventually([&] { return svc.waveInGetFailure(in.h) == MMSYSERR_ALLOCATED; }, std::chrono::milliseconds(2000)));
  EXPECT_EQ(in.add(1), MMSYSERR_ALLOCATED);
}

TEST(pulseWaveService, TheChangeHandlerHearsOfANewDevice) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  ASSERT_TRUE(pulseConnection::shared().connect(5000));
  static std::atomic<int> calls{0};
  calls = 0;
  svc.setChangeHandler([](void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }, &calls);
  const std::string module =
      pactl({"load-module", "module-null-sink", "sink_name=extra", "sink_properties=device.description=extra"});
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(eventually([&] { return calls.load() > 0; }, 3s));
  pactl({"unload-module", module.substr(0, module.find('\n'))});
  svc.setChangeHandler(nullptr, nullptr);
}

// ---- volume and suspension ----

TEST(pulseWaveService, TheStreamVolumeIsSetOnTheServer) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
  playbackHandle out(svc, 1, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  uint32_t volume = 0;
  ASSERT_EQ(svc.waveOutGetVolume(out.h, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  ASSERT_EQ(svc.waveOutSetVolume(out.h, 0x00008000), MMSYSERR_NOERROR);  // left half, right silent
  ASSERT_EQ(svc.waveOutGetVolume(out.h, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0x00008000u);
  const uint32_t index = svc.serverIndex(out.h);
  EXPECT_TRUE(eventually(
      [&] {
        const std::string block = listBlock("sink-inputs", "Sink Input", index);
        return block.find("front-right: 0 /") != std::string::npos &&
               block.find("front-left: 65536 /") == std::string::npos;
      },
      3s))
      << listBlock("sink-inputs", "Sink Input", index);
  ASSERT_EQ(svc.waveOutSetVolume(out.h, 0xFFFFFFFF), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually(
      [&] {
        const std::string block = listBlock("sink-inputs", "Sink Input", index);
        return block.find("front-left: 65536 / 100%") != std::string::npos &&
               block.find("front-right: 65536 / 100%") != std::string::npos;
      },
      3s))
      << "unity gain is the server's 100 %: " << listBlock("sink-inputs", "Sink Input", index);
}

TEST(pulseWaveService, ASuspendedSinkPausesPlaybackWithoutAnError) {
  REQUIRE_TEST_PULSE();
  SKIP_ON_TEST_PIPEWIRE("PipeWire's null sinks play on through a suspend");
  pulseWaveService svc;
  playbackHandle out(svc, 3, kChunkBytes);
  ASSERT_EQ(out.opened, MMSYSERR_NOERROR);
  // Keep the sink busy with a steady queue, as the engine does.
  auto keepPlaying = [&] {
    for (size_t i = 0; i < out.buffers.size(); ++i)
      if (doneAndOut(out.buffers[i]) || !(out.buffers[i]->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)))
        if (out.write(i) != MMSYSERR_NOERROR) return false;
    return true;
  };
  auto playFor = [&](int ms) {
    const auto t0 = std::chrono::steady_clock::now();
    while (msSince(t0) < ms) {
      if (!keepPlaying()) return false;
      out.event.waitFor(50);
    }
    return true;
  };
  ASSERT_TRUE(playFor(500));
  const uint32_t before = out.position();
  EXPECT_GT(before, 0u);

  pactl({"suspend-sink", "dst", "1"});
  ASSERT_TRUE(playFor(1000)) << "a queue call failed while the sink was suspended";
  const uint32_t suspendedAt = out.position();
  ASSERT_TRUE(playFor(4000)) << "a queue call failed while the sink was suspended";
  EXPECT_LT(out.position() - suspendedAt, kRate / 2) << "playback went on although its sink was suspended";
  pulseWaveStreamStats stats;
  ASSERT_TRUE(svc.streamStats(out.h, stats));
  EXPECT_EQ(stats.failure, 0u);

  pactl({"suspend-sink", "dst", "0"});
  const uint32_t resumedAt = out.position();
  ASSERT_TRUE(playFor(1500));
  EXPECT_GT(out.position(), resumedAt + kRate / 2) << "playback did not resume";
  ASSERT_TRUE(svc.streamStats(out.h, stats));
  EXPECT_EQ(stats.failure, 0u);
}

}  // namespace
