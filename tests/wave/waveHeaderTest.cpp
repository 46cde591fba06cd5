// Buffer headers on their own (no device, or a device that is never opened).
#include <gtest/gtest.h>

#include <cstring>

#include "simWaveService.h"
#include "unaWaveHeader.h"
#include "unaWaveInDevice.h"

// A header built with data owns a copy, so the caller's array may change or go away. The record
// must point at the header's own buffer, and dwUser carries the header's address, which leads from
// a record back to its header.
TEST(WaveHeader, ConstructionKeepsACopyOfInitialData) {
  const char initial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unaWaveHeader withData(nullptr, 8, initial);
  EXPECT_EQ(0, std::memcmp(withData.data(), initial, 8));
  EXPECT_NE(withData.data(), initial);
  unaWaveHeader empty(nullptr, 100);
  EXPECT_EQ(empty.record().dwBufferLength, 100u);
  EXPECT_EQ(empty.record().lpData, empty.data());
  EXPECT_EQ(empty.record().dwUser, reinterpret_cast<uintptr_t>(&empty));
  EXPECT_EQ(empty.record().dwFlags, 0u);
  EXPECT_EQ(empty.seqNum(), 0);
  // A new header counts as processed; rearm() is what makes it pending.
  EXPECT_TRUE(empty.processed());
}

TEST(WaveHeader, WithoutDeviceThereIsNoDriver) {
  unaWaveHeader h(nullptr, 16);
  EXPECT_EQ(h.prepare(), MMSYSERR_NODRIVER);
  EXPECT_EQ(h.unprepare(), MMSYSERR_NODRIVER);
  // A leftover count, so that the check below shows rearm() clearing it even without a device.
  h.record().dwBytesRecorded = 9;
  h.rearm();
  EXPECT_EQ(h.seqNum(), 0) << "no device, no sequence number";
  EXPECT_FALSE(h.processed());
  EXPECT_EQ(h.record().dwBytesRecorded, 0u);
}

// Done means prepared, flagged done and no longer queued; the queue flag wins when both are set,
// as in the last row.
TEST(WaveHeader, StateTests) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool done, inQueue;
  } cases[] = {{"noFlags", 0, false, false},
               {"doneNeverPrepared", WHDR_DONE, false, false},  // never prepared
               {"prepared", WHDR_PREPARED, false, false},
               {"preparedDone", WHDR_PREPARED | WHDR_DONE, true, false},
               {"queued", WHDR_PREPARED | WHDR_INQUEUE, false, true},
               {"queuedAndDone", WHDR_PREPARED | WHDR_INQUEUE | WHDR_DONE, false, true}};
  unaWaveHeader h(nullptr, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.record().dwFlags = c.flags;
    EXPECT_EQ(h.isDone(), c.done) << c.flags;
    EXPECT_EQ(h.isInQueue(), c.inQueue) << c.flags;
  }
  // Starts from the flags of the last row, with all three bits set. Clearing INQUEUE and DONE
  // together must leave PREPARED untouched.
  h.setFlag(WHDR_DONE | WHDR_PREPARED, true);
  h.setFlag(WHDR_INQUEUE | WHDR_DONE, false);
  EXPECT_EQ(h.record().dwFlags, WHDR_PREPARED);
  // DONE was just cleared, so true here means that a mask matches when at least one of its bits is
  // set.
  EXPECT_TRUE(h.hasFlag(WHDR_PREPARED | WHDR_DONE));
}

// Numbers come from one counter in the device and are shared by its headers: a gets 1, b gets 2,
// then a gets 3. Rearming replaces the old number, and armSeq() reports the last one handed out.
TEST(WaveHeader, RearmTakesTheDevicesNextNumber) {
  simWaveService sim;
  unaWaveInDevice dev(WAVE_MAPPER, false, false, 5, sim);
  unaWaveHeader a(&dev, 16), b(&dev, 16);
  a.rearm();
  b.rearm();
  a.rearm();
  EXPECT_EQ(b.seqNum(), 2);
  EXPECT_EQ(a.seqNum(), 3);
  EXPECT_EQ(dev.armSeq(), 3);
}
