// pipewirePlaybackStream: the playing side of the PipeWire backend.
//
// A queued buffer is copied into the ring at once, on the caller's thread (the ring holds far more
// than the engine ever queues; what does not fit waits for room). Each graph cycle the real-time
// callback takes what the graph asks for from the ring, and silence where it runs short. The stream
// starts, and after running dry starts again, once two of the engine's buffers are in (its
// pre-fill; a short last piece waits that long at most): restarting on less would run dry again at
// the next chunk's jitter. A buffer is finished once the graph has taken its last frame: the
// real-time callback wakes the loop thread when the head buffer's end is taken, once per chunk. The
// position is what the graph took less what is still on its way to the device (pw_stream_get_time_n:
// the delay to the device, the resampler's and the stream's queue).
//
// Running dry with more sound following is an underflow (counted when that sound comes); the end
// of the sound is not. A pause plays silence and keeps the queue.
#pragma once

#include <atomic>

#include "pipewireWaveStream.h"

class pipewirePlaybackStream final : public pipewireWaveStream {
public:
  pipewirePlaybackStream(pipewireConnection& connection, std::shared_ptr<pipewireWaveErrors> errors);

  MMRESULT pause();
  MMRESULT restart();
  // The stream's own volume in the graph (its channel volumes): low word left, high word right,
  // 0xFFFF unity (samples unchanged).
  MMRESULT setVolume(uint32_t volume);
  MMRESULT getVolume(uint32_t* volume);
  // Any thread, without the lock.
  uint64_t underflowCount() const { return underflows_.load(); }
  // What the stream needs queued beyond a chunk of chunkBytes at the lowest point of the flow (any
  // thread, without the lock). The graph pulls a cycle (its quantum) at a time: a chunk longer than
  // a cycle is in the ring before the cycle after the one that completed it pulls, and what the
  // stream needs beyond it is only what the graph holds of its own (the resampler's frames, the
  // delay to the device) and half a cycle (at least a millisecond) to spare. A chunk of a cycle or less is needed whole every
  // cycle: then a chunk more (the two-chunk pre-fill). A chunk until the graph has run a cycle.
  uint32_t startMargin(uint32_t chunkBytes) const;

protected:
  void processRt() override;
  void onWakeLocked() override;
  uint32_t ringBytesFor(const pipewireWaveStreamSettings& settings) const override;
  void onQueuedLocked(WAVEHDR* pwh) override;
  void onResetLocked() override;
  uint64_t positionFramesLocked() override;
  // A volume set while the stream was being linked is lost with its old controls: set it again.
  void onConnectedLocked() override {
    if (volumeSet_) applyVolumeLocked();
  }

private:
  // Copies queued sound into the ring as far as it has room.
  void writeLocked();
  // Finishes the buffers whose last byte the graph has taken.
  void completeLocked();
  // Tells the real-time callback at which read position the loop has work.
  void armWakeLocked();
  void applyVolumeLocked();
  // Real-time: goes on after the last reset's end when there was one since the last cycle.
  void followResetRt();

  // Shared with the real-time callback.
  std::atomic<bool> paused_{false};
  std::atomic<uint32_t> preFillBytes_{0};
  std::atomic<uint64_t> wakeAtRead_{UINT64_MAX};
  std::atomic<uint64_t> reset_{0};          // the last reset: its number (high 16 bits) and ring position
  std::atomic<uint64_t> resetsSeen_{0};     // the number of the last reset the real-time callback followed
  std::atomic<uint64_t> played_{0};         // bytes of sound the graph took (not the silence)
  std::atomic<uint64_t> playedAtReset_{0};  // played_ when the callback followed the last reset
  // Frames of silence the graph took after the last sound: what of the sound the graph still holds is
  // at most its delay less these.
  std::atomic<uint64_t> silenceAfterSound_{0};
  std::atomic<bool> ranDry_{false};
  std::atomic<uint64_t> underflows_{0};
  std::atomic<uint32_t> cycleFrames_{0};  // what the graph pulled in its last cycle
  std::atomic<uint32_t> ownFrames_{0};    // what the graph held of its own at the last position look

  // Real-time only.
  bool started_ = false;
  uint64_t waitedBytes_ = 0;  // how long sound has waited for the pre-fill, in bytes of this stream

  // Loop lock.
  WAVEHDR* cursor_ = nullptr;  // first queued buffer not yet copied completely
  uint32_t cursorOffset_ = 0;
  uint64_t queuedEnd_ = 0;  // ring position after the last queued byte
  uint64_t resets_ = 0;
  uint64_t positionReported_ = 0;
  uint32_t volume_ = 0xFFFFFFFF;
  bool volumeSet_ = false;  // the caller set it (else the graph's own, which a volume control may change)
};
