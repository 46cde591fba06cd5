#include "pipewirePlaybackStream.h"

#include <spa/param/audio/raw.h>
#include <spa/param/props.h>

#include <algorithm>
#include <cstring>

#include "pipewireConnection.h"

namespace {
constexpr uint64_t kPositionBits = 48;
constexpr uint64_t kPositionMask = (uint64_t(1) << kPositionBits) - 1;
}  // namespace

pipewirePlaybackStream::pipewirePlaybackStream(pipewireConnection& connection,
                                               std::shared_ptr<pipewireWaveErrors> errors)
    : pipewireWaveStream(connection, std::move(errors), false) {}

uint32_t pipewirePlaybackStream::ringBytesFor(const pipewireWaveStreamSettings& settings) const {
  // Two seconds: more than the engine's queue and its input together.
  return settings.rate * settings.frameBytes * 2;
}

void pipewirePlaybackStream::followResetRt() {
  const uint64_t reset = reset_.load(std::memory_order_acquire);
  const uint64_t number = reset >> kPositionBits;
  if (number == resetsSeen_.load(std::memory_order_relaxed)) return;
  ring_.skipTo(reset & kPositionMask);
  started_ = false;
  waitedBytes_ = 0;
  playedAtReset_.store(played_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  resetsSeen_.store(number, std::memory_order_release);
}

void pipewirePlaybackStream::processRt() {
  pw_buffer* b = pw_stream_dequeue_buffer(stream_);
  if (!b) return;
  spa_data& d = b->buffer->datas[0];
  const uint32_t frame = settings_.frameBytes;
  if (!d.data || !d.chunk) {
    pw_stream_queue_buffer(stream_, b);
    return;
  }
  const uint32_t most = d.maxsize / frame;
  const uint32_t frames = b->requested ? std::min<uint32_t>(uint32_t(b->requested), most) : most;
  const uint32_t bytes = frames * frame;
  cycleFrames_.store(frames, std::memory_order_relaxed);
  char* to = static_cast<char*>(d.data);
  followResetRt();
  uint32_t n = 0;
  const uint32_t available = ring_.readable();
  const bool paused = paused_.load(std::memory_order_relaxed);
  if (!paused && available == 0 && started_) {
    // The sound ended exactly at the last cycle's end: run dry all the same, so that what comes next
    // waits for the pre-fill again and counts as an underflow.
    started_ = false;
    waitedBytes_ = 0;
    ranDry_.store(true, std::memory_order_release);
  }
  if (!paused && available > 0) {
    if (!started_) {
      waitedBytes_ += bytes;
      const uint64_t preFill = preFillBytes_.load(std::memory_order_relaxed);
      // A cycle longer than the pre-fill (a graph forced to a long quantum) waits for a cycle's sound.
      started_ = available >= std::max<uint64_t>(preFill, bytes) || waitedBytes_ >= preFill;
    }
    if (started_) {
      n = std::min(available, bytes);
      ring_.read(to, n);
      played_.fetch_add(n, std::memory_order_release);
      bytes_.fetch_add(n, std::memory_order_relaxed);
      if (n < bytes) {
        // Ran dry: an underflow once more sound comes (the loop thread counts it then).
        started_ = false;
        waitedBytes_ = 0;
        ranDry_.store(true, std::memory_order_release);
      }
    }
  }
  if (n < bytes) std::memset(to + n, 0, bytes - n);
  // Sound in this cycle starts the count of the silence after it afresh.
  const uint64_t silenceBefore = n > 0 ? 0 : silenceAfterSound_.load(std::memory_order_relaxed);
  silenceAfterSound_.store(silenceBefore + (bytes - n) / frame, std::memory_order_relaxed);
  d.chunk->offset = 0;
  d.chunk->stride = int32_t(frame);
  d.chunk->size = bytes;
  b->size = frames;
  pw_stream_queue_buffer(stream_, b);
  if (ring_.readPosition() >= wakeAtRead_.load(std::memory_order_acquire)) wakeLoopRt();
}

void pipewirePlaybackStream::onQueuedLocked(WAVEHDR* pwh) {
  const uint32_t usable = usableBytes(pwh);
  if (usable > 0) preFillBytes_.store(2 * usable, std::memory_order_relaxed);
  if (ranDry_.exchange(false)) underflows_.fetch_add(1);
  pwh->reserved = uintptr_t(queuedEnd_ += usable);
  if (!cursor_) {
    cursor_ = pwh;
    cursorOffset_ = 0;
  }
  writeLocked();
  completeLocked();  // a buffer of nothing behind played sound finishes at once
  armWakeLocked();
}

void pipewirePlaybackStream::onWakeLocked() {
  completeLocked();
  writeLocked();
  armWakeLocked();
}

void pipewirePlaybackStream::writeLocked() {
  while (cursor_) {
    const uint32_t left = usableBytes(cursor_) - cursorOffset_;
    const uint32_t n = std::min(left, ring_.writable());
    ring_.write(cursor_->lpData + cursorOffset_, n);
    cursorOffset_ += n;
    if (cursorOffset_ < usableBytes(cursor_)) return;  // the rest when the graph has made room
    cursor_ = cursor_->lpNext;
    cursorOffset_ = 0;
  }
}

void pipewirePlaybackStream::completeLocked() {
  const uint64_t taken = ring_.readPosition();
  while (head_ && uint64_t(head_->reserved) <= taken) {
    WAVEHDR* h = popHeadLocked();
    if (h == cursor_) {
      cursor_ = head_;
      cursorOffset_ = 0;
    }
    finishLocked(h);
  }
}

void pipewirePlaybackStream::armWakeLocked() {
  uint64_t at = head_ ? lookMarkLocked(uint64_t(head_->reserved)) : UINT64_MAX;
  // Sound still waiting for room: look again once half the ring is free.
  if (cursor_) at = std::min(at, ring_.writePosition() - ring_.capacity() / 2);
  wakeAtRead_.store(at, std::memory_order_release);
  if (ring_.readPosition() >= at) {
    // Passed already before the mark was set: the real-time callback will not say so again.
    completeLocked();
    writeLocked();
    wakeAtRead_.store(head_ ? lookMarkLocked(uint64_t(head_->reserved)) : UINT64_MAX, std::memory_order_release);
  }
}

void pipewirePlaybackStream::onResetLocked() {
  cursor_ = nullptr;
  cursorOffset_ = 0;
  // What the ring holds is dropped by the real-time callback at its next cycle: new sound follows.
  queuedEnd_ = ring_.writePosition();
  ++resets_;
  reset_.store((resets_ << kPositionBits) | (queuedEnd_ & kPositionMask), std::memory_order_release);
  ranDry_.store(false);
  positionReported_ = 0;
  wakeAtRead_.store(UINT64_MAX);
}

uint64_t pipewirePlaybackStream::positionFramesLocked() {
  // Until the real-time callback has followed the last reset, nothing of the new sound has played.
  if (resetsSeen_.load(std::memory_order_acquire) != (resets_ & 0xFFFF)) return 0;
  const uint64_t frame = settings_.frameBytes;
  const uint64_t took = (played_.load(std::memory_order_acquire) - playedAtReset_.load()) / frame;
  uint64_t onTheWay = 0;
  pw_time t{};
  if (liveLocked() && pw_stream_get_time_n(stream_, &t, sizeof t) == 0 && t.rate.denom > 0) {
    // The graph's delay is in its own time; the resampler's and the queue's in the stream's frames.
    const int64_t delay = std::max<int64_t>(t.delay, 0);
    onTheWay = uint64_t(delay) * t.rate.num * settings_.rate / t.rate.denom + t.buffered + t.queued;
    ownFrames_.store(uint32_t(std::min<uint64_t>(onTheWay, UINT32_MAX)), std::memory_order_relaxed);
    // Silence taken after the sound has pushed as much of it out: once the sound has ended, the
    // position reaches its end (the resampler's own frames would otherwise count as on the way for ever).
    const uint64_t silence = silenceAfterSound_.load(std::memory_order_relaxed);
    onTheWay = onTheWay > silence ? onTheWay - silence : 0;
  }
  positionReported_ = std::max(positionReported_, took > onTheWay ? took - onTheWay : 0);
  return positionReported_;
}

uint32_t pipewirePlaybackStream::startMargin(uint32_t chunkBytes) const {
  const uint64_t frame = settings_.frameBytes;
  const uint64_t cycle = uint64_t(cycleFrames_.load(std::memory_order_relaxed)) * frame;
  // The graph's cycle in our frames comes out a frame more or less from one cycle to the next.
  if (frame == 0 || cycle == 0 || cycle + frame >= chunkBytes) return chunkBytes;
  // Beyond what the graph holds, a millisecond: at the lowest point of the flow some chunks have
  // nothing to spare in the graph's own frames, and a cycle's pull in ours comes out a frame more or
  // less by the resampler's phase. That is all: the streams share one driver (node.group), so the
  // pattern of that lowest point is the same cycle after cycle, and our threads have the whole cycle
  // between the capture's chunk and the playback's next pull. (With each stream on its own driver,
  // where the two cycles fell on each other shifted now and then, and a millisecond ran dry about
  // once a minute; half a cycle was needed there.)
  const uint64_t spare = settings_.rate / 1000;
  const uint64_t own = (uint64_t(ownFrames_.load(std::memory_order_relaxed)) + spare) * frame;
  return uint32_t(std::min<uint64_t>(own, chunkBytes));
}

MMRESULT pipewirePlaybackStream::pause() {
  queueLock lock(*this);
  if (closed_) return MMSYSERR_INVALHANDLE;
  paused_.store(true);
  return MMSYSERR_NOERROR;
}

MMRESULT pipewirePlaybackStream::restart() {
  queueLock lock(*this);
  if (closed_) return MMSYSERR_INVALHANDLE;
  paused_.store(false);
  return MMSYSERR_NOERROR;
}

MMRESULT pipewirePlaybackStream::setVolume(uint32_t volume) {
  queueLock lock(*this);
  if (closed_) return MMSYSERR_INVALHANDLE;
  if (failed_) return failCode_;
  volume_ = volume;
  volumeSet_ = true;
  applyVolumeLocked();
  return MMSYSERR_NOERROR;
}

MMRESULT pipewirePlaybackStream::getVolume(uint32_t* volume) {
  if (!volume) return MMSYSERR_INVALPARAM;
  queueLock lock(*this);
  if (closed_) return MMSYSERR_INVALHANDLE;
  *volume = volume_;
  return MMSYSERR_NOERROR;
}

void pipewirePlaybackStream::applyVolumeLocked() {
  if (!liveLocked()) return;
  // The wave volume is a linear factor per side, as PipeWire's channel volumes are: 0xFFFF is 1.0.
  const float left = float(volume_ & 0xFFFF) / 65535.0f;
  const float right = float(volume_ >> 16) / 65535.0f;
  float values[SPA_AUDIO_MAX_CHANNELS];
  const uint32_t channels = std::min<uint32_t>(settings_.channels, SPA_AUDIO_MAX_CHANNELS);
  for (uint32_t i = 0; i < channels; ++i) values[i] = channels == 2 ? (i == 0 ? left : right) : std::max(left, right);
  pw_stream_set_control(stream_, SPA_PROP_channelVolumes, channels, values, 0);
}
