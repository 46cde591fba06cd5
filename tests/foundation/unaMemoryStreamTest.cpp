/*
 * Checks unaMemoryStream as a byte queue built from chunks: writes append, reads consume from the
 * front, and emptied chunks go to a pool from which later writes take them. Pool tests write
 * everything before they read, so that the chunks retire in a known order, and then compare
 * capacities. Two tests use a second thread, one to hold the gate and one to produce data. The
 * last one checks the base class's positioning through a small subclass.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "unaClasses.h"

namespace {

// Values wrap after 255, so bytes(300, 0) runs from 0 to 255 and then from 0 to 43.
std::vector<uint8_t> bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(MemoryStream, writeOfNothingQueuesNothing) {
  unaMemoryStream stream(100);
  const uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(stream.write(b, 0), 0u);
  EXPECT_FALSE(stream.dataEvent().waitFor(0));
  EXPECT_EQ(stream.write(nullptr, 10), 0u);
  // The event can thus be set while the stream is empty, and a consumer it wakes must be ready for
  // a read of 0 bytes.
  EXPECT_TRUE(stream.dataEvent().waitFor(0)) << "a positive length signals even when refused";
  EXPECT_EQ(stream.getAvailableSize(), 0u);
  EXPECT_EQ(stream.chunkCount(), 0u);
  EXPECT_EQ(stream.write(b, 4), 4u);
  EXPECT_TRUE(stream.dataEvent().waitFor(0));
  uint8_t out[4];
  EXPECT_EQ(stream.read(out, 0), 0u);
  EXPECT_EQ(stream.read(nullptr, 4), 0u);
  EXPECT_EQ(stream.getAvailableSize(), 4u);
}

TEST(MemoryStream, readAcrossChunksConsumesInOrderAndPoolsEmptiedChunks) {
  unaMemoryStream stream(100);
  const auto all = bytes(300, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(stream.write(all.data() + 100 * i, 100), 100u);
  EXPECT_EQ(stream.getAvailableSize(), 300u);
  std::vector<uint8_t> out(250);
  // Empties the first two chunks, which go to the pool, and takes 50 bytes of the third, leaving
  // 50 there.
  EXPECT_EQ(stream.read(out.data(), 250), 250u);
  EXPECT_EQ(out, std::vector<uint8_t>(all.begin(), all.begin() + 250));
  EXPECT_EQ(stream.poolCount(), 2u);
  EXPECT_EQ(stream.chunkCount(), 1u);
  EXPECT_EQ(stream.getAvailableSize(), 50u);
  EXPECT_EQ(stream.getSize(), 50u);
  EXPECT_EQ(stream.getFirstChunkSize(), 50u);
}

TEST(MemoryStream, readOfMoreThanHeldReturnsWhatIsHeld) {
  unaMemoryStream stream(100);
  const auto data = bytes(70, 5);
  stream.write(data.data(), 70);
  std::vector<uint8_t> out(500, 0);
  // A short read is not an error: the return value says how many bytes of the buffer are valid.
  EXPECT_EQ(stream.read(out.data(), 500), 70u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 70), data);
  EXPECT_EQ(stream.getAvailableSize(), 0u);
  EXPECT_EQ(stream.getFirstChunkSize(), 0u);
  EXPECT_EQ(stream.read(out.data(), 10), 0u);
}

TEST(MemoryStream, peekingTwiceGivesTheSameBytesAndConsumesNothing) {
  unaMemoryStream stream(100);
  const auto data = bytes(30, 1);
  stream.write(data.data(), 20);
  stream.write(data.data() + 20, 10);
  std::vector<uint8_t> first(25), second(25);
  // Takes all 20 bytes of the first chunk and 5 of the second, so peeking crosses chunks without
  // retiring them.
  EXPECT_EQ(stream.read(first.data(), 25, false), 25u);
  EXPECT_EQ(stream.read(second.data(), 25, false), 25u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, std::vector<uint8_t>(data.begin(), data.begin() + 25));
  EXPECT_EQ(stream.getAvailableSize(), 30u);
  EXPECT_EQ(stream.poolCount(), 0u);
}

TEST(MemoryStream, aPartlyReadChunkIsPeekedFromItsReadOffset) {
  unaMemoryStream stream(100);
  const auto data = bytes(40, 0);
  stream.write(data.data(), 40);
  uint8_t out[10];
  stream.read(out, 10);
  uint8_t peek[5];
  EXPECT_EQ(stream.read(peek, 5, false), 5u);
  // Ten bytes, 0 to 9, have been consumed, so the next is 10, and 30 of the chunk's 40 bytes
  // remain.
  EXPECT_EQ(peek[0], 10);
  EXPECT_EQ(stream.getFirstChunkSize(), 30u);
}

// Writes buffers of the given sizes, then reads everything back.
void writeAllThenReadAll(unaMemoryStream& stream, const std::vector<uint32_t>& sizes) {
  // Sizes may not exceed these 8192 bytes, because both the writes and the reads use this buffer.
  std::vector<uint8_t> scratch(8192, 0x11);
  // The pool is not refilled until the writes are done. With an empty list of sizes the function
  // only drains what the stream already holds.
  for (uint32_t n : sizes) ASSERT_EQ(stream.write(scratch.data(), n), n);
  while (stream.getAvailableSize() > 0) stream.read(scratch.data(), stream.getFirstChunkSize());
}

std::vector<uint32_t> poolCapacities(unaMemoryStream& stream) {
  std::vector<uint32_t> capacities;
  // Holds the gate over the whole loop, so the pool cannot change between the count and the
  // lookups.
  stream.enter();
  for (uint32_t i = 0; i < stream.poolCount(); ++i)
    capacities.push_back(stream.pooledChunkCapacity(static_cast<int32_t>(i)));
  stream.leave();
  return capacities;
}

TEST(MemoryStream, aFullPoolTradesItsFirstSmallerChunkForALargerOne) {
  unaMemoryStream stream(100);
  std::vector<uint32_t> sizes;
  // Twelve chunks compete for ten places: 100 to 1000 fill the pool, and the last two have to
  // displace others.
  for (uint32_t k = 1; k <= 12; ++k) sizes.push_back(100 * k);
  writeAllThenReadAll(stream, sizes);
  EXPECT_EQ(stream.poolCount(), 10u);
  // 1100 displaced 100 (the first smaller), then 1200 displaced 1100.
  EXPECT_EQ(poolCapacities(stream), (std::vector<uint32_t>{1200, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
}

TEST(MemoryStream, aWriteReusesTheFirstLargeEnoughPooledChunkElseGrowsTheLast) {
  unaMemoryStream stream(100);
  writeAllThenReadAll(stream, {300, 100, 500});
  ASSERT_EQ(poolCapacities(stream), (std::vector<uint32_t>{300, 100, 500}));
  std::vector<uint8_t> data(5000, 0x22);
  stream.write(data.data(), 250);  // takes the 300 chunk
  EXPECT_EQ(poolCapacities(stream), (std::vector<uint32_t>{100, 500}));
  stream.write(data.data(), 5000);  // none is large enough: the last (500) grows
  EXPECT_EQ(poolCapacities(stream), (std::vector<uint32_t>{100}));
  writeAllThenReadAll(stream, {});
  // The chunks retire in queue order behind the 100 left in the pool. The first keeps its capacity
  // of 300 although only 250 bytes were written to it.
  EXPECT_EQ(poolCapacities(stream), (std::vector<uint32_t>{100, 300, 5000}));
}

TEST(MemoryStream, theOwnerMaySetASmallerPool) {
  unaMemoryStream stream(100);
  stream.maxPoolSize = 2;
  writeAllThenReadAll(stream, {10, 20, 30, 5});
  // 10 and 20 fill the pool, 30 displaces 10, and 5 is smaller than both and is not kept.
  EXPECT_EQ(poolCapacities(stream), (std::vector<uint32_t>{30, 20}));
}

TEST(MemoryStream, clearEmptiesTheQueueAndThePool) {
  unaMemoryStream stream(100);
  writeAllThenReadAll(stream, {10, 20});
  std::vector<uint8_t> data(64, 1);
  stream.write(data.data(), 64);
  stream.write(data.data(), 32);
  stream.clear();
  EXPECT_EQ(stream.getAvailableSize(), 0u);
  EXPECT_EQ(stream.chunkCount(), 0u);
  EXPECT_EQ(stream.poolCount(), 0u);
  EXPECT_EQ(stream.write(data.data(), 8), 8u);
  EXPECT_EQ(stream.getAvailableSize(), 8u);
}

TEST(MemoryStream, positioningIsNotSupported) {
  unaMemoryStream stream(100);
  uint8_t b[8] = {};
  stream.write(b, 8);
  EXPECT_EQ(stream.seek(4), 0u);
  EXPECT_EQ(stream.seekRelative(2), 0u);
  EXPECT_EQ(stream.getPosition(), 0u);
}

TEST(MemoryStream, aHeldGateMakesReadAndWriteReturnZeroAndChangeNothing) {
  unaMemoryStream stream(20);
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  stream.write(b, 8);
  unaEvent held(true, false), done(true, false);
  std::thread owner([&] {
    stream.enter();
    held.setState(true);
    done.waitFor(INFINITE);
    stream.leave();
  });
  held.waitFor(INFINITE);
  EXPECT_EQ(stream.write(b, 8), 0u);
  uint8_t out[8];
  EXPECT_EQ(stream.read(out, 8), 0u);
  // Also 0 when the gate cannot be had, so 0 does not prove that the stream is empty.
  // getAvailableSize still answers 8.
  EXPECT_EQ(stream.getFirstChunkSize(), 0u);
  EXPECT_EQ(stream.getAvailableSize(), 8u);
  done.setState(true);
  owner.join();
  EXPECT_EQ(stream.read(out, 8), 8u);
}

TEST(MemoryStream, theOwnerHoldingTheGateMayWriteInside) {
  unaMemoryStream stream(100);
  uint8_t b[4] = {};
  ASSERT_TRUE(stream.enter());
  // Holding the gate makes the size check and the write one step for other threads. The write
  // enters the gate again on the same thread.
  if (stream.getSize() < 100) {
    EXPECT_EQ(stream.write(b, 4), 4u);
  }
  stream.leave();
  EXPECT_EQ(stream.getAvailableSize(), 4u);
}

TEST(MemoryStream, aProducerAndAConsumerKeepEveryByteInOrder) {
  unaMemoryStream stream(1000);
  constexpr uint32_t blocks = 3000;
  std::thread producer([&] {
    std::vector<uint8_t> block(700);
    uint8_t next = 0;
    for (uint32_t i = 0; i < blocks; ++i) {
      // Gives sizes from 1 to 700, such as 1, 38 and 75 for the first three blocks, so a block
      // fits its buffer and blocks and reads do not line up.
      const uint32_t n = 1 + (i * 37) % 700;
      for (uint32_t k = 0; k < n; ++k) block[k] = next++;
      // Retries the whole block, which keeps the order only because a failed write stores nothing.
      while (stream.write(block.data(), n) != n) {
      }
    }
  });
  uint64_t total = 0;
  uint8_t expected = 0;
  bool inOrder = true;
  uint64_t wanted = 0;
  for (uint32_t i = 0; i < blocks; ++i) wanted += 1 + (i * 37) % 700;
  std::vector<uint8_t> buffer(1024);
  const uint64_t mark = readTimeMark();
  // The time limit turns lost data into a failed check instead of an endless loop.
  while (total < wanted && msSinceMark64(mark) < 60000) {
    const uint32_t got = stream.read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    for (uint32_t k = 0; k < got; ++k) inOrder = inOrder && buffer[k] == expected++;
    total += got;
    // The wait is short, so a signal that came too early costs at most about 10 ms.
    if (got == 0) stream.dataEvent().waitFor(10);
  }
  producer.join();
  EXPECT_EQ(total, wanted);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(stream.getAvailableSize(), 0u);
}

// A stream with the base positioning, to check its clamping.
class PlainStream : public unaAbstractStream {
public:
  // Sets the size directly, without writing data, so positioning can be checked by itself.
  explicit PlainStream(uint32_t held) : unaAbstractStream(100) { size_.store(held); }
  uint32_t read(void*, uint32_t, bool) override { return 0; }
};

TEST(AbstractStream, basePositioningClampsToTheSize) {
  PlainStream stream(100);
  EXPECT_EQ(stream.seek(40), 40u);
  EXPECT_EQ(stream.seek(400), 100u);
  // Counts back from the end: 100 - 30 = 70. Going back 300 stops at 0.
  EXPECT_EQ(stream.seek(30, false), 70u);
  EXPECT_EQ(stream.seek(300, false), 0u);
  stream.seek(50);
  // From 50, the moves give 70, then 170 cut to 100, then 70, then -230 cut to 0.
  EXPECT_EQ(stream.seekRelative(20), 70u);
  EXPECT_EQ(stream.seekRelative(100), 100u);
  EXPECT_EQ(stream.seekRelative(-30), 70u);
  EXPECT_EQ(stream.seekRelative(-300), 0u);
  EXPECT_EQ(stream.getSize(), 101u);
  EXPECT_EQ(stream.getAvailableSize(), 100u);
  EXPECT_EQ(stream.write(nullptr, 5), 5u);
  EXPECT_TRUE(stream.dataEvent().waitFor(0));
}

}  // namespace
