#include "pulseWaveStream.h"

#include <cstdio>

#include "pulseConnection.h"
#include "unaEvent.h"

pulseWaveStream::pulseWaveStream(pulseConnection& connection, std::shared_ptr<pulseWaveErrors> errors, bool capture)
    : connection_(connection), errors_(std::move(errors)), capture_(capture) {}

pulseWaveStream::~pulseWaveStream() {
  pulseLoopLock lock(connection_);
  releaseStreamLocked();
}

void pulseWaveStream::forget(pa_operation* op) {
  // Dropping the reference does not cancel the operation; a null one means the request was not
  // made.
  if (op) pa_operation_unref(op);
}

MMRESULT pulseWaveStream::open(const pulseWaveStreamSettings& settings) {
  settings_ = settings;
  setQueueFormat(settings.format.frameBytes, settings.format.sampleSpec.rate, settings.event);
  pulseConnection& c = connection_;
  if (!c.connected() && !c.connect(settings_.openTimeoutMs)) {
    errors_->note(MMSYSERR_NODRIVER, kPulseTextNoServer, 0);
    return MMSYSERR_NODRIVER;
  }

  pulseLoopLock lock(c);
  pa_context* context = c.contextLocked();
  if (!context) {
    errors_->note(MMSYSERR_NODRIVER, kPulseTextServerGone, 0);
    return MMSYSERR_NODRIVER;
  }
  // The streams' buffering depends on which server this is (pulsePlaybackStream::connectLocked): its
  // answer follows the context's readiness at once.
  c.waitLocked([&c] { return c.serverKnownLocked() || !c.contextLocked(); }, settings_.openTimeoutMs);
  // What the server's tools show: the application (the context's properties) and this stream. The
  // role "production" keeps the server from ducking or corking it for other streams, and marks the
  // capture as the program's own input rather than something to be monitored back.
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, capture_ ? "Tonvell capture" : "Tonvell playback");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  pa_proplist_sets(props, PA_PROP_MEDIA_ICON_NAME, "audio-input-microphone");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "audio-input-microphone");
  stream_ = pa_stream_new_with_proplist(context, capture_ ? "Tonvell capture" : "Tonvell playback",
                                        &settings_.format.sampleSpec, nullptr, props);
  pa_proplist_free(props);
  if (!stream_) {
    const int err = pa_context_errno(context);
    const MMRESULT code = pulseOpenErrorToResult(err);
    errors_->note(code, "pa_stream_new", err);
    return code;
  }
  pa_stream_set_state_callback(stream_, &pulseWaveStream::stateCallback, this);
  pa_stream_set_suspended_callback(stream_, &pulseWaveStream::suspendedCallback, this);
  pa_stream_set_moved_callback(stream_, &pulseWaveStream::movedCallback, this);
  chunkBytes_ =
      uint32_t(pa_usec_to_bytes(pa_usec_t(settings_.chunkMs) * PA_USEC_PER_MSEC, &settings_.format.sampleSpec));
  stats_.chunkBytes = chunkBytes_;

  const char* device = settings_.deviceName.empty() ? nullptr : settings_.deviceName.c_str();
  if (connectLocked(device) < 0) {
    const int err = pa_context_errno(context);
    const MMRESULT code = pulseOpenErrorToResult(err);
    errors_->note(code, capture_ ? "pa_stream_connect_record" : "pa_stream_connect_playback", err);
    releaseStreamLocked();
    return code;
  }
  pa_stream* s = stream_;
  const bool answered = c.waitLocked(
      [s] {
        const pa_stream_state_t st = pa_stream_get_state(s);
        return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
      },
      settings_.openTimeoutMs);
  if (!answered) {
    char what[96];
    std::snprintf(what, sizeof what, "the sound server did not answer within %u ms", settings_.openTimeoutMs);
    errors_->note(MMSYSERR_NOTENABLED, what, 0);
    releaseStreamLocked();
    return MMSYSERR_NOTENABLED;
  }
  if (pa_stream_get_state(s) != PA_STREAM_READY) {
    const int err = pa_context_errno(context);
    const MMRESULT code = pulseOpenErrorToResult(err);
    char what[96];
    std::snprintf(what, sizeof what, "%s %s", device ? device : "default device",
                  capture_ ? "cannot record" : "cannot play");
    errors_->note(code, what, err);
    releaseStreamLocked();
    return code;
  }
  return MMSYSERR_NOERROR;
}

void pulseWaveStream::releaseStreamLocked() {
  onStoppedLocked();
  if (!stream_) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
  pa_stream_set_moved_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING)
    pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void pulseWaveStream::stateCallback(pa_stream* s, void* userdata) {
  auto* self = static_cast<pulseWaveStream*>(userdata);
  const pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    // Either the whole connection went down, or the server ended this stream alone (a killed stream, a
    // device that vanished): the texts tell the two apart.
    pa_context* context = pa_stream_get_context(s);
    const bool serverGone = !context || pa_context_get_state(context) != PA_CONTEXT_READY;
    const int err = context ? pa_context_errno(context) : 0;
    if (serverGone)
      self->failLocked(MMSYSERR_NODRIVER, kPulseTextServerGone, 0);
    else
      self->failLocked(MMSYSERR_NODRIVER, kPulseTextStreamEnded, err);
  }
  // Sent on every state change, so that the wait in open looks at the state again.
  self->connection_.signalLocked();
}

void pulseWaveStream::suspendedCallback(pa_stream* s, void* userdata) {
  // A suspended device is a pause: the stream stays, and resumes when the server wakes the device.
  auto* self = static_cast<pulseWaveStream*>(userdata);
  // libpulse returns a negative value on error, which must not read as suspended.
  self->stats_.suspended = pa_stream_is_suspended(s) == 1;
}

void pulseWaveStream::movedCallback(pa_stream*, void* userdata) {
  auto* self = static_cast<pulseWaveStream*>(userdata);
  if (self->movedHook_ && self->liveLocked()) self->movedHook_();
}

void pulseWaveStream::serverLostLocked() {
  // A closed stream can still be in the service's list for a moment, until the service forgets it.
  if (!closed_) failLocked(MMSYSERR_NODRIVER, kPulseTextServerGone, 0);
}

void pulseWaveStream::failWithLocked(MMRESULT code, const char* what) {
  if (!closed_) failLocked(code, what, 0);
}

// As pulseLoopLock: the loop thread holds the lock already while it runs callbacks, and the lock is
// recursive (a caller holding a pulseLoopLock may call the queue). The connection's loop is set once.
void pulseWaveStream::lockQueue() {
  if (pa_threaded_mainloop* loop = connection_.mainloop(); loop && !pa_threaded_mainloop_in_thread(loop))
    pa_threaded_mainloop_lock(loop);
}

void pulseWaveStream::unlockQueue() {
  if (pa_threaded_mainloop* loop = connection_.mainloop(); loop && !pa_threaded_mainloop_in_thread(loop))
    pa_threaded_mainloop_unlock(loop);
}

uint32_t pulseWaveStream::deviceIndexLocked() const {
  return liveLocked() && pa_stream_get_state(stream_) == PA_STREAM_READY ? pa_stream_get_device_index(stream_)
                                                                         : PA_INVALID_INDEX;
}

uint32_t pulseWaveStream::serverIndex() {
  pulseLoopLock lock(connection_);
  return liveLocked() ? pa_stream_get_index(stream_) : PA_INVALID_INDEX;
}

MMRESULT pulseWaveStream::admitLocked(WAVEHDR* pwh) {
  if (capture_ && usableBytes(pwh) == 0) return MMSYSERR_INVALPARAM;  // would never fill
  followChunkLocked(usableBytes(pwh));
  return MMSYSERR_NOERROR;
}

// At 44100 Hz with 4-byte frames, 25 ms is 1102.5 frames, so buffers alternate between 4408 and
// 4412 bytes. They are one frame apart and send nothing, while a step from 7680 to 3840 does.
void pulseWaveStream::followChunkLocked(uint32_t bytes) {
  // Only a change costs a request. At steady state every buffer has the chunk's size, give or take a
  // frame (a chunk whose time is no whole number of frames comes in both sizes): that is no change.
  const uint32_t frame = settings_.format.frameBytes;
  // The smaller is taken from the larger because an unsigned difference would wrap.
  const uint32_t apart = bytes > chunkBytes_ ? bytes - chunkBytes_ : chunkBytes_ - bytes;
  if (bytes == 0 || apart <= frame || !liveLocked()) return;
  chunkBytes_ = bytes;
  stats_.chunkBytes = bytes;
  const pa_buffer_attr attr = bufferAttrFor(bytes);
  forget(pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr));
}

void pulseWaveStream::onClosingLocked() {
  movedHook_ = nullptr;
  releaseStreamLocked();
}

pulseWaveStreamStats pulseWaveStream::stats() {
  pulseLoopLock lock(connection_);
  pulseWaveStreamStats stats = stats_;
  stats.buffersDone = buffersDone_;
  return stats;
}

void pulseWaveStream::failLocked(MMRESULT code, const char* what, int paError) {
  if (failed_) return;
  stats_.failure = code;
  errors_->note(code, what, paError);
  failQueueLocked(code);
}
