// queuedWaveStream: what every open wave handle of a stream backend is - a queue of the caller's
// buffers, their flags, the failed state and the loss notice - whatever moves the sound (a thread of
// its own, a sound server's event loop).
//
// The queue is a list threaded through WAVEHDR::lpNext; WAVEHDR::reserved is the backend's (where a
// playback buffer ends). Nothing is allocated while it runs. The backend says which lock guards the
// queue (lockQueue/unlockQueue: its own mutex, or its sound server's loop lock) and is told of each
// step through the hooks below, all called with that lock held unless their name says otherwise.
//
// A queued buffer wakes the backend's thread only when that thread waits for one (waitingForBuffer_,
// set by the thread before it waits): a thread that waits on its device takes the buffer at its next
// period anyway, and a wake per queue call would be a second wake per chunk.
#pragma once

#include <atomic>
#include <cstdint>

#include "unaWaveService.h"

class unaEvent;

class queuedWaveStream {
public:
  virtual ~queuedWaveStream() = default;
  queuedWaveStream(const queuedWaveStream&) = delete;
  queuedWaveStream& operator=(const queuedWaveStream&) = delete;

  MMRESULT prepareHeader(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT unprepareHeader(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT addBuffer(WAVEHDR* pwh, uint32_t cbwh);

  // Hands every queued buffer back done; the backend drops what its sound system holds and the
  // position restarts at 0.
  MMRESULT reset();

  // WAVERR_STILLPLAYING while buffers are queued; otherwise lets go of the stream. The events are never
  // signalled after close returns.
  MMRESULT close();

  MMRESULT position(MMTIME* pmmt, uint32_t cbmmt);

  // The loss notice: `event` is signalled (besides the open's event) when the stream fails.
  void setLossEvent(unaEvent* event);
  // 0 while the stream works, else the code its queue calls return; any thread, without the lock.
  MMRESULT lostCode() const { return lost_.load(std::memory_order_acquire); }

protected:
  queuedWaveStream() = default;

  // At open: the frame size and rate of the stream's format, and the event of the open.
  void setQueueFormat(uint32_t frameBytes, uint32_t rate, unaEvent* event);

  // The lock that guards the queue and the state below.
  virtual void lockQueue() = 0;
  virtual void unlockQueue() = 0;
  class queueLock {
  public:
    explicit queueLock(queuedWaveStream& stream) : stream_(stream) { stream_.lockQueue(); }
    ~queueLock() { stream_.unlockQueue(); }
    queueLock(const queueLock&) = delete;
    queueLock& operator=(const queueLock&) = delete;

  private:
    queuedWaveStream& stream_;
  };

  // ---- hooks ----
  // Before a buffer is queued: non-zero refuses it (a capture buffer that cannot hold one frame).
  virtual MMRESULT admitLocked(WAVEHDR* pwh) { return MMSYSERR_NOERROR; }
  // A buffer has been queued (it is the tail).
  virtual void onQueuedLocked(WAVEHDR* pwh) {}
  // The queue was emptied by reset, stop or failure.
  virtual void onQueueClearedLocked() {}
  // reset was called, after the queue was emptied: drop what the sound system holds, restart the position.
  virtual void onResetLocked() = 0;
  // close: the stream is closed from now on; let go of what the sound system holds or tell the thread.
  virtual void onClosingLocked() {}
  // close, after the lock is let go: wait for the thread (bounded).
  virtual void afterCloseUnlocked() {}
  // The stream has failed, before its buffers are handed back: stop timers.
  virtual void onFailedLocked() {}
  // Wakes the backend's thread (without the lock); a backend without a thread of its own has none.
  virtual void wakeThread() {}
  // Frames for the position.
  virtual uint64_t positionFramesLocked() = 0;

  // ---- for the backend, with the lock held ----
  // Unlinks the head buffer and returns it (nullptr when the queue is empty).
  WAVEHDR* popHeadLocked();
  // Publishes WHDR_DONE (after the data and dwBytesRecorded) and signals the event.
  void finishLocked(WAVEHDR* pwh);
  // Finishes every queued buffer as it stands.
  void finishAllLocked();
  // Enters the failed state with code (the backend has noted its text first): finishes every buffer
  // and gives the loss notice. False when it had failed already.
  bool failQueueLocked(MMRESULT code);
  // Stops the events for good (a close, an open that did not succeed).
  void forgetEventsLocked();
  // Bytes of a buffer the stream uses: whole frames only.
  uint32_t usableBytes(const WAVEHDR* pwh) const { return pwh->dwBufferLength / frameBytes_ * frameBytes_; }

  WAVEHDR* head_ = nullptr;  // the queue, oldest first
  WAVEHDR* tail_ = nullptr;
  bool failed_ = false;
  bool closed_ = false;
  MMRESULT failCode_ = MMSYSERR_NOERROR;
  bool waitingForBuffer_ = false;  // the thread waits for a buffer: the next one queued wakes it
  uint64_t buffersDone_ = 0;       // buffers handed back

private:
  static bool validHeader(const WAVEHDR* pwh, uint32_t cbwh);

  uint32_t frameBytes_ = 1;
  uint32_t rate_ = 1;
  unaEvent* event_ = nullptr;      // cleared by close: never signalled afterwards
  unaEvent* lossEvent_ = nullptr;  // likewise
  std::atomic<MMRESULT> lost_{MMSYSERR_NOERROR};
};
