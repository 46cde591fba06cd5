// The playback device over the simulated card.
#include <gtest/gtest.h>

#include <chrono>

#include "deviceTestSupport.h"

using namespace wavetest;
using namespace std::chrono;

namespace {

// Drives one playback device against a simulated card and checks when written chunks become queued
// card buffers, how many may queue or wait, and what playing, a dry spell, a close, a format
// change or a refused call does to them. Each written block is filled with its running number, so
// a test can tell which chunk the card played. The recorders on the feed callbacks keep what went
// to the card and what came back. Queueing happens behind the test's back, so steps that depend on
// it poll first. Where the card holds its buffers, nothing completes until finishBuffer is called.
class PlaybackDevice : public ::testing::Test {
protected:
  void SetUp() override {
    WAVEFORMATEX f = pcmFormat();
    dev.setDeviceFormat(&f);
    fed.attach(dev.onFeedChunk);
    done.attach(dev.onFeedDone);
  }

  // Writes n chunks whose bytes carry their running number.
  uint32_t writeChunks(int n, uint32_t size = chunk) {
    uint32_t accepted = 0;
    for (int i = 0; i < n; ++i) {
      // The number starts at 1 and wraps after 255, so the first block is never mistaken for
      // silence.
      std::vector<uint8_t> block(size, uint8_t(++written));
      accepted += dev.write(block.data(), size);
    }
    return accepted;
  }
  bool queued(uint32_t n) {
    // Both the device's own count and the card's must match before a test goes on.
    return eventually([&] { return dev.numInQueue() == n && sim.queuedBuffers(false) == n; });
  }

  simWaveService sim;  // outlives the device
  recorder fed, done;  // so do the recorders: the worker may still hand a buffer out as a test ends
  // The 5 limits the waiting input, in chunks; a 0 there means no limit.
  unaWaveOutDevice dev{WAVE_MAPPER, false, false, 5, sim};
  int written = 0;
};

}  // namespace

TEST_F(PlaybackDevice, WaitsForTwoChunksThenQueuesBoth) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(writeChunks(1), chunk);
  // That nothing happens cannot be polled for, so the test gives the device time to queue too
  // early.
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(dev.numInQueue(), 0u) << "one chunk is not enough to start";
  EXPECT_EQ(fed.count(), 0u);
  writeChunks(1);
  ASSERT_TRUE(queued(2));
  ASSERT_EQ(fed.count(), 2u);
  for (auto& b : fed.blocks()) EXPECT_EQ(b.size(), chunk);
  EXPECT_EQ(dev.getAvailableDataLen(true), 0u);
}

TEST_F(PlaybackDevice, TenMsChunksOfHalfFramesQueueEachPieceAsItArrives) {
  // 10 ms at 22050 Hz is 220.5 frames: the chunk rounds up to 221 (884 bytes) and a capture hands
  // the chunk's time over as 220 and 221 frames in turn (219 and 220 beside a client recording at
  // 10 ms). Each piece is a chunk's time of sound.
  sim.setHoldBuffers(true);
  dev.setWantedChunksPerSecond(100);
  ASSERT_EQ(dev.chunkSize(), 884u);
  // 876 bytes are 219 frames of 4 bytes, two fewer than the chunk's 221. It is the shortest piece
  // written below.
  ASSERT_EQ(dev.chunkLeastSize(), 876u);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  writeChunks(1, 880);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(dev.numInQueue(), 0u) << "one piece is not enough to start";
  writeChunks(1, 884);
  ASSERT_TRUE(queued(2)) << "two pieces are the pre-fill";
  writeChunks(1, 880);
  ASSERT_TRUE(queued(3)) << "a piece a frame short of the chunk is queued as it comes";
  writeChunks(1, 876);
  ASSERT_TRUE(queued(4)) << "and one two frames short";
  uint32_t bytes = 0;
  for (auto& b : fed.blocks()) bytes += uint32_t(b.size());
  EXPECT_EQ(bytes, 880u + 884u + 880u + 876u) << "all that came is queued";
  EXPECT_EQ(dev.getAvailableDataLen(true), 0u);
}

TEST_F(PlaybackDevice, QueuesAtMostFourAndRefusesInputBeyondItsLimit) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  writeChunks(2);
  ASSERT_TRUE(queued(2));
  // Once two buffers are queued, a single chunk is enough for the next. Waiting after each one
  // leaves the input empty before the burst.
  writeChunks(1);
  ASSERT_TRUE(queued(3));
  writeChunks(1);
  ASSERT_TRUE(queued(4));
  // Ten more quickly: the stream takes blocks while it holds at most its 5 chunks.
  EXPECT_EQ(writeChunks(10), 6 * chunk);
  // The ten writes find 0, 1, 2, 3, 4 and 5 chunks waiting and are taken; the seventh finds 6,
  // over the limit, so it and the three after it are refused.
  EXPECT_EQ(dev.inOverloadBytes(), 4 * chunk);
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(dev.numInQueue(), 4u) << "no fifth buffer";
  EXPECT_EQ(dev.getAvailableDataLen(true), 6 * chunk) << "at most 5 chunks plus one block";
}

TEST_F(PlaybackDevice, WithoutLimitNothingIsRefused) {
  // The fixture's device has a limit, so this test needs its own. The card is declared first
  // because locals are destroyed in reverse order and the device uses it.
  simWaveService s;
  s.setHoldBuffers(true);
  unaWaveOutDevice unlimited(WAVE_MAPPER, false, false, 0, s);
  WAVEFORMATEX f = pcmFormat();
  unlimited.setDeviceFormat(&f);
  ASSERT_EQ(unlimited.open(), MMSYSERR_NOERROR);
  std::vector<uint8_t> block(chunk);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(unlimited.write(block.data(), chunk), chunk);
  EXPECT_EQ(unlimited.inOverloadBytes(), 0u);
}

TEST_F(PlaybackDevice, PlayedBufferIsReportedRefilledAndRequeued) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  writeChunks(2);
  ASSERT_TRUE(queued(2));
  writeChunks(2);
  ASSERT_TRUE(queued(4));
  writeChunks(2);  // waiting at the ceiling
  // Before this, 4 chunks are queued and 2 wait. The freed place takes one of them, which makes 5
  // fed, 4 queued and 1 waiting.
  ASSERT_TRUE(sim.finishBuffer(false, 0));
  ASSERT_TRUE(eventually([&] { return done.count() == 1 && fed.count() == 5; }));
  EXPECT_EQ(done.blocks()[0].size(), chunk);
  EXPECT_EQ(done.blocks()[0][0], 1) << "the first chunk came back";
  EXPECT_TRUE(queued(4));
  EXPECT_EQ(dev.getAvailableDataLen(true), chunk);
  EXPECT_EQ(dev.headerCount(), 4u) << "the played buffer was reused";
  const auto played = sim.takePlayed();
  ASSERT_EQ(played.size(), chunk);
  EXPECT_EQ(played[0], 1);
}

TEST_F(PlaybackDevice, UnderrunsAreCountedAndPlaybackResumesAfterTwoChunks) {
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  writeChunks(2);
  // The card is not holding buffers here, so it plays both by itself and the device runs dry.
  ASSERT_TRUE(eventually([&] { return sim.playedBytes() == 2 * chunk && dev.numInQueue() == 0; }));
  // Ten chunks' time at 40 ms each: a count kept per missed chunk would be well above 1.
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_EQ(dev.underrunCount(), 1u) << "a dry spell counts once, however long it lasts";
  EXPECT_EQ(sim.playedBytes(), 2 * chunk) << "no silence is inserted";
  writeChunks(1);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(sim.playedBytes(), 2 * chunk) << "one chunk does not restart playback";
  writeChunks(1);
  ASSERT_TRUE(eventually([&] { return sim.playedBytes() == 4 * chunk; }));
  const auto played = sim.takePlayed();
  // The numbers run 1 to 4 across the dry spell, so nothing was lost, repeated or put in between.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(played[size_t(i) * chunk], i + 1);

  // Read rather than assumed, since the second pair may or may not have run dry by now.
  const uint64_t counted = dev.underrunCount();
  ASSERT_EQ(dev.close(), MMSYSERR_NOERROR);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_LT(dev.underrunCount(), counted) << "every open starts counting afresh";
}

TEST_F(PlaybackDevice, CloseWithBuffersQueuedFlushesAllButOneChunk) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  writeChunks(2);
  ASSERT_TRUE(queued(2));
  writeChunks(2);
  ASSERT_TRUE(queued(4));
  // The queue is at its ceiling of four, so all three stay in the input.
  writeChunks(3);
  ASSERT_EQ(dev.getAvailableDataLen(true), 3 * chunk);
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.inBytes(), 6 * chunk) << "4 queued and 2 flushed; one chunk stays for the next open to clear";
  EXPECT_EQ(sim.playedBytes(), 0u) << "the queued buffers were cut off";
  EXPECT_EQ(sim.openStreams(false), 0u);
  EXPECT_EQ(dev.headerCount(), 0u);
  EXPECT_EQ(dev.write("x", 1), 0u) << "closed";
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.getAvailableDataLen(true), 0u);
}

TEST_F(PlaybackDevice, FormatChangeReplacesBuffersOfTheOldSize) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  writeChunks(2);
  ASSERT_TRUE(queued(2));
  WAVEFORMATEX bigger = pcmFormat(44100, 16, 2);
  ASSERT_TRUE(dev.setDeviceFormat(&bigger));
  ASSERT_EQ(dev.chunkSize(), 2 * chunk);
  // The old buffers are still at the card, so they must come back before the device can replace
  // them.
  ASSERT_TRUE(sim.finishBuffer(false, 0));
  ASSERT_TRUE(sim.finishBuffer(false, 0));
  ASSERT_TRUE(eventually([&] { return done.count() == 2 && dev.numInQueue() == 0; }));
  // The queue is empty again, so two chunks of the new size are needed to start.
  writeChunks(2, 2 * chunk);
  ASSERT_TRUE(queued(2));
  EXPECT_EQ(dev.headerCount(), 2u) << "the two old buffers were destroyed, two new made";
  for (auto& b : fed.blocks()) EXPECT_TRUE(b.size() == chunk || b.size() == 2 * chunk);
  EXPECT_EQ(fed.blocks().back().size(), 2 * chunk);
}

TEST_F(PlaybackDevice, RefusedWriteLosesOnlyItsChunk) {
  sim.setHoldBuffers(true);
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  // Set after open, so that the one failure falls on the first buffer queued.
  sim.failCall(simWaveCall::queue, MMSYSERR_NOMEM, 1);
  writeChunks(2);
  // The first buffer is refused (its chunk is lost), the second needs a partner again.
  writeChunks(2);
  ASSERT_TRUE(eventually([&] { return dev.numInQueue() >= 2; }));
  // A lost buffer still counted as outstanding would block the report of those behind it.
  ASSERT_TRUE(sim.finishBuffer(false, 0));
  ASSERT_TRUE(eventually([&] { return done.count() == 1; })) << "in-order completion was not stalled";
}

TEST_F(PlaybackDevice, PassThroughFromCapture) {
  sim.setSpeed(8);
  sim.setGenerator(blockNumbers());
  unaWaveInDevice in(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f = pcmFormat();
  in.setDeviceFormat(&f);
  // The callback holds dev by reference; dev is a fixture member and outlives the local capture
  // device.
  in.onDataAvailable.set([&](unaMsAcmStreamDevice*, const void* data, uint32_t len) { dev.write(data, len); });
  // Judged here: every buffer, in order. At eight times real time a late wake of a worker is a real
  // backlog that the catch-up would rightly cut; its splices are tested on their own.
  dev.catchUp().enabled.store(false);
  // Playback opens first and closes last, because a write to a closed device takes nothing and
  // would leave a hole in the numbering.
  ASSERT_EQ(dev.open(), MMSYSERR_NOERROR);
  ASSERT_EQ(in.open(), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return sim.playedBytes() >= 20 * chunk; }));
  EXPECT_EQ(in.close(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.close(), MMSYSERR_NOERROR);
  const auto played = sim.takePlayed();
  ASSERT_EQ(played.size() % chunk, 0u);
  // The expected number wraps at 256 just as the one-byte block number does.
  for (size_t i = 0; i < played.size() / chunk; ++i)
    ASSERT_EQ(played[i * chunk], uint8_t(i + 1)) << "buffer for buffer, in order, at " << i;
}
