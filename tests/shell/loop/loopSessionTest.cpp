// tonvell-loop's pass-through on the simulated card: what is recorded is played (scaled below full
// monitor volume), a device that does not open is named in the error and nothing stays open, and
// the status figures follow the signal.
#include "loopSession.h"
#include "loopStatus.h"
#include "simWaveService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "rowName.h"

namespace {

using tonvell::LatencyMode;
using tonvell::LoopSession;

constexpr uint32_t kChunk = 3528;  // 40 ms at 22050 Hz, 16 bits, stereo

// A generator of a constant sample value on every channel.
simWaveService::generator constantSamples(int16_t value) {
  return [value](uint8_t* data, uint32_t len, uint64_t) {
    for (uint32_t i = 0; i + 1 < len; i += 2) std::memcpy(data + i, &value, 2);
  };
}

class LoopSessionOnSim : public ::testing::Test {
protected:
  // Plays until `bytes` have arrived at the simulated card; what arrived.
  std::vector<uint8_t> playedAfter(uint64_t bytes) {
    EXPECT_TRUE(sim.waitUntil([&] { return sim.playedBytes() >= bytes; }, 20000)) << sim.playedBytes();
    return sim.takePlayed();
  }

  // Samples after the playback's start-up silence: those that are not 0.
  static std::vector<int16_t> soundSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      int16_t s;
      std::memcpy(&s, &bytes[i], 2);
      if (s != 0) samples.push_back(s);
    }
    return samples;
  }

  simWaveService sim;
};

TEST_F(LoopSessionOnSim, FullVolumePlaysTheSamplesUnchanged) {
  sim.setGenerator(constantSamples(12345));
  LoopSession session(&sim);
  ASSERT_EQ(session.open({}), "");
  const std::vector<int16_t> played = soundSamples(playedAfter(6 * kChunk));
  ASSERT_GT(played.size(), kChunk / 2);
  for (int16_t s : played) ASSERT_EQ(s, 12345);
  session.close();
  EXPECT_EQ(sim.openStreams(true), 0u);
  EXPECT_EQ(sim.openStreams(false), 0u);
}

TEST_F(LoopSessionOnSim, LowerMonitorVolumeScalesTheSamplesOnTheirWay) {
  sim.setGenerator(constantSamples(-20000));
  LoopSession session(&sim);
  ASSERT_EQ(session.open({-1, LatencyMode::standard, 25}), "");
  const std::vector<int16_t> played = soundSamples(playedAfter(6 * kChunk));
  ASSERT_GT(played.size(), kChunk / 2);
  for (int16_t s : played) ASSERT_NEAR(s, -5000, 1);
}

TEST_F(LoopSessionOnSim, ZeroVolumePlaysSilenceButStillCapturesAndMeasures) {
  sim.setGenerator(constantSamples(16384));
  LoopSession session(&sim);
  ASSERT_EQ(session.open({-1, LatencyMode::standard, 0}), "");
  const std::vector<uint8_t> played = playedAfter(6 * kChunk);
  EXPECT_TRUE(soundSamples(played).empty());
  EXPECT_NEAR(session.stats().levelDbfs, -6.02, 0.1);  // the level is measured before the volume
}

TEST_F(LoopSessionOnSim, StatusFollowsTheSignalLevel) {
  sim.setGenerator(constantSamples(3277));  // -20 dBFS
  LoopSession session(&sim);
  ASSERT_EQ(session.open({}), "");
  playedAfter(6 * kChunk);
  const tonvell::LoopStats stats = session.stats();
  EXPECT_NEAR(stats.levelDbfs, -20.0, 0.1);
  EXPECT_EQ(stats.chunkMs, 40u);
  EXPECT_GE(stats.delayMs, 40.0);
  EXPECT_LT(stats.delayMs, 1000.0);
  EXPECT_GT(stats.passedBytes, 0u);
  EXPECT_NE(tonvell::statusLine(stats).find("level -20.0 dBFS"), std::string::npos) << tonvell::statusLine(stats);
}

TEST_F(LoopSessionOnSim, LowLatencyMovesTenMillisecondChunks) {
  sim.setGenerator(constantSamples(1000));
  LoopSession session(&sim);
  ASSERT_EQ(session.open({-1, LatencyMode::low, 100}), "");
  const std::vector<int16_t> played = soundSamples(playedAfter(20 * kChunk / 4));
  ASSERT_FALSE(played.empty());
  for (int16_t s : played) ASSERT_EQ(s, 1000);
  EXPECT_EQ(session.stats().chunkMs, 10u);
  EXPECT_EQ(session.deviceLost(), "");
}

TEST_F(LoopSessionOnSim, LowestLatencyMovesChunksOfTheServersPeriod) {
  // A server that runs in periods of 128 frames at 48 kHz: 2.667 ms, no whole number of chunks a
  // second. Both devices take that chunk at the device's rate and pass every sample.
  sim.setServerPeriod(128, 48000);
  sim.setGenerator(constantSamples(-4321));
  LoopSession session(&sim);
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_EQ(session.open({-1, LatencyMode::lowest, 100}), "");
  const std::vector<int16_t> played = soundSamples(playedAfter(48000u * 4 / 2));
  ASSERT_FALSE(played.empty());
  for (int16_t s : played) ASSERT_EQ(s, -4321);
  EXPECT_EQ(session.sampleRate(), 48000u);
  EXPECT_NEAR(session.stats().chunkMs, 2.667, 0.001);
  EXPECT_NE(tonvell::statusLine(session.stats()).find("chunk 2.7 ms"), std::string::npos)
      << tonvell::statusLine(session.stats());
  EXPECT_EQ(session.deviceLost(), "");
  // The sound passed is counted at the rate it passed at: never more than the time it took.
  const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
  EXPECT_GT(session.stats().passedSeconds, 0.2);
  EXPECT_LE(session.stats().passedSeconds, ran);
}

TEST_F(LoopSessionOnSim, SilenceShowsAsMinusInfinity) {
  LoopSession session(&sim);  // the simulated card records silence
  ASSERT_EQ(session.open({}), "");
  playedAfter(4 * kChunk);
  EXPECT_NE(tonvell::statusLine(session.stats()).find("level  -inf dBFS"), std::string::npos);
}

TEST_F(LoopSessionOnSim, CaptureThatDoesNotOpenIsNamedAndClosesPlaybackAgain) {
  sim.setCaptureDevices({-1});
  sim.setPlaybackDevices({-1, 1});
  LoopSession session(&sim);
  const std::string error = session.open({1, LatencyMode::standard, 100});
  EXPECT_NE(error.find("cannot open capture on card 1"), std::string::npos) << error;
  EXPECT_EQ(sim.openStreams(false), 0u);
  EXPECT_EQ(sim.openStreams(true), 0u);
  EXPECT_EQ(session.deviceLost(), "");
}

TEST_F(LoopSessionOnSim, PlaybackThatDoesNotOpenIsNamedAndCaptureIsNeverOpened) {
  sim.failCall(simWaveCall::open, MMSYSERR_ALLOCATED);
  LoopSession session(&sim);
  const std::string error = session.open({});
  EXPECT_NE(error.find("cannot open playback on the default device"), std::string::npos) << error;
  EXPECT_EQ(sim.openStreams(true), 0u);
  // The next attempt opens: nothing was left half open.
  EXPECT_EQ(session.open({}), "");
}

// The feedback guard on the data path: a second at full scale mutes the monitor (silence is played
// from then on); a loud but normal signal never does, and the guard can be turned off. The guard
// counts the frames that pass, so the simulated card runs ten times real time: its seconds of sound
// pass in tenths.
constexpr double kGuardSpeed = 10;

TEST_F(LoopSessionOnSim, FullScaleInputMutesTheMonitorAfterASecond) {
  sim.setSpeed(kGuardSpeed);
  sim.setGenerator(constantSamples(-32768));
  LoopSession session(&sim);
  ASSERT_EQ(session.open({}), "");
  const uint64_t taken = playedAfter(3 * kChunk).size();
  // Not yet muted while less than a second has been captured (a loaded machine may have captured
  // more by now; then there is nothing to say).
  const uint64_t capturedSoFar = sim.capturedBytes();
  const bool mutedSoFar = session.stats().feedbackMuted;
  if (capturedSoFar < 22050u * 4 * 9 / 10) {
    EXPECT_FALSE(mutedSoFar) << "muted before a second had passed";
  }
  ASSERT_TRUE(sim.waitUntil([&] { return session.stats().feedbackMuted; }, 20000));
  EXPECT_GE(sim.capturedBytes(), 22050u * 4) << "muted before a second of sound was captured";
  // Everything played after the blocks in flight at the moment of muting is silence.
  const uint64_t at = sim.playedBytes() + 8 * kChunk;
  ASSERT_TRUE(sim.waitUntil([&] { return sim.playedBytes() >= at + 4 * kChunk; }, 20000));
  std::vector<uint8_t> played = sim.takePlayed();
  ASSERT_GT(played.size(), at - taken);
  played.erase(played.begin(), played.begin() + long(at - taken));
  EXPECT_TRUE(soundSamples(played).empty());
  EXPECT_NE(tonvell::statusLine(session.stats()).find("MUTED (feedback)"), std::string::npos);
}

TEST_F(LoopSessionOnSim, NormalLoudInputNeverMutes) {
  sim.setSpeed(kGuardSpeed);
  sim.setGenerator(constantSamples(16000));  // -6 dBFS: loud, far from full scale
  LoopSession session(&sim);
  ASSERT_EQ(session.open({}), "");
  const std::vector<int16_t> played = soundSamples(playedAfter(22050u * 4 * 3));  // three seconds
  EXPECT_FALSE(session.stats().feedbackMuted);
  ASSERT_FALSE(played.empty());
  for (int16_t s : played) ASSERT_EQ(s, 16000);
}

TEST_F(LoopSessionOnSim, GuardTurnedOffLetsFullScaleThrough) {
  sim.setSpeed(kGuardSpeed);
  sim.setGenerator(constantSamples(32767));
  LoopSession session(&sim);
  ASSERT_EQ(session.open({-1, LatencyMode::standard, 100, false}), "");
  const std::vector<int16_t> played = soundSamples(playedAfter(22050u * 4 * 2));
  EXPECT_FALSE(session.stats().feedbackMuted);
  ASSERT_FALSE(played.empty());
  for (int16_t s : played) ASSERT_EQ(s, 32767);
}

// The rate and chunk each choice opens the devices with; the card says it runs at deviceRate.
struct RateCase {
  const char* name;
  uint32_t setting;
  LatencyMode latency;
  uint32_t deviceRate;
  uint32_t expectedRate;
  uint32_t expectedChunkMs;
};

class LoopSessionRate : public LoopSessionOnSim, public ::testing::WithParamInterface<RateCase> {};

TEST_P(LoopSessionRate, OpensAtTheChosenRateAndPassesSound) {
  const RateCase& c = GetParam();
  sim.setDeviceRate(c.deviceRate);
  sim.setGenerator(constantSamples(777));
  LoopSession session(&sim);
  LoopSession::Settings settings;
  settings.latency = c.latency;
  settings.sampleRate = c.setting;
  ASSERT_EQ(session.open(settings), "");
  EXPECT_EQ(session.sampleRate(), c.expectedRate);
  // Half a second of sound at that rate arrives, unchanged.
  const std::vector<int16_t> played = soundSamples(playedAfter(uint64_t(c.expectedRate) * 4 / 2));
  ASSERT_FALSE(played.empty());
  for (int16_t s : played) ASSERT_EQ(s, 777);
  EXPECT_EQ(session.stats().chunkMs, c.expectedChunkMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoopSessionRate,
    ::testing::Values(RateCase{"defaultIsNarrowBand", tonvell::kDefaultSampleRate, LatencyMode::standard, 44100, 22050,
                               40},
                      RateCase{"fullBand", 48000, LatencyMode::low, 44100, 48000, 10},
                      RateCase{"deviceOwnRate", 0, LatencyMode::standard, 44100, 44100, 40},
                      RateCase{"deviceOwnRateUnknownTakes48000", 0, LatencyMode::standard, 0, 48000, 40},
                      RateCase{"lowestTakesTheDeviceRateInFiveMsChunks", 22050, LatencyMode::lowest, 44100, 44100, 5}),
    rowName);

}  // namespace

namespace {

struct ChunkTextCase {
  const char* name;
  double chunkMs;
  const char* shown;
};

class StatusLineChunk : public ::testing::TestWithParam<ChunkTextCase> {};

TEST_P(StatusLineChunk, ShowsTheChunkWithADecimalWhereItIsNotWholeMs) {
  tonvell::LoopStats stats;
  stats.chunkMs = GetParam().chunkMs;
  const std::string line = tonvell::statusLine(stats);
  EXPECT_NE(line.find(GetParam().shown), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, StatusLineChunk,
                         ::testing::Values(ChunkTextCase{"standard", 40.0, "  chunk 40 ms"},
                                           ChunkTextCase{"low", 10.0, "  chunk 10 ms"},
                                           ChunkTextCase{"quantum128At48000", 2.666, "  chunk 2.7 ms"},
                                           ChunkTextCase{"quantum256At48000", 5.333, "  chunk 5.3 ms"},
                                           ChunkTextCase{"quantum256At44100", 5.351, "  chunk 5.4 ms"}),
                         rowName);

}  // namespace
