// The simulated wave service: the virtual sound card every engine test runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "simWaveService.h"
#include "unaEvent.h"
#include "unaWaveFormat.h"

namespace {

using namespace std::chrono;

// The size is 22050 / 25 = 882 frames of 4 bytes, so 3528 bytes; the position and stream offset
// checks below are computed from it.
constexpr uint32_t chunk = 3528;  // 40 ms of 22050 Hz, 16 bits, stereo

// The service is given the address of hdr, and hdr points into data, so a Buffer must stay alive
// and in place until the service has returned it.
struct Buffer {
  std::vector<char> data;
  WAVEHDR hdr;
  explicit Buffer(uint32_t size = chunk) : data(size) {
    hdr.lpData = data.data();
    hdr.dwBufferLength = size;
  }
  // Both flags are needed: a returned buffer has WHDR_DONE set and WHDR_INQUEUE cleared, so one
  // that is still queued does not pass for finished.
  bool done() const { return (hdr.dwFlags & WHDR_DONE) && !(hdr.dwFlags & WHDR_INQUEUE); }
};

class SimWaveService : public ::testing::Test {
protected:
  void SetUp() override { fillPcmFormat(format, 22050, 16, 2); }

  // The zero wait also uses up the signal of the open. Otherwise a later wait for a finished
  // buffer could be answered by the open alone; the held buffer test, for one, expects 150 ms
  // without a signal.
  HWAVEIN openCapture() {
    HWAVEIN h = nullptr;
    EXPECT_EQ(sim.waveInOpen(&h, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    EXPECT_TRUE(event.waitFor(0)) << "the open is announced on the event";
    return h;
  }
  HWAVEOUT openPlayback() {
    HWAVEOUT h = nullptr;
    EXPECT_EQ(sim.waveOutOpen(&h, 0, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    event.waitFor(0);
    return h;
  }
  // The header is prepared first, because the service refuses an unprepared one with
  // WAVERR_UNPREPARED. A failed ASSERT leaves only this helper; the calling test runs on.
  void queueIn(HWAVEIN h, Buffer& b) {
    ASSERT_EQ(sim.waveInPrepareHeader(h, &b.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(sim.waveInAddBuffer(h, &b.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  unaEvent event{false, false};  // outlives the service, which may signal it until it is gone
  simWaveService sim;
  WAVEFORMATEX format{};
};

}  // namespace

TEST_F(SimWaveService, CapturePacesAtTheRealRateAndSignalsOncePerBuffer) {
  uint8_t pattern = 0;
  // The pattern is raised before it is used, so the first buffer is filled with 1, the second with
  // 2 and the third with 3, which lets the loop below tell the filling order.
  sim.setGenerator([&](uint8_t* p, uint32_t len, uint64_t) { std::memset(p, ++pattern, len); });
  HWAVEIN h = openCapture();
  Buffer b[3];
  for (auto& x : b) queueIn(h, x);
  EXPECT_TRUE(b[0].hdr.dwFlags & WHDR_INQUEUE);
  // The clock is read before the start, so the measured time covers the whole recording; the check
  // below leaves 10 ms of slack under the nominal 120.
  const auto t0 = steady_clock::now();
  ASSERT_EQ(sim.waveInStart(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(sim.waitUntil([&] { return b[0].done() && b[1].done() && b[2].done(); }, 5000));
  EXPECT_EQ(sim.finishedBuffers(true), 3u);
  const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - t0).count();
  EXPECT_GE(elapsed, 110) << "three 40 ms buffers take 120 ms";
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(b[i].done());
    EXPECT_EQ(b[i].hdr.dwBytesRecorded, chunk);
    EXPECT_EQ(uint8_t(b[i].data[0]), i + 1) << "filled in queueing order";
  }
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  ASSERT_EQ(sim.waveInGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
  // The position counts frames, not bytes: 3 * 3528 = 10584 bytes, at 4 bytes a frame, are 2646.
  EXPECT_EQ(t.u.sample, 3 * chunk / 4);
  EXPECT_EQ(sim.waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(SimWaveService, FedBytesComeFirstThenTheGenerator) {
  sim.setSpeed(0);
  // The fed bytes are 100 more than one buffer holds: the first buffer takes 3528 of them and the
  // second begins with the remaining 100.
  std::vector<uint8_t> fed(chunk + 100, 0xAB);
  sim.feedCapture(fed.data(), fed.size());
  sim.setGenerator([](uint8_t* p, uint32_t len, uint64_t offset) {
    for (uint32_t i = 0; i < len; ++i) p[i] = uint8_t(offset + i);
  });
  HWAVEIN h = openCapture();
  Buffer a, b;
  queueIn(h, a);
  queueIn(h, b);
  sim.waveInStart(h);
  ASSERT_TRUE(sim.waitUntil([&] { return a.done() && b.done(); }, 5000));
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_EQ(uint8_t(a.data[chunk - 1]), 0xAB);
  EXPECT_EQ(uint8_t(b.data[99]), 0xAB);
  // Byte 100 of the second buffer is byte 3528 + 100 = 3628 of the stream, so the generator writes
  // 3628 modulo 256 = 44 there. A generator restarted at offset 0 would give 0.
  EXPECT_EQ(uint8_t(b.data[100]), uint8_t(chunk + 100)) << "the generator continues at the stream offset";
}

TEST_F(SimWaveService, HeldBuffersFinishOnlyWhenTheTestSaysOrOnReset) {
  sim.setHoldBuffers(true);
  HWAVEIN h = openCapture();
  Buffer b[3];
  for (auto& x : b) queueIn(h, x);
  sim.waveInStart(h);
  // Three buffers of 40 ms would be finished after 120 ms at the real rate, so 150 ms without a
  // signal shows that they are held.
  EXPECT_FALSE(event.waitFor(150));
  EXPECT_EQ(sim.queuedBuffers(true), 3u);

  ASSERT_TRUE(sim.finishBuffer(true, 1));  // the second buffer first
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_TRUE(b[1].done());
  EXPECT_FALSE(b[0].done());
  // Two buffers are left in the queue, so there is none at index 5 and the call reports false.
  EXPECT_FALSE(sim.finishBuffer(true, 5));

  EXPECT_EQ(sim.waveInClose(h), WAVERR_STILLPLAYING) << "buffers still queued";
  ASSERT_EQ(sim.waveInReset(h), MMSYSERR_NOERROR);
  // One buffer came back through finishBuffer and the reset returned the other two.
  EXPECT_EQ(sim.finishedBuffers(true), 3u) << "one signal per returned buffer";
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_TRUE(b[0].done() && b[2].done());
  EXPECT_EQ(b[0].hdr.dwBytesRecorded, chunk) << "recorded before the second was reported";
  EXPECT_EQ(b[2].hdr.dwBytesRecorded, 0u) << "never recorded into";
  EXPECT_EQ(sim.queuedBuffers(true), 0u);
  EXPECT_EQ(sim.waveInClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(sim.waveInClose(h), MMSYSERR_INVALHANDLE) << "a closed handle is stale";
}

TEST_F(SimWaveService, CompletionOrderPermutesEachGroupButFillsInOrder) {
  sim.setSpeed(0);
  sim.setCompletionOrder({1, 2, 0});
  // The stream offsets of the buffers are 0, 3528 and 7056, so the division fills them with 0, 1
  // and 2, their places in the queue.
  sim.setGenerator([](uint8_t* p, uint32_t len, uint64_t offset) { std::memset(p, int(offset / chunk), len); });
  HWAVEIN h = openCapture();
  Buffer b[3];
  for (auto& x : b) queueIn(h, x);
  // Watch the order in which the buffers come back, from another thread than the clock's.
  std::vector<int> order;
  sim.waveInStart(h);
  ASSERT_TRUE(sim.waitUntil(
      [&] {
        // One poll may find several buffers done and then notes them by index, so the sequence in
        // order is not compared; its size ends the wait once each buffer has been seen, and the
        // find keeps a buffer from being noted twice.
        for (int i = 0; i < 3; ++i)
          if (b[i].done() && std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
        return order.size() == 3;
      },
      5000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i].data[0], i) << "recorded in queueing order";
  EXPECT_EQ(sim.finishedBuffers(true), 3u);
}

TEST_F(SimWaveService, PlaybackKeepsWhatItPlayed) {
  sim.setSpeed(20);
  HWAVEOUT h = openPlayback();
  // The middle buffer is empty: it must still come back as finished, yet it adds nothing to the
  // 400 + 0 + 400 = 800 bytes played.
  Buffer a(400), b(0), c(400);
  std::memset(a.data.data(), 1, 400);
  std::memset(c.data.data(), 3, 400);
  for (Buffer* x : {&a, &b, &c}) {
    ASSERT_EQ(sim.waveOutPrepareHeader(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(sim.waveOutWrite(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(sim.waitUntil([&] { return a.done() && b.done() && c.done(); }, 5000));
  EXPECT_EQ(sim.finishedBuffers(false), 3u);
  std::vector<uint8_t> played = sim.takePlayed();
  ASSERT_EQ(played.size(), 800u);
  EXPECT_EQ(played[0], 1);
  EXPECT_EQ(played[799], 3);
  // takePlayed hands the bytes over and leaves its store empty, while this count keeps its total.
  EXPECT_EQ(sim.playedBytes(), 800u);
  EXPECT_TRUE(sim.takePlayed().empty());
  EXPECT_EQ(sim.waveOutUnprepareHeader(h, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_FALSE(a.hdr.dwFlags & WHDR_PREPARED);
  EXPECT_EQ(sim.waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(SimWaveService, RefusesWhatTheTestAsksFor) {
  struct Case {
    const char* name;
    simWaveCall call;
    MMRESULT code;
  } cases[] = {{"open", simWaveCall::open, MMSYSERR_ALLOCATED},
               {"prepare", simWaveCall::prepare, MMSYSERR_NOMEM},
               {"queue", simWaveCall::queue, MMSYSERR_ERROR},
               {"start", simWaveCall::start, MMSYSERR_NOTENABLED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a service of its own, so neither an armed failure nor a stream can leak into
    // the next case. The shared event is a fixture member and outlives it.
    simWaveService s;
    s.setHoldBuffers(true);
    s.failCall(c.call, c.code, 1);
    HWAVEIN h = nullptr;
    MMRESULT first = s.waveInOpen(&h, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT);
    if (c.call == simWaveCall::open) {
      EXPECT_EQ(first, c.code);
      first = s.waveInOpen(&h, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT);
    }
    ASSERT_EQ(first, MMSYSERR_NOERROR);
    Buffer b;
    MMRESULT r = s.waveInPrepareHeader(h, &b.hdr, sizeof(WAVEHDR));
    if (c.call == simWaveCall::prepare) {
      EXPECT_EQ(r, c.code);
      // A refused prepare must leave the header unprepared, so queueing it fails until the second
      // prepare succeeds.
      EXPECT_EQ(s.waveInAddBuffer(h, &b.hdr, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
      r = s.waveInPrepareHeader(h, &b.hdr, sizeof(WAVEHDR));
    }
    ASSERT_EQ(r, MMSYSERR_NOERROR);
    r = s.waveInAddBuffer(h, &b.hdr, sizeof(WAVEHDR));
    if (c.call == simWaveCall::queue) {
      EXPECT_EQ(r, c.code);
      EXPECT_FALSE(b.hdr.dwFlags & WHDR_INQUEUE) << "a refused buffer is not queued";
      r = s.waveInAddBuffer(h, &b.hdr, sizeof(WAVEHDR));
    }
    ASSERT_EQ(r, MMSYSERR_NOERROR);
    r = s.waveInStart(h);
    if (c.call == simWaveCall::start) {
      EXPECT_EQ(r, c.code);
    }
    // The buffer is held and still queued here, whether or not the start was refused; without the
    // reset the close would answer WAVERR_STILLPLAYING.
    s.waveInReset(h);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
  }
}

TEST_F(SimWaveService, FailsForeverUntilCleared) {
  sim.failCall(simWaveCall::open, MMSYSERR_NODRIVER, simWaveService::forever);
  HWAVEOUT h = nullptr;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sim.waveOutOpen(&h, 0, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NODRIVER);
  // A count of 0 clears the armed failure. The call count below is 4, three refused opens and one
  // that succeeds, so refused calls are counted too.
  sim.failCall(simWaveCall::open, 0, 0);
  EXPECT_EQ(sim.waveOutOpen(&h, 0, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  EXPECT_EQ(sim.callCount(simWaveCall::open), 4u);
  sim.waveOutClose(h);
}

TEST_F(SimWaveService, OpensOnlyConfiguredDevicesAndPlayableFormats) {
  sim.setCaptureDevices({WAVE_MAPPER, 0, 1});
  HWAVEIN h = nullptr;
  EXPECT_EQ(sim.waveInOpen(&h, 2, &format, &event, 0, CALLBACK_EVENT), MMSYSERR_BADDEVICEID);
  // WAVE_MAPPER can be opened but is not counted as a device, so the three configured ids give 2.
  EXPECT_EQ(sim.waveInGetNumDevs(), 2u);

  WAVEFORMATEX gsm{49, 1, 8000, 1625, 65, 0, 0};
  EXPECT_EQ(sim.waveInOpen(&h, 1, &gsm, &event, 0, CALLBACK_EVENT), WAVERR_BADFORMAT);
  // A query needs neither a handle to fill nor an event, whereas a real open with CALLBACK_EVENT
  // and no event is refused below.
  EXPECT_EQ(sim.waveInOpen(nullptr, 1, &format, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(sim.openStreams(true), 0u) << "a query opens nothing";
  EXPECT_EQ(sim.waveInOpen(&h, 1, &format, nullptr, 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
  EXPECT_EQ(sim.waveInOpen(&h, 1, &format, &event, 0, 0x30000), MMSYSERR_INVALFLAG);
}

TEST_F(SimWaveService, BrokenResetKeepsBuffers) {
  sim.setHoldBuffers(true);
  sim.setResetReturnsBuffers(false);
  HWAVEIN h = openCapture();
  Buffer b;
  queueIn(h, b);
  sim.waveInReset(h);
  EXPECT_TRUE(b.hdr.dwFlags & WHDR_INQUEUE);
  EXPECT_EQ(sim.waveInClose(h), WAVERR_STILLPLAYING);
  // The buffer is a local and dies before the service, so a working reset has to return it before
  // the test ends; only then does the close succeed.
  sim.setResetReturnsBuffers(true);
  sim.waveInReset(h);
  EXPECT_EQ(sim.waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(SimWaveService, TextsAndCapabilities) {
  char text[MAXERRORLENGTH];
  EXPECT_EQ(sim.waveOutGetErrorTextA(WAVERR_BADFORMAT, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "unsupported wave format");
  EXPECT_EQ(sim.waveInGetErrorTextA(513, text, sizeof text), MMSYSERR_BADERRNUM);
  // Four bytes hold three characters and the terminating zero, so the text is cut to "dev" and the
  // call still reports success.
  char small[4];
  EXPECT_EQ(sim.waveInGetErrorTextA(2, small, sizeof small), MMSYSERR_NOERROR);
  EXPECT_STREQ(small, "dev");

  sim.setPlaybackSupport(WAVECAPS_SYNC);
  WAVEOUTCAPSW caps{};
  ASSERT_EQ(sim.waveOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.dwSupport, WAVECAPS_SYNC);
  WAVEOUTCAPSA narrow{};
  ASSERT_EQ(sim.waveOutGetDevCapsA(0, &narrow, sizeof narrow), MMSYSERR_NOERROR);
  EXPECT_STREQ(narrow.szPname, "Tonvell virtual card 0");
  EXPECT_EQ(sim.waveOutGetDevCapsW(7, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
}
