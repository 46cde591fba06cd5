#include "pulseCaptureStream.h"

#include <algorithm>
#include <cstring>

#include "pulseConnection.h"
#include "pulseSampleFormat.h"

pulseCaptureStream::pulseCaptureStream(pulseConnection& connection, std::shared_ptr<pulseWaveErrors> errors)
    : pulseWaveStream(connection, std::move(errors), true) {}

pa_buffer_attr pulseCaptureStream::bufferAttrFor(uint32_t chunkBytes) const {
  // The server hands over what it recorded a fragment at a time: half a chunk (see the header), or
  // the whole chunk where half would be less than 10 ms, so short chunks do not wake the loop more
  // than 100 times a second. Never some other size: a chunk that is no whole number of fragments
  // (10 ms rounds to 220 frames, a 100th of a second at 22050 Hz to 221) waits for the next one.
  const uint32_t frame = uint32_t(pa_frame_size(&settings_.format.sampleSpec));
  const uint32_t tenMs = uint32_t(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &settings_.format.sampleSpec));
  const uint32_t half = chunkBytes / 2 / frame * frame;
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = uint32_t(-1);
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.fragsize = half >= tenMs && half * 2 == chunkBytes ? half : chunkBytes;
  return attr;
}

int pulseCaptureStream::connectLocked(const char* device) {
  pa_stream_set_read_callback(stream_, &pulseCaptureStream::readCallback, this);
  pa_stream_set_overflow_callback(stream_, &pulseCaptureStream::overflowCallback, this);
  const pa_buffer_attr attr = bufferAttrFor(chunkBytes_);
  // No timing reports: the position counts what arrived, and reports would only wake the loop.
  auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
  if (device) flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);  // see pulseWaveStream.h
  return pa_stream_connect_record(stream_, device, &attr, flags);
}

void pulseCaptureStream::corkLocked(bool cork) {
  if (liveLocked()) forget(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
}

MMRESULT pulseCaptureStream::start() {
  pulseLoopLock lock(connection_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  if (failed_) return failCode_;
  if (running_) return MMSYSERR_NOERROR;
  running_ = true;
  runBytes_ = 0;
  dropping_ = false;
  corkLocked(false);
  return MMSYSERR_NOERROR;
}

MMRESULT pulseCaptureStream::stop() {
  pulseLoopLock lock(connection_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  running_ = false;
  corkLocked(true);
  if (head_ && head_->dwBytesRecorded > 0) finishLocked(popHeadLocked());
  runBytes_ = 0;
  return MMSYSERR_NOERROR;
}

void pulseCaptureStream::onResetLocked() {
  running_ = false;
  corkLocked(true);
  // What the server recorded before the reset is stale for whoever starts again.
  if (liveLocked()) forget(pa_stream_flush(stream_, nullptr, nullptr));
  positionBase_ = bytesRead_;
  runBytes_ = 0;
}

uint64_t pulseCaptureStream::positionFramesLocked() {
  return (bytesRead_ - positionBase_) / settings_.format.frameBytes;
}

void pulseCaptureStream::readCallback(pa_stream*, size_t, void* userdata) {
  static_cast<pulseCaptureStream*>(userdata)->readLocked();
}

void pulseCaptureStream::overflowCallback(pa_stream*, void* userdata) {
  auto* self = static_cast<pulseCaptureStream*>(userdata);
  ++self->stats_.overflows;
  self->losses_.fetch_add(1);
}

void pulseCaptureStream::readLocked() {
  while (liveLocked() && pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
      failLocked(MMSYSERR_NODRIVER, "reading from the sound server", pa_context_errno(pa_stream_get_context(stream_)));
      return;
    }
    if (bytes == 0) return;  // nothing after all (peek says so with no drop needed)
    if (running_) {
      deliverLocked(static_cast<const char*>(data), bytes);
      bytesRead_ += bytes;
      stats_.bytes += bytes;
    }
    pa_stream_drop(stream_);
  }
  if (running_) finishNearlyFullLocked();
}

void pulseCaptureStream::finishNearlyFullLocked() {
  // All the server had is in. Where the engine's chunk is no whole number of frames (10 ms at
  // 22050 Hz is 220.5) its buffers round up to whole frames, and the server records the chunk's time
  // as 220 and 221 frames in turn (219 and 220 beside a client recording at 10 ms): a buffer one or two
  // frames short now waits for the next piece, a chunk later, and so does every buffer after it until
  // the rounding has added up to a whole chunk. It is finished as it is, and the run's grid counts it
  // as full. (The playback side takes a chunk two frames short as a chunk: chunkLeastSize.)
  WAVEHDR* h = head_;
  const uint32_t frame = settings_.format.frameBytes;
  if (!h || h->dwBytesRecorded == 0) return;
  const uint32_t usable = usableBytes(h);
  if (h->dwBytesRecorded + 2 * frame < usable || !roundedUpChunk(usable)) return;
  runBytes_ += usable - h->dwBytesRecorded;
  finishLocked(popHeadLocked());
}

bool pulseCaptureStream::roundedUpChunk(uint32_t usableBytes) const {
  const uint64_t scaled = uint64_t(settings_.format.sampleSpec.rate) * settings_.chunkUs;  // frames * 1e6
  const uint64_t frames = usableBytes / settings_.format.frameBytes;
  return scaled % 1000000 != 0 && frames == scaled / 1000000 + 1;
}

uint32_t pulseCaptureStream::offGridLocked(uint32_t bufferBytes) const {
  const uint64_t into = bufferBytes ? runBytes_ % bufferBytes : 0;
  return into ? uint32_t(bufferBytes - into) : 0;
}

void pulseCaptureStream::deliverLocked(const char* data, size_t bytes) {
  while (bytes > 0) {
    WAVEHDR* h = head_;
    // Nothing queued: dropped; and a buffer queued after a drop begins where a whole buffer of the
    // run would have (see the header).
    size_t drop = bytes;
    if (h) drop = h->dwBytesRecorded == 0 ? std::min<size_t>(offGridLocked(usableBytes(h)), bytes) : 0;
    // Sound that found no buffer is lost to the listener: once per run of such pieces. (The rest of
    // a buffer's time dropped to keep the grid is part of that same loss.)
    if (!h && !dropping_) losses_.fetch_add(1);
    dropping_ = !h;
    if (drop > 0) {
      stats_.droppedBytes += drop;
      runBytes_ += drop;
      if (data) data += drop;
      bytes -= drop;
      continue;
    }
    const uint32_t room = usableBytes(h) - h->dwBytesRecorded;
    const uint32_t n = uint32_t(std::min<size_t>(room, bytes));
    char* to = h->lpData + h->dwBytesRecorded;
    if (data) {
      std::memcpy(to, data, n);
      data += n;
    } else {
      // A hole in the recording (the server lost sound): silence, in the sample format's terms.
      std::memset(to, pulseSilenceByte(settings_.format.sampleSpec), n);
    }
    h->dwBytesRecorded += n;
    runBytes_ += n;
    bytes -= n;
    if (h->dwBytesRecorded == usableBytes(h)) finishLocked(popHeadLocked());
  }
}
