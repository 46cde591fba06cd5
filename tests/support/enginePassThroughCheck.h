// The wave device engine's pass-through over a real wave service and the private test server, for the
// engine tests of every backend: a capture device whose every block is written into a playback device
// must carry a signal played into "src" to "dst" sample for sample. Only tests that link tonvell_wave
// include it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testProcess.h"
#include "testSignal.h"
#include "testSoundServer.h"
#include "testTiming.h"
#include "unaWaveFormat.h"
#include "unaWaveInDevice.h"
#include "unaWaveOutDevice.h"

// Runs the pass-through over svc and judges what arrived at "dst". Call after REQUIRE_TEST_PULSE().
inline void checkEnginePassThrough(unaWaveService& svc) {
  WAVEFORMATEX format{};
  fillPcmFormat(format, kRate, 16, kChannels);
  unaWaveInDevice capture(WAVE_MAPPER, false, false, 5, svc);
  unaWaveOutDevice playback(WAVE_MAPPER, false, false, 5, svc);
  ASSERT_TRUE(capture.setDeviceFormat(&format));
  ASSERT_TRUE(playback.setDeviceFormat(&format));
  ASSERT_EQ(capture.chunkSize(), kChunkBytes);
  capture.onDataAvailable.set(
      [&](unaMsAcmStreamDevice*, const void* data, uint32_t len) { playback.write(data, len); });

  testProcess parec(paCommand("parec", "dst.monitor"), testProcess::fromStdout);
  ASSERT_TRUE(parec.started());
  testPipeReader reader(parec.stdoutFd());

  ASSERT_EQ(playback.open(), MMSYSERR_NOERROR) << playback.getErrorText(MMSYSERR_NODRIVER);
  ASSERT_EQ(capture.open(), MMSYSERR_NOERROR);
  EXPECT_TRUE(capture.isOpen());

  const auto signal = testSignal(2 * kRate, 4242);  // two seconds
  EXPECT_EQ(playIntoSink("src", signal), 0) << "pacat did not play the signal";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the tail passes through

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(capture.close(), MMSYSERR_NOERROR);
  EXPECT_EQ(playback.close(), MMSYSERR_NOERROR);
  EXPECT_LT(msSince(t0), 5000);
  EXPECT_FALSE(capture.isOpen());
  EXPECT_GE(capture.outBytes(), signal.size());
  EXPECT_GE(playback.inBytes(), signal.size());

  parec.stop();
  const auto recorded = reader.finish();
  const std::string state =
      std::to_string(recorded.size()) + " bytes recorded at dst; " + std::to_string(playback.underrunCount()) +
      " playback underruns, " + std::to_string(playback.inOverloadBytes()) + " bytes refused by the playback queue; " +
      std::to_string(playback.catchUpCount()) + " catch-ups (" + std::to_string(playback.catchUpBytes()) + " bytes), " +
      std::to_string(playback.stretchCount()) + " stretches, delay " + std::to_string(playback.delayMs()) +
      " ms, target " + std::to_string(playback.targetMs()) + " ms";
  // Pieces of 250 ms: each one found is sound that crossed unchanged, sample for sample.
  const auto [pieces, found] = findSignalPieces(recorded, signal, kRate / 4 * kFrameBytes);
  std::printf("  %zu of %zu pieces of the signal arrived unchanged (%s)\n", found, pieces, state.c_str());
  EXPECT_GT(found, 0u) << "no stretch of the signal arrived unchanged (" << state << ")";
  // A machine whose run queue is longer than its cores cannot promise real-time sound (the test
  // server's own sinks then skip): gaps are judged only on a machine that keeps up.
  double load[1] = {0};
  const bool busy = getloadavg(load, 1) == 1 && load[0] > double(std::thread::hardware_concurrency());
  if (busy) {
    std::printf("  machine too busy (load %.1f): gaps not judged\n", load[0]);
    return;
  }
  // The playback catch-up changes the sound on purpose where the pass-through fell behind (it cuts a
  // backlog or plays a few ms twice), and a counted underrun is a gap the machine's pace caused; each
  // of these, shorter than a piece, may spoil the two pieces it touches, and nothing else may change.
  const uint64_t splices = playback.catchUpCount() + playback.stretchCount() + playback.underrunCount();
  if (splices == 0)
    EXPECT_GE(findSignal(recorded, signal.data(), signal.size()), 0)
        << "the signal did not pass through intact (" << state << ")";
  else
    EXPECT_GE(found + 2 * splices, pieces) << "the signal changed beyond the catch-up's splices (" << state << ")";
}
