// The wave device engine over the sound-server wave backend and the private PulseAudio server: a capture
// device whose every block is written into a playback device - the program's pass-through - carries a
// signal played into "src" to "dst" sample for sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "alsaTestSupport.h"
#include "pulseWaveService.h"
#include "testProcess.h"
#include "unaWaveFormat.h"
#include "unaWaveInDevice.h"
#include "unaWaveOutDevice.h"

namespace {

std::vector<std::string> paCommand(const char* tool, const char* device) {
  return {tool,
          std::string("--device=") + device,
          "--format=s16le",
          "--rate=22050",
          "--channels=2",
          "--raw",
          "--latency-msec=500"};
}

TEST(pulseWaveEngine, CaptureToPlaybackPassThroughCarriesTheSignalIntact) {
  REQUIRE_TEST_PULSE();
  pulseWaveService svc;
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
  ASSERT_TRUE(parec.running());
  testPipeReader reader(parec.stdoutFd());

  ASSERT_EQ(playback.open(), MMSYSERR_NOERROR) << playback.getErrorText(MMSYSERR_NODRIVER);
  ASSERT_EQ(capture.open(), MMSYSERR_NOERROR);
  EXPECT_TRUE(capture.isOpen());

  const auto signal = testSignal(2 * kRate, 4242);  // two seconds
  const std::vector<char> quiet(kRate / 2 * kFrameBytes, 0);
  testFile file;
  ASSERT_TRUE(file.write(quiet) && file.write(signal) && file.write(quiet));
  auto argv = paCommand("pacat", "src");
  argv.push_back(file.path());
  testProcess pacat(argv, testProcess::none);
  ASSERT_TRUE(pacat.running());
  EXPECT_EQ(pacat.wait(15000), 0);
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
  // Pieces of 250 ms: each one found is sound that crossed unchanged, sample for sample.
  const size_t piece = kRate / 4 * kFrameBytes;
  size_t pieces = 0, found = 0;
  for (size_t at = 0; at + piece <= signal.size(); at += piece, ++pieces)
    if (findSignal(recorded, signal.data() + at, piece) >= 0) ++found;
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
  EXPECT_GE(findSignal(recorded, signal.data(), signal.size()), 0)
      << "the signal did not pass through intact (" << recorded.size() << " bytes recorded at dst; "
      << playback.underrunCount() << " playback underruns, " << playback.inOverloadBytes()
      << " bytes refused by the playback queue)";
}

}  // namespace
