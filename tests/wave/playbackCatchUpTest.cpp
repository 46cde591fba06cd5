// The playback catch-up on the simulated card: a backlog is cut back to the target in one splice
// without a click, a delay below the target is stretched, and within the target nothing is touched.
//
// The card holds every buffer until the test finishes it, so the delay the device sees is exactly
// what the test arranged: one finished buffer and one written chunk per round keeps it constant.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "deviceTestSupport.h"
#include "rowName.h"

using namespace wavetest;
using namespace std::chrono;

namespace {

constexpr uint32_t frameBytes = 4;  // 16 bits, stereo
constexpr uint32_t chunkFrames = chunk / frameBytes;

// A 440 Hz tone, continuous across chunks; the two channels differ in phase.
int16_t tone(uint64_t frame, uint32_t channel) {
  const double t = double(frame) / 22050.0;
  return int16_t(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * t + channel)));
}

// frames of the tone from frame `first` on.
std::vector<uint8_t> toneBlock(uint64_t first, uint32_t frames) {
  std::vector<uint8_t> b(size_t(frames) * frameBytes);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < 2; ++c) {
      const auto v = uint16_t(tone(first + f, c));
      b[f * frameBytes + c * 2] = uint8_t(v);
      b[f * frameBytes + c * 2 + 1] = uint8_t(v >> 8);
    }
  return b;
}

std::vector<uint8_t> toneChunk(uint64_t index) { return toneBlock(index * chunkFrames, chunkFrames); }

// The largest step between neighbouring samples of one channel.
int maxStep(const std::vector<uint8_t>& pcm) {
  int worst = 0;
  for (size_t at = frameBytes; at + frameBytes <= pcm.size(); at += frameBytes)
    for (uint32_t c = 0; c < 2; ++c) {
      const int a = int16_t(uint16_t(pcm[at - frameBytes + c * 2] | pcm[at - frameBytes + c * 2 + 1] << 8));
      const int b = int16_t(uint16_t(pcm[at + c * 2] | pcm[at + c * 2 + 1] << 8));
      worst = std::max(worst, std::abs(b - a));
    }
  return worst;
}

// The tone's own largest step.
int toneStep() {
  std::vector<uint8_t> all;
  for (int i = 0; i < 4; ++i) {
    auto c = toneChunk(i);
    all.insert(all.end(), c.begin(), c.end());
  }
  return maxStep(all);
}

// A card whose clock may run ahead: its position counts aheadFrames more than it has played. It may
// also report that its own buffer ran dry.
class driftingCard : public simWaveService {
public:
  MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, uint32_t cbmmt) override {
    const MMRESULT r = simWaveService::waveOutGetPosition(hwo, pmmt, cbmmt);
    if (r == MMSYSERR_NOERROR && pmmt->wType == TIME_SAMPLES) pmmt->u.sample += aheadFrames.load();
    return r;
  }
  uint64_t waveOutGetUnderflowCount(HWAVEOUT) override { return underflows.load(); }
  std::atomic<uint32_t> aheadFrames{0};
  std::atomic<uint64_t> underflows{0};
};

class PlaybackCatchUp : public ::testing::Test {
protected:
  void SetUp() override {
    sim.setHoldBuffers(true);
    WAVEFORMATEX f = pcmFormat();
    dev.setDeviceFormat(&f);
    dev.catchUp().settleMs.store(100);
  }

  void write(int n = 1, uint32_t frames = chunkFrames) {
    for (int i = 0; i < n; ++i) {
      const auto b = toneBlock(nextFrame, frames);
      nextFrame += frames;
      ASSERT_EQ(dev.write(b.data(), uint32_t(b.size())), b.size());
      input.insert(input.end(), b.begin(), b.end());
    }
  }
  // Opens and writes the pre-fill; returns once both buffers are at the card.
  void openWithPreFill() {
    ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
    write(2);
    ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == unaWaveOutDevice::preFill; }));
  }
  // Opens, starts with the pre-fill and plays steadily until the device has learnt its target.
  void start() {
    openWithPreFill();
    for (int i = 0; i < 60 && dev.targetMs() == 0; ++i) round(2);
    ASSERT_GT(dev.targetMs(), 0u);
  }
  // One round: a chunk's time of sound plays (the buffers it covers come back), one chunk (or the
  // frames given) comes in, and the device takes it.
  void round(uint32_t pauseMs = 20, uint32_t frames = chunkFrames) {
    clock += chunk;
    while (sim.playedBytes() < clock && sim.finishBuffer(false, 0)) {
    }
    write(1, frames);
    ASSERT_TRUE(eventually([&] {
      return dev.getAvailableDataLen(true) < chunk || sim.queuedBuffers(false) >= unaWaveOutDevice::queueCeiling;
    }));
    std::this_thread::sleep_for(milliseconds(pauseMs));
  }
  std::vector<uint8_t> playedAll() {
    while (sim.queuedBuffers(false) > 0) sim.finishBuffer(false, 0);
    return sim.takePlayed();
  }

  driftingCard sim;  // outlives the device
  unaWaveOutDevice dev{WAVE_MAPPER, false, false, 10, sim};
  uint64_t nextFrame = 0;
  uint64_t clock = 0;  // bytes the card should have played by now
  std::vector<uint8_t> input;
};

}  // namespace

TEST_F(PlaybackCatchUp, WithinTheTargetEverySampleArrivesUnchanged) {
  start();
  EXPECT_EQ(dev.targetMs(), 80u) << "the pre-fill; the card itself adds no delay";
  for (int i = 0; i < 30; ++i) round(10);  // well past the settling time
  EXPECT_LE(dev.delayMs(), dev.targetMs() + 40);
  EXPECT_EQ(dev.catchUpCount(), 0u);
  EXPECT_EQ(dev.stretchCount(), 0u);
  EXPECT_EQ(playedAll(), input) << "nothing cut, nothing repeated";
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, ABacklogIsCutBackToTheTargetWithoutAClick) {
  start();
  for (int i = 0; i < 3; ++i) round();
  const uint32_t steady = dev.delayMs();
  write(6);  // a stall's worth of capture arrives at once
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == unaWaveOutDevice::queueCeiling; }));
  // The delay grew by a stall's worth - or, since a backlog that large is cut at once, the cut
  // already holds part of it (the delay is read first, so a cut in between only adds).
  const uint32_t delayNow = dev.delayMs();
  EXPECT_GE(delayNow + dev.catchUpBytes() * 1000 / (22050 * frameBytes), steady + 200);
  for (int i = 0; i < 12; ++i) round(30);
  EXPECT_LE(dev.delayMs(), dev.targetMs() + 40) << "back within a chunk of the target";
  EXPECT_GE(dev.catchUpCount(), 1u);
  // The backlog less what the queued buffers still held when it was cut (at most a chunk remains).
  EXPECT_GE(dev.catchUpBytes(), 4 * chunk);
  EXPECT_LE(dev.catchUpBytes(), 7 * chunk);
  EXPECT_EQ(dev.stretchCount(), 0u);
  const auto played = playedAll();
  EXPECT_EQ(played.size() + dev.catchUpBytes(), input.size());
  EXPECT_LE(maxStep(played), toneStep() * 5 / 4) << "the splice is no steeper than the tone itself";
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, ADelaySlidingBelowTheTargetIsStretchedInsteadOfRunningDry) {
  start();
  for (int i = 0; i < 3; ++i) round();
  // The card's clock has run ahead of the capture clock by three quarters of a chunk: its position
  // says so, while the chunks keep coming one per chunk's time.
  sim.aheadFrames.store(chunkFrames * 3 / 4);
  for (int i = 0; i < 20; ++i) round(20);
  EXPECT_GE(dev.stretchCount(), 1u);
  EXPECT_GE(dev.delayMs() + 21, dev.targetMs()) << "back within half a chunk (20 ms) of the target";
  EXPECT_LE(dev.stretchBytes(), chunk * 3 / 4 + chunk / 4);
  EXPECT_EQ(dev.stretchBytes() % frameBytes, 0u);
  EXPECT_EQ(dev.catchUpCount(), 0u);
  EXPECT_EQ(dev.underrunCount(), 0u);
  const uint32_t waiting = dev.getAvailableDataLen(true);
  const auto played = playedAll();
  EXPECT_EQ(played.size() + waiting, input.size() + dev.stretchBytes());
  EXPECT_LE(maxStep(played), toneStep() * 5 / 4) << "the repeats are joined without a click";
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, SwitchedOffItLeavesTheBacklog) {
  dev.catchUp().enabled.store(false);
  start();
  write(6);
  for (int i = 0; i < 8; ++i) round(30);
  EXPECT_EQ(dev.catchUpCount(), 0u);
  EXPECT_GE(dev.delayMs(), dev.targetMs() + 200);
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST(PlaybackCatchUpRule, DecidesByHowFarAndHowLongTheDelayIsOff) {
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * chunk};
  rule.settleMs.store(0);
  rule.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  EXPECT_EQ(rule.decide(2 * chunk, chunk).cutBytes, 0u) << "at the target";
  EXPECT_EQ(rule.decide(3 * chunk, 2 * chunk).cutBytes, 0u) << "a chunk above is within the margin";
  const unaCatchUpStep cut = rule.decide(5 * chunk, 4 * chunk);
  EXPECT_EQ(cut.cutBytes, 3 * chunk) << "the whole excess, in one splice";
  EXPECT_LT(rule.decide(5 * chunk, chunk).cutBytes, chunk) << "at most what waits in the input";
  rule.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  const unaCatchUpStep stretch = rule.decide(2 * chunk - chunk * 3 / 4, chunk);
  EXPECT_GT(stretch.repeatBytes, 0u) << "three quarters of a chunk short";
  EXPECT_LE(stretch.repeatBytes, chunk / 4);
  EXPECT_EQ(rule.decide(chunk / 2, chunk).repeatBytes, 0u) << "a gap in the input is no drift";
  EXPECT_EQ(rule.decide(2 * chunk - chunk * 3 / 4, chunk / 2).repeatBytes, 0u) << "not without a chunk to stretch";

  unaPlaybackCatchUp patient;
  patient.settleMs.store(10000);
  patient.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  EXPECT_EQ(patient.decide(5 * chunk, 4 * chunk).cutBytes, 0u) << "not before the settling time";
  EXPECT_EQ(patient.decide(7 * chunk, 6 * chunk).cutBytes, 5 * chunk)
      << "a stall's backlog (two chunks past the margin) is cut at once, to the target";
  // The input's limit bounds a stall's backlog: the bench's 300 ms stalls first showed four chunks of
  // input and no more than that in all, short of the bound above.
  patient.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target, 5 * chunk);
  EXPECT_EQ(patient.decide(5 * chunk, 3 * chunk).cutBytes, 0u) << "short of both bounds: settling first";
  EXPECT_EQ(patient.decide(4 * chunk, 4 * chunk).cutBytes, 2 * chunk)
      << "an input a chunk short of its limit: a stall's, cut at once";
  target.store(0);
  EXPECT_EQ(rule.decide(5 * chunk, 4 * chunk).cutBytes, 0u) << "nothing while the target is unknown";
}

TEST(PlaybackCatchUpRule, WithTenMsChunksADelaySlidingBelowTheTargetIsStretchedToo) {
  // 10 ms at 22050 Hz, 16 bits, stereo: 884 bytes; a millisecond is about 88 bytes.
  constexpr uint32_t tenMs = 884, ms = 88;
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * tenMs + 4 * ms};
  rule.settleMs.store(0);
  rule.reset(unaPcmLayout{16, 2}, 22050, tenMs, 12 * tenMs, &target);
  EXPECT_EQ(rule.decide(target - 2 * ms, tenMs).repeatBytes, 0u) << "within a quarter chunk: jitter";
  const unaCatchUpStep early = rule.decide(target - 4 * ms, tenMs);
  EXPECT_GT(early.repeatBytes, 0u) << "4 ms short: the playback clock runs ahead (5 ms would leave the server none)";
  const unaCatchUpStep stretch = rule.decide(target - 7 * ms, tenMs);
  EXPECT_GT(stretch.repeatBytes, 0u) << "7 ms short: the playback clock runs ahead";
  EXPECT_LE(stretch.repeatBytes, tenMs / 4);
  EXPECT_EQ(rule.decide(target - 15 * ms, tenMs).repeatBytes, 0u) << "more than a chunk short: a gap";
}

TEST(PlaybackCatchUpRule, ADelayThatCuttingDoesNotBringDownBecomesTheTarget) {
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * chunk};
  rule.settleMs.store(10);
  rule.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  EXPECT_EQ(rule.decide(5 * chunk, 4 * chunk).cutBytes, 0u) << "settling";
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  EXPECT_GT(rule.decide(5 * chunk, 4 * chunk).cutBytes, 0u) << "settled: cut";
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(rule.decide(5 * chunk, 4 * chunk).cutBytes, 0u) << "cutting did not help: accepted";
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(rule.decide(5 * chunk, 4 * chunk).cutBytes, 0u) << "the grown delay is the target now";
}

// A step of the delay inside the margin that lasts (a sound server started again after running dry
// and holds 20 ms more for good) is trimmed, slowly: once, after five quiet seconds in a row.
struct slowTrimCase {
  const char* name;
  std::vector<uint32_t> aboveStart;  // per quiet second, the delay above where the flow started
  bool trimTakes;                    // a cut lowers the delay by as much (else the service holds it)
  uint32_t cutTotal;                 // all that is cut
  int firstCutAt;                    // the second of the first cut; -1 none
};

class PlaybackCatchUpSlowTrim : public ::testing::TestWithParam<slowTrimCase> {};

TEST_P(PlaybackCatchUpSlowTrim, ALastingStepInsideTheMarginIsTrimmedOnce) {
  const slowTrimCase& c = GetParam();
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * chunk};
  rule.settleMs.store(0);  // every quiet buffer makes a quiet second of its own
  rule.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  const uint64_t started = 2 * chunk + 8;  // the flow runs a little above its lowest reading
  EXPECT_EQ(rule.decide(started, 2 * chunk).cutBytes, 0u) << "the first quiet second";
  uint32_t total = 0, held = 0;  // held: what earlier trims took off the delay
  int firstAt = -1;
  for (size_t s = 0; s < c.aboveStart.size(); ++s) {
    const uint32_t shown = c.aboveStart[s] > held ? c.aboveStart[s] - held : 0;
    const uint32_t cut = rule.decide(started + shown, 2 * chunk).cutBytes;
    if (cut > 0 && firstAt < 0) firstAt = int(s);
    total += cut;
    if (c.trimTakes) held += cut;
  }
  EXPECT_EQ(total, c.cutTotal);
  EXPECT_EQ(firstAt, c.firstCutAt);
}

std::vector<uint32_t> quietSeconds(std::initializer_list<std::pair<uint32_t, int>> runs) {
  std::vector<uint32_t> out;
  for (const auto& [above, n] : runs) out.insert(out.end(), size_t(n), above);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PlaybackCatchUpSlowTrim,
    ::testing::Values(
        slowTrimCase{"halfChunkStepTrimmedAfterFiveSeconds", quietSeconds({{chunk / 2, 12}}), true, chunk / 2, 4},
        slowTrimCase{"stepBelowTheFineMarginKept", quietSeconds({{chunk / 10, 20}}), true, 0, -1},
        slowTrimCase{"stepThatComesAndGoesKept",
                     quietSeconds({{chunk / 2, 4}, {0, 1}, {chunk / 2, 4}, {0, 1}, {chunk / 2, 3}}), true, 0, -1},
        slowTrimCase{"stepTheServiceHoldsIsCutOnceThenKept", quietSeconds({{chunk / 2, 30}}), false, chunk / 2, 4}),
    rowName);

TEST_F(PlaybackCatchUp, AStartAfterADrySpellBeginsAtTheTargetAgain) {
  start();
  for (int i = 0; i < 3; ++i) round();
  const uint32_t steady = dev.delayMs();
  // The capture side stalls: everything queued plays out and the device runs dry...
  while (sim.finishBuffer(false, 0)) {
  }
  ASSERT_TRUE(eventually([&] { return dev.underrunCount() == 1; }));
  const size_t playedBefore = sim.playedBytes();
  // ...and the late chunks arrive all at once: one more than the pre-fill, in one piece.
  const size_t burstAt = input.size();
  {
    const auto b = toneBlock(nextFrame, 3 * chunkFrames);
    nextFrame += 3 * chunkFrames;
    ASSERT_EQ(dev.write(b.data(), uint32_t(b.size())), b.size());
    input.insert(input.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == unaWaveOutDevice::preFill; }));
  EXPECT_EQ(dev.getAvailableDataLen(true), 0u) << "the chunk beyond the pre-fill is not kept waiting";
  EXPECT_EQ(dev.startTrimCount(), 1u);
  EXPECT_EQ(dev.catchUpCount(), 1u);
  EXPECT_EQ(dev.catchUpBytes(), chunk);
  EXPECT_LE(dev.delayMs(), steady) << "the run goes on at the delay it started with";
  const auto played = playedAll();
  ASSERT_EQ(played.size(), playedBefore + 2 * chunk);
  // The oldest of the burst is the one dropped: the newest two play unchanged.
  EXPECT_TRUE(std::equal(played.end() - 2 * chunk, played.end(), input.begin() + burstAt + chunk));
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, TheFirstStartKeepsInputQueuedAhead) {
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  write(3);  // a writer that queues ahead on purpose: nothing of it is lost
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == 3; }));
  EXPECT_EQ(dev.catchUpCount(), 0u);
  EXPECT_EQ(dev.startTrimCount(), 0u);
  EXPECT_EQ(playedAll(), input);
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, SoundThatPiledUpWhileTheCardWasStartingIsCutWithoutAClick) {
  dev.catchUp().startHoldMs.store(60000);  // the card decides when it starts, not the bound
  openWithPreFill();
  // The card takes its time to start: two more chunks come meanwhile and wait with the device.
  write(2);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(sim.queuedBuffers(false), unaWaveOutDevice::preFill) << "nothing beyond the pre-fill before it plays";
  // It plays (the first buffer comes back), and the next chunk arrives on time.
  clock = chunk;
  sim.finishBuffer(false, 0);
  write(1);
  ASSERT_TRUE(eventually([&] { return dev.startTrimCount() == 1; }));
  // One chunk still in the card and three waiting: the two beyond the pre-fill are gone, less the
  // few ms the crossfade keeps.
  EXPECT_EQ(dev.catchUpCount(), 1u);
  EXPECT_GE(dev.catchUpBytes(), 2 * chunk - chunk / 4);
  EXPECT_LE(dev.catchUpBytes(), 2 * chunk);
  ASSERT_TRUE(eventually([&] { return dev.getAvailableDataLen(true) == 0; }));
  EXPECT_LE(dev.delayMs(), 80u + 10u) << "the delay of the pre-fill";
  for (int i = 0; i < 8; ++i) round(10);
  EXPECT_EQ(dev.catchUpCount(), 1u) << "nothing more cut once it runs";
  const auto played = playedAll();
  EXPECT_EQ(played.size() + dev.catchUpBytes() + dev.getAvailableDataLen(true), input.size());
  EXPECT_LE(maxStep(played), toneStep() * 5 / 4) << "the splice is no steeper than the tone itself";
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, AStartThatTheCardNeverReportsGoesOnAfterTheBoundWithNothingCut) {
  dev.catchUp().startHoldMs.store(50);
  openWithPreFill();
  write(2);  // the card's position stays put: past the bound the device queues on as before
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == 4; }));
  EXPECT_EQ(dev.catchUpCount(), 0u);
  EXPECT_EQ(playedAll(), input);
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, ACardThatHandsEveryBufferBackEarlyIsNotHeldAgain) {
  dev.catchUp().startHoldMs.store(60000);
  openWithPreFill();
  clock = chunk;
  sim.finishBuffer(false, 0);  // it plays
  write(1);
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == 2 && dev.getAvailableDataLen(true) == 0; }));
  write(5);  // the queue fills up, three chunks wait
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == unaWaveOutDevice::queueCeiling; }));
  // A card that takes buffers into its own ring hands them back before they are heard: the queue
  // is empty with input waiting, but the sound plays on. That is no new start to wait for. (The
  // worker is kept in its report of the first buffer until all four are back, so that it finds
  // them all at once.)
  std::atomic<bool> keep{true};
  dev.onFeedDone.set([&](unaMsAcmStreamDevice*, const void*, uint32_t) { eventually([&] { return !keep.load(); }); });
  for (uint32_t i = 0; i < unaWaveOutDevice::queueCeiling; ++i) ASSERT_TRUE(sim.finishBuffer(false, 0));
  keep = false;
  ASSERT_TRUE(eventually([&] { return sim.queuedBuffers(false) == 3; }))
      << sim.queuedBuffers(false) << " queued, input " << dev.getAvailableDataLen(true);
  EXPECT_EQ(dev.getAvailableDataLen(true), 0u);
  EXPECT_EQ(dev.underrunCount(), 0u);
  EXPECT_EQ(dev.catchUpCount(), 0u);
  EXPECT_EQ(playedAll(), input);
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, AChunkArrivingJustAfterTheRestartIsCutBackWithoutAClick) {
  start();
  for (int i = 0; i < 3; ++i) round();
  const uint32_t steady = dev.delayMs();
  while (sim.finishBuffer(false, 0)) {
  }
  ASSERT_TRUE(eventually([&] { return dev.underrunCount() == 1; }));
  clock = sim.playedBytes();  // the card's clock went on through the dry spell
  // The burst comes chunk by chunk: the device starts on the pre-fill and the third chunk queues
  // behind it, a whole chunk above the target.
  write(3);
  ASSERT_TRUE(eventually([&] { return dev.getAvailableDataLen(true) < chunk; }));
  for (int i = 0; i < 12; ++i) round(30);
  EXPECT_LE(dev.delayMs(), steady + 10) << "back at the delay the run started with";
  EXPECT_GE(dev.catchUpBytes(), chunk / 2);
  EXPECT_LE(dev.catchUpBytes(), chunk + chunk / 4);
  const auto played = playedAll();
  EXPECT_EQ(played.size() + dev.catchUpBytes() + dev.getAvailableDataLen(true), input.size());
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST_F(PlaybackCatchUp, AServiceThatRanDryInsideGoesOnWhereItRanBefore) {
  start();
  for (int i = 0; i < 6; ++i) round();
  const uint32_t steady = dev.delayMs();
  // The service's own buffer ran dry for a moment and it started again once its pre-buffer was in:
  // it now plays a chunk later than before (it holds one buffer more), though the device's queue
  // never ran empty. That is just within the margin: without the service's word it stays for good.
  clock -= chunk;
  sim.underflows.store(1);
  for (int i = 0; i < 12; ++i) round(30);
  EXPECT_EQ(dev.serviceUnderflowCount(), 1u);
  EXPECT_EQ(dev.underrunCount(), 0u) << "the device's own queue did not run dry";
  EXPECT_LE(dev.delayMs(), steady + 10) << "back at the delay it ran at";
  EXPECT_GE(dev.catchUpBytes(), chunk * 3 / 4);
  EXPECT_LE(dev.catchUpBytes(), chunk + chunk / 4);
  const auto played = playedAll();
  EXPECT_EQ(played.size() + dev.catchUpBytes() + dev.getAvailableDataLen(true), input.size());
  EXPECT_LE(maxStep(played), toneStep() * 5 / 4) << "the splice is no steeper than the tone itself";
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

TEST(PlaybackCatchUpRule, AfterRunningDryAWholeChunkAboveIsCut) {
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * chunk};
  rule.settleMs.store(0);
  rule.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  EXPECT_EQ(rule.decide(2 * chunk, 2 * chunk).cutBytes, 0u) << "running steadily at the target";
  rule.restartedDry();
  EXPECT_EQ(rule.decide(3 * chunk, 2 * chunk).cutBytes, chunk) << "just after a restart: a stray chunk";
  EXPECT_EQ(rule.decide(2 * chunk + chunk / 4, 2 * chunk).cutBytes, 0u) << "a quarter chunk is jitter";
  EXPECT_EQ(rule.decide(2 * chunk + chunk / 2, 2 * chunk).cutBytes, chunk / 2)
      << "half a chunk above where it ran is brought back while it recovers";
}

TEST(PlaybackCatchUpRule, WithTenMsChunksARestartIsBroughtBackWithinAFewMs) {
  // A sound server that ran dry starts our stream again on its pre-buffer, up to a chunk higher.
  // With 10 ms chunks a floor of 10 ms left that chunk in the flow until the slow trim.
  constexpr uint32_t tenMs = 884, ms = 88;
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * tenMs};
  rule.settleMs.store(0);
  rule.reset(unaPcmLayout{16, 2}, 22050, tenMs, 12 * tenMs, &target);
  EXPECT_EQ(rule.decide(target, tenMs).cutBytes, 0u) << "running steadily at the target";
  rule.restartedDry();
  EXPECT_EQ(rule.decide(target + 2 * ms, tenMs).cutBytes, 0u) << "2 ms above: where it ran";
  const uint32_t cut = rule.decide(target + 9 * ms, tenMs).cutBytes;
  EXPECT_GT(cut, 4 * ms) << "9 ms above after a restart is brought back";
  EXPECT_LE(cut, 9 * ms) << "never below where it ran";
}

// Where the flow ran before a stall, against the learnt target (which never goes below the
// pre-fill): a quarter chunk below it, or half a chunk above it inside the margin (an ALSA device
// whose ring buffer holds a chunk more than the target learnt at its start).
struct stallRecoveryCase {
  const char* name;
  uint32_t ran;
};

class PlaybackCatchUpStallRecovery : public ::testing::TestWithParam<stallRecoveryCase> {};

TEST_P(PlaybackCatchUpStallRecovery, AStallIsCutBackToWhereTheFlowRanBefore) {
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * chunk};
  // Long enough that a busy machine cannot let a settling time pass between two calls.
  rule.settleMs.store(200);
  rule.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  const uint32_t ran = GetParam().ran;
  const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
  while (std::chrono::steady_clock::now() < quietUntil) {
    ASSERT_EQ(rule.decide(ran, chunk).cutBytes, 0u) << "quiet: nothing touched";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(rule.decide(ran + 5 * chunk, 6 * chunk).cutBytes, 5 * chunk)
      << "a stall's backlog is cut at once, to where the flow ran, not to the target";
  // The service started again with a late buffer: half a chunk above where it ran.
  EXPECT_EQ(rule.decide(ran + chunk / 2, chunk).cutBytes, 0u) << "settling first";
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(rule.decide(ran + chunk / 2, chunk).cutBytes, chunk / 2) << "then brought back in one splice";
  EXPECT_EQ(rule.decide(ran + chunk / 2, chunk).cutBytes, 0u) << "one splice per settling time";
}

INSTANTIATE_TEST_SUITE_P(Where, PlaybackCatchUpStallRecovery,
                         ::testing::Values(stallRecoveryCase{"belowTheTarget", 2 * chunk - chunk / 4},
                                           stallRecoveryCase{"aboveTheTargetInsideTheMargin", 2 * chunk + chunk / 2}),
                         rowName);

TEST(PlaybackCatchUpRule, StallsOneAfterAnotherDoNotRaiseWhereTheRecoveryAims) {
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * chunk};
  rule.settleMs.store(200);
  rule.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  const auto runQuietlyAt = [&](uint32_t delay) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_EQ(rule.decide(delay, chunk).cutBytes, 0u) << "quiet: nothing touched";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  runQuietlyAt(2 * chunk);
  // The last stall's service started again half a chunk later, inside the margin.
  runQuietlyAt(2 * chunk + chunk / 2);
  EXPECT_EQ(rule.decide(2 * chunk + chunk / 2 + 5 * chunk, 6 * chunk).cutBytes, 5 * chunk + chunk / 2)
      << "the next stall is cut back to where the flow ran at its start, not to the last step";
}

TEST(PlaybackCatchUpRule, AFewLateInputsDoNotLowerWhereAStallsRecoveryAims) {
  unaPlaybackCatchUp rule;
  std::atomic<uint32_t> target{2 * chunk};
  rule.settleMs.store(200);
  rule.reset(unaPcmLayout{16, 2}, 22050, chunk, 12 * chunk, &target);
  // Now and then the input comes late and the delay reads a quarter chunk low for one buffer.
  const uint32_t ran = 2 * chunk - chunk / 4, late = ran - chunk / 4;
  const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
  for (int i = 0; std::chrono::steady_clock::now() < quietUntil; ++i) {
    ASSERT_EQ(rule.decide(i % 8 == 0 ? late : ran, chunk).cutBytes, 0u) << "quiet: nothing touched";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(rule.decide(ran + 5 * chunk, 6 * chunk).cutBytes, 5 * chunk)
      << "the backlog is cut to where the flow ran, not to its lowest reading";
}

namespace {

// A card that pulls less than a chunk at a time declares the margin it needs beyond the chunk; the
// flow then runs at the chunk plus that margin instead of two chunks. One that declares none, or a
// whole chunk, keeps the two chunks of its pre-fill to the byte.
struct marginRow {
  const char* name;
  uint32_t marginBytes;  // what the card declares (simWaveService::kNoStartMargin: nothing)
  uint32_t targetMs;     // where the flow settles
  uint32_t cutBytes;     // what the start cuts to get there, once its lowest point is known
};

const marginRow marginRows[] = {
    {"declaresNone", simWaveService::kNoStartMargin, 80, 0},
    {"declaresAWholeChunk", chunk, 80, 0},
    {"declaresHalfAChunk", chunk / 2, 60, chunk / 2},
};

class PlaybackFlow : public PlaybackCatchUp {
protected:
  // As round(), but the card plays on the capture clock less what the catch-up cut: a held card
  // would otherwise catch up the cut sound with the next buffers and run the flow dry.
  void roundAfterCuts() {
    clock += chunk;
    while (sim.playedBytes() + dev.catchUpBytes() < clock && sim.finishBuffer(false, 0)) {
    }
    write(1);
    ASSERT_TRUE(eventually([&] { return dev.getAvailableDataLen(true) < chunk; }));
    std::this_thread::sleep_for(milliseconds(10));
  }
};

class PlaybackMargin : public PlaybackFlow, public ::testing::WithParamInterface<marginRow> {};

}  // namespace

TEST_P(PlaybackMargin, TheFlowSettlesAtTheChunkPlusTheDeclaredMargin) {
  const marginRow& row = GetParam();
  sim.setStartMargin(row.marginBytes);
  start();
  EXPECT_EQ(dev.targetMs(), row.targetMs);
  for (int i = 0; i < 30; ++i) roundAfterCuts();
  EXPECT_EQ(dev.catchUpBytes(), row.cutBytes) << "one cut at the start, none after it";
  EXPECT_EQ(dev.startTrimCount(), row.cutBytes > 0 ? 1u : 0u);
  EXPECT_EQ(dev.stretchCount(), 0u) << "the lower margin does not stretch the flow back up";
  EXPECT_EQ(dev.underrunCount(), 0u);
  EXPECT_LE(dev.delayMs(), row.targetMs + 40);
  const uint32_t waiting = dev.getAvailableDataLen(true);
  EXPECT_EQ(playedAll().size() + waiting + dev.catchUpBytes(), input.size()) << "nothing lost but the cut";
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Table, PlaybackMargin, ::testing::ValuesIn(marginRows), rowName);

TEST_F(PlaybackFlow, AnUnderflowOfAServiceWithAMarginRelearnsTheFlowAQuarterChunkHigher) {
  sim.setStartMargin(chunk / 2);
  start();
  ASSERT_EQ(dev.targetMs(), 60u);
  for (int i = 0; i < 5; ++i) roundAfterCuts();
  sim.underflows.store(1);  // the card ran dry at that floor (another client made its cycles longer)
  for (int i = 0; i < 10 && dev.serviceUnderflowCount() == 0; ++i) roundAfterCuts();
  ASSERT_EQ(dev.serviceUnderflowCount(), 1u);
  for (int i = 0; i < 60 && dev.targetMs() == 0; ++i) roundAfterCuts();
  // A quarter chunk in whole frames: 220 of 220.5.
  EXPECT_EQ(dev.targetMs(), 69u) << "the chunk, the margin and a quarter chunk of headroom";
  EXPECT_EQ(dev.dropoutCount(), 1u);
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
}
