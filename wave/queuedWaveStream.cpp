/*
 * Moves the caller's buffers through a linked queue: addBuffer checks and appends a header, the
 * backend pops and finishes it, and reset or a failure finishes whatever is left. The public calls
 * take the backend's lock through queueLock, while the Locked methods expect it held. Closing is
 * refused until the queue is empty, so an owner with buffers outstanding resets first.
 */
#include "queuedWaveStream.h"

#include <algorithm>

#include "unaEvent.h"

void queuedWaveStream::setQueueFormat(uint32_t frameBytes, uint32_t rate, unaEvent* event) {
  // Both values are divisors later, in usableBytes and position, so a zero is raised to 1.
  frameBytes_ = std::max<uint32_t>(frameBytes, 1);
  rate_ = std::max<uint32_t>(rate, 1);
  event_ = event;
}

bool queuedWaveStream::validHeader(const WAVEHDR* pwh, uint32_t cbwh) {
  return pwh && cbwh == sizeof(WAVEHDR) && (pwh->lpData || pwh->dwBufferLength == 0);
}

MMRESULT queuedWaveStream::prepareHeader(WAVEHDR* pwh, uint32_t cbwh) {
  if (!validHeader(pwh, cbwh)) return MMSYSERR_INVALPARAM;
  queueLock lock(*this);
  if (closed_) return MMSYSERR_INVALHANDLE;
  pwh->dwFlags.fetch_or(WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT queuedWaveStream::unprepareHeader(WAVEHDR* pwh, uint32_t cbwh) {
  if (!pwh || cbwh != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  queueLock lock(*this);
  if (closed_) return MMSYSERR_INVALHANDLE;
  if (pwh->dwFlags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags.fetch_and(~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT queuedWaveStream::addBuffer(WAVEHDR* pwh, uint32_t cbwh) {
  if (!validHeader(pwh, cbwh)) return MMSYSERR_INVALPARAM;
  bool wake = false;
  {
    queueLock lock(*this);
    if (closed_) return MMSYSERR_INVALHANDLE;
    const uint32_t flags = pwh->dwFlags.load();
    if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (failed_) return failCode_;
    // Admission comes before the header is changed: a refused buffer stays prepared and unqueued.
    const MMRESULT admitted = admitLocked(pwh);
    if (admitted != MMSYSERR_NOERROR) return admitted;
    pwh->lpNext = nullptr;
    pwh->reserved = 0;
    pwh->dwFlags.store((flags & ~WHDR_DONE) | WHDR_INQUEUE);
    if (tail_)
      tail_->lpNext = pwh;
    else
      head_ = pwh;
    tail_ = pwh;
    onQueuedLocked(pwh);
    // The flag is taken under the lock, so one wait gets one wake, and the wake itself comes after
    // the lock is let go.
    wake = waitingForBuffer_;
    waitingForBuffer_ = false;
  }
  if (wake) wakeThread();
  return MMSYSERR_NOERROR;
}

MMRESULT queuedWaveStream::reset() {
  {
    queueLock lock(*this);
    if (closed_) return MMSYSERR_INVALHANDLE;
    finishAllLocked();
    onResetLocked();
  }
  wakeThread();
  return MMSYSERR_NOERROR;
}

MMRESULT queuedWaveStream::close() {
  {
    queueLock lock(*this);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (head_) return WAVERR_STILLPLAYING;
    closed_ = true;
    forgetEventsLocked();
    onClosingLocked();
  }
  wakeThread();
  afterCloseUnlocked();
  return MMSYSERR_NOERROR;
}

MMRESULT queuedWaveStream::position(MMTIME* pmmt, uint32_t cbmmt) {
  if (!pmmt || cbmmt != sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  uint64_t frames = 0;
  {
    queueLock lock(*this);
    if (closed_) return MMSYSERR_INVALHANDLE;
    frames = positionFramesLocked();
  }
  switch (pmmt->wType) {
    case TIME_BYTES:
      pmmt->u.cb = uint32_t(frames * frameBytes_);
      break;
    case TIME_MS:
      // With a rate of 44100, 22050 frames give 500 ms. The 64-bit product is cut to 32 bits only
      // at the end.
      pmmt->u.ms = uint32_t(frames * 1000 / rate_);
      break;
    default:
      pmmt->wType = TIME_SAMPLES;
      pmmt->u.sample = uint32_t(frames);
      break;
  }
  return MMSYSERR_NOERROR;
}

void queuedWaveStream::setLossEvent(unaEvent* event) {
  queueLock lock(*this);
  if (!closed_) lossEvent_ = event;
}

WAVEHDR* queuedWaveStream::popHeadLocked() {
  WAVEHDR* h = head_;
  if (!h) return nullptr;
  head_ = h->lpNext;
  if (!head_) tail_ = nullptr;
  h->lpNext = nullptr;
  return h;
}

void queuedWaveStream::finishLocked(WAVEHDR* pwh) {
  const uint32_t flags = pwh->dwFlags.load();
  // Once DONE is visible the owner may reuse the header, so it must be unlinked before this store
  // and not touched after it.
  pwh->dwFlags.store((flags & ~WHDR_INQUEUE) | WHDR_DONE, std::memory_order_release);
  ++buffersDone_;
  if (event_) event_->setState(true);
}

void queuedWaveStream::finishAllLocked() {
  while (WAVEHDR* h = popHeadLocked()) finishLocked(h);
  onQueueClearedLocked();
}

bool queuedWaveStream::failQueueLocked(MMRESULT code) {
  if (failed_) return false;
  failed_ = true;
  failCode_ = code;
  // Set before the buffers go back, so an owner woken by one of them already finds the code in
  // lostCode.
  lost_.store(code, std::memory_order_release);
  onFailedLocked();
  finishAllLocked();
  // The device hears of it now, also when no buffer was queued to come back.
  if (event_) event_->setState(true);
  if (lossEvent_) lossEvent_->setState(true);
  return true;
}

void queuedWaveStream::forgetEventsLocked() {
  event_ = nullptr;
  lossEvent_ = nullptr;
}
