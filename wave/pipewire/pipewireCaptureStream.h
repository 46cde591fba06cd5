// pipewireCaptureStream: the recording side of the PipeWire backend.
//
// Each graph cycle the real-time callback copies what the graph recorded into the ring, while the
// stream runs (between start and stop/reset; before, the cycle's sound is let go). It wakes the loop
// thread once the ring holds what the head buffer still lacks (once per chunk); the loop thread then
// fills the queued buffers in order and finishes each one full. A buffer queued while the ring holds
// enough is filled at once, on the caller's thread.
//
// Losses, counted once per run of them: sound the loop thread found no buffer for (it is dropped, so
// nothing stale piles up), and sound the real-time callback found no room for in the ring (the loop
// thread did not keep up for longer than the ring holds).
#pragma once

#include <atomic>

#include "pipewireWaveStream.h"

class pipewireCaptureStream final : public pipewireWaveStream {
public:
  pipewireCaptureStream(pipewireConnection& connection, std::shared_ptr<pipewireWaveErrors> errors);

  MMRESULT start();
  // Stops recording; the buffer being filled is finished with what it holds, the others stay queued.
  MMRESULT stop();
  // Times sound was lost while running (see the header). Any thread, without the lock.
  uint64_t lossCount() const { return losses_.load(); }

protected:
  void processRt() override;
  void onWakeLocked() override;
  bool looksEachChunkLocked() const override { return running_.load() && head_ && liveLocked(); }
  uint32_t ringBytesFor(const pipewireWaveStreamSettings& settings) const override;
  MMRESULT admitLocked(WAVEHDR* pwh) override;
  void onQueuedLocked(WAVEHDR* pwh) override;
  void onResetLocked() override;
  uint64_t positionFramesLocked() override { return (delivered_ - positionBase_) / settings_.frameBytes; }

private:
  // Moves what the ring holds into the queued buffers (or drops it when none is queued), then tells
  // the real-time callback when to wake the loop next.
  void deliverLocked();
  void moveLocked();
  // Sets the mark at which the real-time callback wakes the loop; false when the ring is past it
  // already (move again).
  bool armWakeLocked();

  std::atomic<bool> running_{false};
  std::atomic<uint32_t> wakeAtBytes_{UINT32_MAX};  // the ring's fill at which the loop has work
  std::atomic<uint64_t> losses_{0};
  bool ringFullRt_ = false;  // real-time only: the last cycle found the ring full
  bool dropping_ = false;    // the last look found no buffer queued
  uint64_t delivered_ = 0;   // bytes taken from the ring while running (into buffers or dropped)
  uint64_t positionBase_ = 0;
};
