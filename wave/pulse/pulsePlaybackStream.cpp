#include "pulsePlaybackStream.h"

#include <algorithm>
#include <cstring>

#include <pulse/rtclock.h>

#include "pulseConnection.h"
#include "pulseSampleFormat.h"

namespace {
// Chunks shorter than this keep less at the server (see bufferAttrFor) and follow its level
// (connectLocked).
constexpr uint32_t kShortChunkMs = 20;
// A buffer whose end is due is checked this soon at the earliest (the server's clock and ours differ).
constexpr pa_usec_t kMinFinishDelayUs = 2 * PA_USEC_PER_MSEC;
// While nothing plays (a suspended device, an underrun) the checks thin out to this interval.
constexpr pa_usec_t kMaxStallDelayUs = 500 * PA_USEC_PER_MSEC;
// The most silence put after a held end while nothing moves (a stream the server holds for another
// reason would otherwise take a pad at every look).
constexpr pa_usec_t kMostPaddingUs = 200 * PA_USEC_PER_MSEC;

timeval timevalIn(pa_usec_t usecFromNow) {
  timeval tv{};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, usecFromNow);
  return tv;
}
}  // namespace

pulsePlaybackStream::pulsePlaybackStream(pulseConnection& connection, std::shared_ptr<pulseWaveErrors> errors)
    : pulseWaveStream(connection, std::move(errors), false) {}

pa_buffer_attr pulsePlaybackStream::bufferAttrFor(uint32_t chunkBytes) const {
  // The stream starts (and, after running dry, starts again) only once the engine's pre-fill of two
  // chunks is in: restarting with one chunk would leave no margin for the next chunk's jitter, and
  // every later chunk would run dry again. Sound that stops short of two chunks is started by the
  // finish timer (pa_stream_trigger).
  //
  // With ADJUST_LATENCY the server gives the sink half of what the target length leaves beyond two
  // request sizes; the rest is the stream's buffer. A sink given nothing runs at its minimum latency
  // and wakes every few ms, which costs the server several times the CPU of its own loopback. Half
  // a chunk for the sink lets it render in pieces of that size; the engine
  // measures the sink's part (the timing reports' sink latency) as its own delay, so the pre-fill
  // and the catch-up stay as they are. At 40 ms chunks that is a target of three chunks asked for a
  // chunk at a time (one request per chunk). Shorter chunks (the low-latency mode, where the whole
  // path must stay within 30 ms) keep the target at the pre-fill and ask for half a chunk at a time:
  // two requests per chunk instead of a chunk's more delay.
  const uint64_t chunkUs = pa_bytes_to_usec(chunkBytes, &settings_.format.sampleSpec);
  const bool shortChunks = chunkUs < kShortChunkMs * PA_USEC_PER_MSEC;
  const uint32_t frame = uint32_t(pa_frame_size(&settings_.format.sampleSpec));
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = shortChunks ? 2 * chunkBytes : 3 * chunkBytes;
  attr.prebuf = 2 * chunkBytes;
  attr.minreq = shortChunks ? std::max(chunkBytes / 2 / frame * frame, frame) : chunkBytes;
  attr.fragsize = uint32_t(-1);
  return attr;
}

int pulsePlaybackStream::connectLocked(const char* device) {
  pa_stream_set_write_callback(stream_, &pulsePlaybackStream::writeCallback, this);
  pa_stream_set_underflow_callback(stream_, &pulsePlaybackStream::underflowCallback, this);
  const pa_buffer_attr attr = bufferAttrFor(chunkBytes_);
  auto flags =
      pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
  if (device) flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);  // see pulseWaveStream.h
  // Short chunks leave the server two of them, and a sink that runs a few hundred ppm ahead of the
  // source empties that within a minute (pulseRateFollower.h): their stream plays at a rate that
  // follows its level. Longer chunks keep the server out of it (a variable rate stream is always
  // resampled, so samples would change): their margins take a drift of minutes, a repeat at most.
  // PipeWire's pulse server neither: its graph plays every device on one clock, and its timing,
  // reported in whole cycles, would only make the rate wander (27 ms became 27-31 ms).
  const uint64_t chunkUs = settings_.chunkUs ? settings_.chunkUs : uint64_t(settings_.chunkMs) * PA_USEC_PER_MSEC;
  followsLevel_ = chunkUs < kShortChunkMs * PA_USEC_PER_MSEC && !connection_.serverIsPipewireLocked();
  if (followsLevel_) {
    flags = pa_stream_flags_t(flags | PA_STREAM_VARIABLE_RATE);
    follower_ = pulseRateFollower(settings_.format.sampleSpec.rate);
  }
  return pa_stream_connect_playback(stream_, device, &attr, flags, nullptr, nullptr);
}

void pulsePlaybackStream::writeCallback(pa_stream*, size_t, void* userdata) {
  static_cast<pulsePlaybackStream*>(userdata)->writeLocked();
}

void pulsePlaybackStream::underflowCallback(pa_stream*, void* userdata) {
  auto* self = static_cast<pulsePlaybackStream*>(userdata);
  // Sound not yet written while the server ran dry is an underflow worth counting. With all of it
  // written, the sound ran out: the end of the sound, or all we had played out just before late
  // sound came in a burst (the machine paused); counted only once more sound follows
  // (onQueuedLocked). (Not the head buffer: the last one may not be judged played yet when the
  // server's notice of the end comes.)
  if (self->cursor_)
    self->underflows_.fetch_add(1);
  else
    self->ranDryEmpty_ = true;
  self->follower_.relearn();  // the level starts again from the pre-buffer
  // What the server held has gone to the sink: a fresh report lets the last buffers finish.
  self->requestTimingLocked();
}

void pulsePlaybackStream::onQueuedLocked(WAVEHDR* pwh) {
  if (ranDryEmpty_) underflows_.fetch_add(1);
  ranDryEmpty_ = false;
  pwh->reserved = uintptr_t(queuedEnd_ += usableBytes(pwh));
  if (!cursor_) {
    cursor_ = pwh;
    cursorOffset_ = 0;
  }
  writeLocked();
  completeLocked();  // a buffer of nothing behind played sound finishes at once
  if (head_ == pwh) armFinishLocked();
  followLevelLocked();
}

void pulsePlaybackStream::followLevelLocked() {
  if (!followsLevel_ || !liveLocked()) return;
  const pa_timing_info* ti = pa_stream_get_timing_info(stream_);
  // Only the flow's level counts: not a pre-buffering start, a pause or a suspended sink.
  if (!ti || !ti->playing || paused_ || pa_stream_is_suspended(stream_) == 1) return;
  // All the engine handed over counts, written or not: the server takes no more than its target
  // length, so what is written alone stays put while the rest piles up behind it.
  const uint64_t played = playedLocked();
  const uint64_t level = queuedEnd_ > played ? queuedEnd_ - played : 0;
  const uint32_t rate =
      follower_.observe(pa_rtclock_now(), double(pa_bytes_to_usec(level, &settings_.format.sampleSpec)));
  if (rate) forget(pa_stream_update_sample_rate(stream_, rate, nullptr, nullptr));
}

pulseWaveStreamStats pulsePlaybackStream::stats() {
  pulseLoopLock lock(connection_);
  pulseWaveStreamStats stats = pulseWaveStream::stats();
  stats.playRate = followsLevel_ ? follower_.rate() : settings_.format.sampleSpec.rate;
  return stats;
}

void pulsePlaybackStream::writeLocked() {
  if (!liveLocked()) return;
  size_t room = pa_stream_writable_size(stream_);
  if (room == size_t(-1)) room = 0;
  while (cursor_) {
    const uint32_t left = usableBytes(cursor_) - cursorOffset_;
    if (left > 0) {
      if (room == 0) return;
      const uint32_t n = uint32_t(std::min<size_t>(left, room));
      // libpulse copies the bytes into its shared memory pool: the caller's buffer is free at once.
      if (pa_stream_write(stream_, cursor_->lpData + cursorOffset_, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        failLocked(MMSYSERR_NODRIVER, "writing to the sound server", pa_context_errno(pa_stream_get_context(stream_)));
        return;
      }
      cursorOffset_ += n;
      written_ += n;
      stats_.bytes += n;
      room -= n;
      if (cursorOffset_ < usableBytes(cursor_)) return;
    }
    cursor_ = cursor_->lpNext;
    cursorOffset_ = 0;
  }
}

uint64_t pulsePlaybackStream::playedLocked() {
  if (!liveLocked()) return played_;
  // Judged from the server's last timing report, carried forward by the time since: the server's
  // read index less what the sink still holds is played; while the stream plays, the play position
  // advances at the stream's rate (never past what was written). A stream that does not play (not yet
  // started, corked, suspended, run dry) only drains the sink. Positions are compared through the
  // write index, so the server's counting and ours need not start at the same place (a flush moves
  // the server's). libpulse's own latency is not used: it does not count sound written since the
  // last report while the stream is corked.
  const pa_timing_info* ti = pa_stream_get_timing_info(stream_);
  if (!ti || ti->write_index_corrupt || ti->read_index_corrupt) return played_;
  const pa_sample_spec& sampleSpec = settings_.format.sampleSpec;
  timeval now{};
  pa_gettimeofday(&now);
  const pa_usec_t elapsed = pa_timeval_cmp(&now, &ti->timestamp) > 0 ? pa_timeval_diff(&now, &ti->timestamp) : 0;
  const int64_t sinkBytes = int64_t(pa_usec_to_bytes(ti->sink_usec, &sampleSpec));
  const int64_t elapsedBytes = int64_t(pa_usec_to_bytes(elapsed, &sampleSpec));
  const bool moving = ti->playing && !paused_ && pa_stream_is_suspended(stream_) != 1;
  int64_t serverPlayed = moving ? ti->read_index - sinkBytes + elapsedBytes
                                : ti->read_index - std::max<int64_t>(0, sinkBytes - elapsedBytes);
  serverPlayed = std::clamp<int64_t>(serverPlayed, 0, std::max<int64_t>(ti->write_index, 0));
  const uint64_t waiting = uint64_t(std::max<int64_t>(ti->write_index - serverPlayed, 0));
  const uint64_t played = written_ > waiting ? written_ - waiting : 0;
  played_ = std::clamp(played, played_, std::max(played_, written_));
  return played_;
}

void pulsePlaybackStream::requestTimingLocked() {
  if (liveLocked()) forget(pa_stream_update_timing_info(stream_, nullptr, nullptr));
}

void pulsePlaybackStream::completeLocked() {
  if (!head_) return;
  const uint64_t played = playedLocked();
  while (head_ && uint64_t(head_->reserved) <= played) {
    WAVEHDR* h = popHeadLocked();
    if (h == cursor_) {
      cursor_ = head_;
      cursorOffset_ = 0;
    }
    finishLocked(h);
  }
}

void pulsePlaybackStream::finishTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* self = static_cast<pulsePlaybackStream*>(userdata);
  self->completeLocked();
  if (self->played_ == self->playedAtLastTimer_)
    self->stalledTimers_ = std::min(self->stalledTimers_ + 1, 8u);
  else
    self->stalledTimers_ = self->paddedSinceMoved_ = 0;
  self->playedAtLastTimer_ = self->played_;
  // Nothing plays and nothing more came since the last look, though all that is queued has been
  // written: less than the pre-buffer is all there is (a last short piece of sound). Start it.
  const bool noneSince = self->written_ == self->writtenAtLastTimer_;
  self->writtenAtLastTimer_ = self->written_;
  const bool allWrittenAndStill = self->stalledTimers_ > 0 && noneSince && !self->cursor_ && !self->paused_;
  if (allWrittenAndStill && self->liveLocked())
    pulseWaveStream::forget(pa_stream_trigger(self->stream_, nullptr, nullptr));
  // Started and still not moving: the server holds the end back (PipeWire plays only whole pieces
  // of its graph's cycle). Silence after it makes the piece whole.
  if (allWrittenAndStill && self->stalledTimers_ > 1 && self->tailHeldLocked()) self->padTailLocked();
  // Waiting on an old report (a device that stopped or started again): ask for a fresh one.
  if (self->stalledTimers_ > 0) self->requestTimingLocked();
  self->armFinishLocked();
}

bool pulsePlaybackStream::tailHeldLocked() {
  // A suspended sink holds its sound too, but plays it once it runs again: nothing to push there.
  return liveLocked() && head_ && played_ < written_ && pa_stream_is_suspended(stream_) != 1;
}

void pulsePlaybackStream::padTailLocked() {
  const pa_sample_spec& sampleSpec = settings_.format.sampleSpec;
  const size_t frame = pa_frame_size(&sampleSpec);
  if (paddedSinceMoved_ >= pa_usec_to_bytes(kMostPaddingUs, &sampleSpec)) return;
  // At least what is held; if the server's piece is longer still, the next look pads again.
  const size_t wanted = std::max<uint64_t>(chunkBytes_, written_ - played_) / frame * frame;
  void* data = nullptr;
  size_t bytes = wanted;
  if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return;
  bytes = std::min(bytes, wanted) / frame * frame;
  if (bytes == 0) {
    pa_stream_cancel_write(stream_);  // the server's block was smaller than a frame
    return;
  }
  std::memset(data, pulseSilenceByte(sampleSpec), bytes);
  if (pa_stream_write(stream_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    failLocked(MMSYSERR_NODRIVER, "writing to the sound server", pa_context_errno(pa_stream_get_context(stream_)));
    return;
  }
  padsBehind_ += padBytes_;
  padStart_ = written_;
  padBytes_ = bytes;
  paddedSinceMoved_ += bytes;
  written_ += bytes;
  queuedEnd_ += bytes;  // sound queued later follows the silence
}

uint64_t pulsePlaybackStream::paddingPlayedLocked(uint64_t played) const {
  return padsBehind_ + (played > padStart_ ? std::min(played - padStart_, padBytes_) : 0);
}

void pulsePlaybackStream::armFinishLocked() {
  if (!head_ || paused_ || !liveLocked()) {
    disarmFinishLocked();
    return;
  }
  const uint64_t played = playedLocked();
  const uint64_t end = uint64_t(head_->reserved);
  pa_usec_t delay = end > played ? pa_bytes_to_usec(end - played, &settings_.format.sampleSpec) : 0;
  delay = std::max(delay, kMinFinishDelayUs);
  // Nothing moved since the last look (a suspended device, a server that is slow to report): look
  // again later and later rather than every few ms.
  if (stalledTimers_ > 0)
    delay = std::max(delay, std::min(kMaxStallDelayUs, pa_usec_t(10 * PA_USEC_PER_MSEC) << stalledTimers_));
  pa_mainloop_api* api = connection_.api();
  const timeval tv = timevalIn(delay);
  if (finishTimer_)
    api->time_restart(finishTimer_, &tv);
  else
    finishTimer_ = api->time_new(api, &tv, &pulsePlaybackStream::finishTimerCallback, this);
}

void pulsePlaybackStream::disarmFinishLocked() {
  if (finishTimer_) connection_.api()->time_restart(finishTimer_, nullptr);
}

void pulsePlaybackStream::onStoppedLocked() {
  if (finishTimer_) connection_.api()->time_free(finishTimer_);
  finishTimer_ = nullptr;
}

void pulsePlaybackStream::onResetLocked() {
  cursor_ = nullptr;
  cursorOffset_ = 0;
  if (liveLocked()) {
    playedLocked();
    forget(pa_stream_flush(stream_, nullptr, nullptr));
  }
  // The flushed sound never plays: new sound follows what has been played.
  written_ = played_;
  queuedEnd_ = played_;
  positionBase_ = played_;
  padsBehind_ = 0;
  padStart_ = played_;
  padBytes_ = paddedSinceMoved_ = 0;
  positionReported_ = 0;
  stalledTimers_ = 0;
  ranDryEmpty_ = false;  // what comes next is a new start, not the sound that ran out going on
  follower_.relearn();
  disarmFinishLocked();
}

uint64_t pulsePlaybackStream::positionFramesLocked() {
  const uint64_t played = playedLocked();
  const int64_t ours = int64_t(played - positionBase_) - int64_t(paddingPlayedLocked(played));
  // Two pads close together may be counted a little early; the position still never goes back.
  positionReported_ = std::max<uint64_t>(positionReported_, uint64_t(std::max<int64_t>(ours, 0)));
  return positionReported_ / settings_.format.frameBytes;
}

MMRESULT pulsePlaybackStream::pause() {
  pulseLoopLock lock(connection_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  paused_ = true;
  follower_.relearn();
  if (liveLocked()) forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
  requestTimingLocked();
  disarmFinishLocked();
  return MMSYSERR_NOERROR;
}

MMRESULT pulsePlaybackStream::restart() {
  pulseLoopLock lock(connection_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  paused_ = false;
  if (liveLocked()) forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
  requestTimingLocked();
  stalledTimers_ = 0;
  armFinishLocked();
  return MMSYSERR_NOERROR;
}

MMRESULT pulsePlaybackStream::setVolume(uint32_t volume) {
  pulseLoopLock lock(connection_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  if (failed_) return failCode_;
  volume_ = volume;
  applyVolumeLocked();
  return MMSYSERR_NOERROR;
}

MMRESULT pulsePlaybackStream::getVolume(uint32_t* volume) {
  if (!volume) return MMSYSERR_INVALPARAM;
  pulseLoopLock lock(connection_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  *volume = volume_;
  return MMSYSERR_NOERROR;
}

void pulsePlaybackStream::applyVolumeLocked() {
  pa_context* context = connection_.contextLocked();
  if (!liveLocked() || !context) return;
  // The wave volume is a linear factor per side; the server's software volume takes the same meaning
  // through pa_sw_volume_from_linear, so 0xFFFF is exactly PA_VOLUME_NORM (samples unchanged).
  auto toServer = [](uint32_t v16) {
    return v16 >= 0xFFFF ? PA_VOLUME_NORM : pa_sw_volume_from_linear(double(v16) / 65535.0);
  };
  const pa_volume_t left = toServer(volume_ & 0xFFFF);
  const pa_volume_t right = toServer(volume_ >> 16);
  pa_cvolume cv;
  const unsigned channels = settings_.format.sampleSpec.channels;
  pa_cvolume_set(&cv, channels, std::max(left, right));
  if (channels == 2) {
    cv.values[0] = left;
    cv.values[1] = right;
  }
  forget(pa_context_set_sink_input_volume(context, pa_stream_get_index(stream_), &cv, nullptr, nullptr));
}
