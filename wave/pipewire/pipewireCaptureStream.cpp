#include "pipewireCaptureStream.h"

#include <algorithm>

#include "pipewireConnection.h"

pipewireCaptureStream::pipewireCaptureStream(pipewireConnection& connection, std::shared_ptr<pipewireWaveErrors> errors)
    : pipewireWaveStream(connection, std::move(errors), true) {}

uint32_t pipewireCaptureStream::ringBytesFor(const pipewireWaveStreamSettings& settings) const {
  // Half a second: many chunks of the loop thread's lateness before a cycle finds no room.
  return settings.rate * settings.frameBytes / 2;
}

void pipewireCaptureStream::processRt() {
  pw_buffer* b = pw_stream_dequeue_buffer(stream_);
  if (!b) return;
  const spa_data& d = b->buffer->datas[0];
  if (d.data && d.chunk && running_.load(std::memory_order_acquire)) {
    const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
    const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
    const uint32_t frame = settings_.frameBytes;
    const uint32_t n = std::min(size, ring_.writable()) / frame * frame;
    ring_.write(static_cast<const char*>(d.data) + offset, n);
    bytes_.fetch_add(n, std::memory_order_relaxed);
    const bool full = n < size;
    if (full && !ringFullRt_) losses_.fetch_add(1, std::memory_order_relaxed);
    ringFullRt_ = full;
    if (ring_.readable() >= wakeAtBytes_.load(std::memory_order_acquire)) wakeLoopRt();
  }
  pw_stream_queue_buffer(stream_, b);
}

MMRESULT pipewireCaptureStream::admitLocked(WAVEHDR* pwh) {
  return usableBytes(pwh) == 0 ? MMSYSERR_INVALPARAM : MMSYSERR_NOERROR;  // would never fill
}

void pipewireCaptureStream::onWakeLocked() {
  // The playback streams first: what they finish is then back before this chunk reaches the caller,
  // whose write to them follows.
  lookAtPlaybacksLocked();
  deliverLocked();
}

void pipewireCaptureStream::onQueuedLocked(WAVEHDR* pwh) {
  pwh->dwBytesRecorded = 0;
  deliverLocked();  // the ring may hold this buffer's sound already
}

void pipewireCaptureStream::deliverLocked() {
  if (!liveLocked()) return;
  do {
    moveLocked();
  } while (!armWakeLocked());
}

void pipewireCaptureStream::moveLocked() {
  const bool running = running_.load();
  for (uint32_t available = ring_.readable(); available > 0; available = ring_.readable()) {
    WAVEHDR* h = head_;
    if (!running || !h) {
      // Sound that finds no buffer is lost to the listener: once per run of such looks.
      if (running && !dropping_) losses_.fetch_add(1);
      dropping_ = running;
      ring_.read(nullptr, available);
      if (running) delivered_ += available;
      return;
    }
    dropping_ = false;
    const uint32_t n = std::min(usableBytes(h) - h->dwBytesRecorded, available);
    ring_.read(h->lpData + h->dwBytesRecorded, n);
    h->dwBytesRecorded += n;
    delivered_ += n;
    if (h->dwBytesRecorded == usableBytes(h)) finishLocked(popHeadLocked());
  }
}

bool pipewireCaptureStream::armWakeLocked() {
  // What the head buffer lacks, but at least a look each chunk: a buffer longer than the ring would
  // never fill (the ring full, the sound lost), and its fill shows in the position as it goes. With
  // none queued, a look each 40 ms to drop what comes.
  const uint32_t frame = settings_.frameBytes;
  const uint32_t chunk = std::max(settings_.chunkFrames * frame, frame);
  const uint32_t wanted = std::max(
      head_ ? std::min(usableBytes(head_) - head_->dwBytesRecorded, chunk) : settings_.rate / 25 * frame, frame);
  wakeAtBytes_.store(wanted, std::memory_order_release);
  // A cycle that looked at the old mark may have passed the new one unseen: then move it now.
  return !running_.load() || ring_.readable() < wanted;
}

MMRESULT pipewireCaptureStream::start() {
  queueLock lock(*this);
  if (closed_) return MMSYSERR_INVALHANDLE;
  if (failed_) return failCode_;
  dropping_ = false;
  ring_.read(nullptr, ring_.readable());  // what came before the start is not the caller's
  running_.store(true, std::memory_order_release);
  armWakeLocked();
  return MMSYSERR_NOERROR;
}

MMRESULT pipewireCaptureStream::stop() {
  queueLock lock(*this);
  if (closed_) return MMSYSERR_INVALHANDLE;
  deliverLocked();
  running_.store(false, std::memory_order_release);
  if (head_ && head_->dwBytesRecorded > 0) finishLocked(popHeadLocked());
  lookAtPlaybacksLocked();  // they no longer ride on this stream's wakes
  return MMSYSERR_NOERROR;
}

void pipewireCaptureStream::onResetLocked() {
  running_.store(false, std::memory_order_release);
  // What was recorded before the reset is stale for whoever starts again.
  ring_.read(nullptr, ring_.readable());
  positionBase_ = delivered_;
  lookAtPlaybacksLocked();
}
