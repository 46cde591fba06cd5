/*
 * Simulates a sound card in memory, with queued buffers completing on a clock thread after the
 * time their bytes would take at the chosen speed. Queueing or starting a stream gives its head
 * buffers a due time through schedule; clockLoop waits for the earliest one, then fills or plays
 * the buffers and publishes them to the caller. One lock, lock_, guards the streams and the
 * settings. wake_ rouses the clock thread, while changed_ tells waiters that something moved.
 * Tests can steer it by failing calls, holding buffers, reordering completions or losing the
 * device.
 */
#include "simWaveService.h"

#include "unaThread.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "unaEvent.h"
#include "unaWaveErrorText.h"
#include "unaWaveResultText.h"
#include "waveSampleEncoding.h"

namespace {

// PCM (the simulated card takes no float samples), 1..8 channels, 1000..384000 samples per second.
bool formatIsPlayable(const WAVEFORMATEX* f) {
  if (!f || f->nChannels < 1 || f->nChannels > 8 || f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 384000)
    return false;
  const waveSampleEncoding encoding = waveSampleEncodingOf(*f);
  // The comparison relies on the order of the enum: float32 and whatever follows it is refused.
  return encoding != waveSampleEncoding::none && encoding < waveSampleEncoding::float32;
}

// Returns null for a code without a text, which errorText turns into MMSYSERR_BADERRNUM.
const char* serviceErrorText(MMRESULT code) {
  if (code == MMSYSERR_MOREDATA) return "more data to be returned";
  if (code >= WAVERR_BADFORMAT && code <= WAVERR_SYNC) return waveResultBaseText(code);
  return code >= MMSYSERR_ERROR && code <= MMSYSERR_NODRIVERCB ? deviceErrorMessage(code) : nullptr;
}

}  // namespace

// The thread starts in the initializer and uses the lock, the streams and the flags at once, so
// those members must be declared ahead of clockThread_.
simWaveService::simWaveService() : clockThread_([this] { clockLoop(); }) {}

simWaveService::~simWaveService() {
  {
    lock_t l(lock_);
    quit_ = true;
    // From here reset and close skip injected failures and leave buffers and events alone.
    ending_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, because clockLoop needs it to see quit_ and leave.
  clockThread_.join();
  // Like an unplugged card: what is still open goes, and no buffer or event of the caller (which may
  // be gone by now) is touched again.
  closeAllStreams();
}

// ---- configuration --------------------------------------------------------------------------------

void simWaveService::setCaptureDevices(std::vector<int32_t> ids) {
  lock_t l(lock_);
  captureIds_ = std::move(ids);
}

void simWaveService::setPlaybackDevices(std::vector<int32_t> ids) {
  lock_t l(lock_);
  playbackIds_ = std::move(ids);
}

void simWaveService::setSpeed(double timesRealTime) {
  {
    lock_t l(lock_);
    // Zero, negative and NaN all become 0, which makes durationOf return no time at all, so
    // buffers finish at once. A due time already set keeps the old speed.
    speed_ = timesRealTime > 0 ? timesRealTime : 0;
  }
  wake_.notify_all();
}

void simWaveService::setHoldBuffers(bool hold) {
  {
    lock_t l(lock_);
    hold_ = hold;
    // Dropping the due times freezes the streams. After release the head buffer is scheduled again
    // for its full length, whatever time had passed before.
    if (hold)
      for (auto& s : streams_) s->dueSet = false;
  }
  wake_.notify_all();
}

void simWaveService::setCompletionOrder(std::vector<uint32_t> order) {
  lock_t l(lock_);
  // Only a permutation of 0..n-1 makes sense; anything else means "in order".
  std::vector<uint32_t> sorted = order;
  // Sorted, a permutation must read 0, 1, 2 and so on: {1, 0} is kept, {1, 2} is cleared. More
  // than 64 entries are cleared too, since clockLoop gathers a group in an array of 64.
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != i || sorted.size() > 64) {
      order.clear();
      break;
    }
  order_ = std::move(order);
}

void simWaveService::setGenerator(generator gen) {
  lock_t l(lock_);
  generator_ = std::move(gen);
}

void simWaveService::feedCapture(const void* data, size_t len) {
  lock_t l(lock_);
  // Bytes already recorded are only skipped by fedOffset_; their space is reused once all of them
  // have been read.
  if (fedOffset_ == fed_.size()) {
    fed_.clear();
    fedOffset_ = 0;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  fed_.insert(fed_.end(), p, p + len);
}

void simWaveService::failCall(simWaveCall call, MMRESULT code, uint32_t times) {
  lock_t l(lock_);
  // Replaces an earlier setting for the same call. With times 0 the call works normally, and with
  // forever the count never runs down.
  failures_[size_t(call)] = {code, times};
}

void simWaveService::setResetReturnsBuffers(bool returns) {
  lock_t l(lock_);
  resetReturnsBuffers_ = returns;
}

void simWaveService::setKeepPlayed(bool keep) {
  lock_t l(lock_);
  keepPlayed_ = keep;
}

void simWaveService::setPlaybackSupport(uint32_t support) {
  lock_t l(lock_);
  playbackSupport_ = support;
}

// ---- observation ----------------------------------------------------------------------------------

std::vector<uint8_t> simWaveService::takePlayed() {
  lock_t l(lock_);
  std::vector<uint8_t> out;
  out.swap(played_);
  return out;
}

uint64_t simWaveService::playedBytes() const {
  lock_t l(lock_);
  return playedBytes_;
}

uint64_t simWaveService::capturedBytes() const {
  lock_t l(lock_);
  return capturedBytes_;
}

uint32_t simWaveService::queuedBuffers(bool capture) const {
  lock_t l(lock_);
  size_t n = 0;
  for (auto& s : streams_)
    if (s->capture == capture) n += s->queue.size();
  return uint32_t(n);
}

uint32_t simWaveService::openStreams(bool capture) const {
  lock_t l(lock_);
  return uint32_t(std::count_if(streams_.begin(), streams_.end(), [&](auto& s) { return s->capture == capture; }));
}

uint64_t simWaveService::finishedBuffers(bool capture) const {
  lock_t l(lock_);
  return finished_[capture ? 1 : 0];
}

uint64_t simWaveService::callCount(simWaveCall call) const {
  lock_t l(lock_);
  return calls_[size_t(call)];
}

uint32_t simWaveService::lastOpenFlags(bool capture) const {
  lock_t l(lock_);
  return lastOpenFlags_[capture ? 1 : 0];
}

// Finishes a buffer by hand, without the clock, so it also works while buffers are held. Only the
// most recently opened stream of the direction is considered: an index beyond its queue gives
// false, even if an older stream has that many buffers.
bool simWaveService::finishBuffer(bool capture, uint32_t index) {
  lock_t l(lock_);
  for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
    stream& s = **it;
    if (s.capture != capture) continue;
    if (index >= s.queue.size()) return false;
    // The card records in queueing order: the buffers before this one hold their sound already.
    if (capture)
      for (uint32_t i = 0; i < index; ++i) fillCapture(s, *s.queue[i], s.queue[i]->dwBufferLength);
    finish(s, index, s.queue[index]->dwBufferLength, true);
    // The due time was worked out for the queue as it was, so schedule has to set a new one.
    s.dueSet = false;
    changed();
    return true;
  }
  return false;
}

bool simWaveService::waitUntil(const std::function<bool()>& pred, uint32_t timeoutMs) {
  // pred runs without the service's lock, so it may call back into the service.
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (clock::now() >= deadline) return pred();
    lock_t l(lock_);
    // The wait is kept to 2 ms because pred may depend on things that do not signal changed_, and
    // a change between the test and this wait would otherwise be missed.
    changed_.wait_for(l, std::chrono::milliseconds(2));
  }
}

// ---- internals ------------------------------------------------------------------------------------

bool simWaveService::injectedFailure(simWaveCall call, MMRESULT& code) {
  // Counted before the failure is decided, so callCount includes the calls that were made to fail.
  ++calls_[size_t(call)];
  failure& f = failures_[size_t(call)];
  if (f.times == 0) return false;
  if (f.times != forever) --f.times;
  code = f.code;
  return true;
}

void simWaveService::changed() { changed_.notify_all(); }

simWaveService::clock::duration simWaveService::durationOf(const stream& s, uint32_t bytes) const {
  if (speed_ <= 0) return clock::duration::zero();
  // For example, 3840 bytes at 192000 bytes per second last 20 ms, or 5 ms at speed 4.
  const double seconds = double(bytes) / double(s.bytesPerSec) / speed_;
  return std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
}

void simWaveService::schedule(stream& s, clock::time_point base) {
  if (s.dueSet || !s.running || hold_) return;
  const size_t group = order_.empty() ? 1 : order_.size();
  // With an order set, nothing is due until a whole group is queued: an order of three entries
  // waits for three buffers and falls due after their summed length.
  if (s.queue.size() < group) return;
  uint32_t bytes = 0;
  for (size_t i = 0; i < group; ++i) bytes += s.queue[i]->dwBufferLength;
  // Kept so that setRunning can tell how much of the head buffer was recorded when a capture
  // stops.
  s.headStart = base;
  s.due = base + durationOf(s, bytes);
  s.dueSet = true;
}

void simWaveService::fillCapture(stream& s, WAVEHDR& hdr, uint32_t len) {
  if (hdr.reserved) return;  // recorded already (a later buffer was reported first)
  hdr.reserved = 1;
  // Whole frames only: 1003 bytes with a block of 4 become 1000.
  len -= len % s.blockAlign;
  auto* dst = reinterpret_cast<uint8_t*>(hdr.lpData);
  uint32_t done = 0;
  // Fed bytes go first and the generator supplies the rest. With 100 bytes fed and 640 wanted, it
  // is asked for 540 bytes at stream position plus 100. It runs with lock_ held.
  const size_t fed = std::min<size_t>(fed_.size() - fedOffset_, len);
  if (fed) {
    std::memcpy(dst, fed_.data() + fedOffset_, fed);
    fedOffset_ += fed;
    done = uint32_t(fed);
  }
  if (done < len) {
    // Without a generator the rest is silence. 8-bit PCM is unsigned, so its silent level is 0x80;
    // wider samples use 0.
    if (generator_)
      generator_(dst + done, len - done, s.positionBytes + done);
    else
      std::memset(dst + done, s.format.wBitsPerSample == 8 ? 0x80 : 0, len - done);
  }
  hdr.dwBytesRecorded = len;
  s.positionBytes += len;
  capturedBytes_ += len;
}

void simWaveService::loseStreams(bool capture, MMRESULT code) {
  lock_t l(lock_);
  for (auto& s : streams_) {
    // The first loss code stays: a stream that is lost already is passed over.
    if (s->capture != capture || s->lost != MMSYSERR_NOERROR) continue;
    s->lost = code;
    while (!s->queue.empty()) finish(*s, 0, 0, false);
    s->dueSet = false;
    // With notices off, the loss shows only in the returned buffers and in the code that queue
    // gives; lostCode reports no error.
    if (!lossNotices_) continue;
    if (s->event) s->event->setState(true);
    if (s->lossEvent) s->lossEvent->setState(true);
  }
  changed();
}

void simWaveService::setLossNotices(bool notices) {
  lock_t l(lock_);
  lossNotices_ = notices;
}

void simWaveService::setLossEvent(stream& s, unaEvent* event) {
  lock_t l(lock_);
  if (!s.closed) s.lossEvent = event;
}

MMRESULT simWaveService::lostCode(const stream& s) const {
  lock_t l(lock_);
  return !s.closed && lossNotices_ ? s.lost : MMSYSERR_NOERROR;
}

// streams_ holds plain pointers, so a stream must leave the list before its memory goes. Unlike
// close, this refuses nothing and signals no event.
void simWaveService::forget(stream& s) {
  lock_t l(lock_);
  s.closed = true;
  streams_.erase(std::remove(streams_.begin(), streams_.end(), &s), streams_.end());
}

// With done false the buffer goes back unused: a capture buffer reports 0 bytes, unless it was
// recorded earlier and only its report was outstanding. For playback bytesDone has no effect, as
// publish counts the whole buffer.
void simWaveService::finish(stream& s, size_t index, uint32_t bytesDone, bool done) {
  WAVEHDR* hdr = s.queue[index];
  if (s.capture) {
    if (done)
      fillCapture(s, *hdr, std::min(bytesDone, hdr->dwBufferLength));
    else if (!hdr->reserved)
      hdr->dwBytesRecorded = 0;
  }
  publish(s, index, done);
}

void simWaveService::publish(stream& s, size_t index, bool played) {
  WAVEHDR* hdr = s.queue[index];
  // Later buffers move down one place, so an index taken before this call no longer fits them.
  s.queue.erase(s.queue.begin() + ptrdiff_t(index));
  if (!s.capture && played) {
    if (keepPlayed_) played_.insert(played_.end(), hdr->lpData, hdr->lpData + hdr->dwBufferLength);
    playedBytes_ += hdr->dwBufferLength;
    s.positionBytes += hdr->dwBufferLength;
  }
  // Data and byte count first, then the flags in one store, then the signal.
  hdr->dwFlags.store((hdr->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
  ++finished_[s.capture ? 1 : 0];
  if (s.event) s.event->setState(true);
}

void simWaveService::clockLoop() {
  unaSetCurrentThreadName("sim-wave-clock");
  lock_t l(lock_);
  while (!quit_) {
    const auto now = clock::now();
    bool any = false;
    clock::time_point earliest = clock::time_point::max();
    for (auto& sp : streams_) {
      stream& s = *sp;
      // A stream that ran dry starts its next buffer now, not at the time the last one ended.
      schedule(s, std::max(now, s.lastDue));
      while (s.dueSet && s.due <= now) {
        // Cleared first, because schedule does nothing while a due time is set.
        s.dueSet = false;
        s.lastDue = s.due;
        if (order_.empty()) {
          finish(s, 0, s.queue[0]->dwBufferLength, true);
        } else {
          // A card records into its buffers in queueing order but may report them in another:
          // fill the group in order, then hand it back in the order asked for.
          WAVEHDR* group[64];
          const size_t n = std::min<size_t>(order_.size(), 64);
          for (size_t i = 0; i < n; ++i) {
            // With order {1, 0} the group is the second buffer, then the first, while recording
            // still runs first to second.
            group[i] = s.queue[order_[i]];
            if (s.capture) fillCapture(s, *s.queue[i], s.queue[i]->dwBufferLength);
          }
          for (size_t i = 0; i < n; ++i) {
            // Looked up again each time, since every publish shifts the queue.
            auto it = std::find(s.queue.begin(), s.queue.end(), group[i]);
            publish(s, size_t(it - s.queue.begin()), true);
          }
        }
        any = true;
        // Chained from the due time rather than from now, so late wakeups do not add up: a buffer
        // due at 100 ms but handled at 103 is followed by a 20 ms one due at 120. The loop catches
        // up on several overdue buffers in one pass.
        schedule(s, s.lastDue);
      }
      if (s.dueSet) earliest = std::min(earliest, s.due);
    }
    if (any) changed();
    // With nothing due there is no time to wait for, so the thread sleeps until it is notified.
    if (earliest == clock::time_point::max())
      wake_.wait(l);
    else
      wake_.wait_until(l, earliest);
  }
}

// ---- the calls ------------------------------------------------------------------------------------

template <class Stream, class Handle>
MMRESULT simWaveService::openStream(Handle* handle, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback,
                                    uint32_t flags) {
  constexpr bool capture = std::is_same_v<Stream, simCaptureStream>;
  std::shared_ptr<Stream> opened;
  {
    lock_t l(lock_);
    MMRESULT code;
    if (injectedFailure(simWaveCall::open, code)) return code;
    const auto& ids = capture ? captureIds_ : playbackIds_;
    if (std::find(ids.begin(), ids.end(), deviceId) == ids.end()) return MMSYSERR_BADDEVICEID;
    if (!pwfx) return MMSYSERR_INVALPARAM;
    if (!formatIsPlayable(pwfx)) return WAVERR_BADFORMAT;
    // A query ends before the handle and callback are checked, so it needs neither. It still
    // records its flags.
    if (flags & WAVE_FORMAT_QUERY) {
      lastOpenFlags_[capture ? 1 : 0] = flags;
      return MMSYSERR_NOERROR;
    }
    code = checkOpenArguments(handle, callback, flags);
    if (code != MMSYSERR_NOERROR) return code;

    opened = std::make_shared<Stream>(*this);
    stream& s = *opened;
    // Only the PCM part of the caller's format is read, so cbSize is set here instead of copied.
    std::memcpy(&s.format, pwfx, PCM_FORMAT_SIZE);
    s.format.cbSize = 0;
    s.event = openEvent(callback, flags);
    s.blockAlign = pwfx->nBlockAlign;
    // Derived from block size and rate, not from the caller's average: 4 bytes at 48000 per second
    // give 192000.
    s.bytesPerSec = pwfx->nBlockAlign * pwfx->nSamplesPerSec;
    s.queue.reserve(64);
    s.running = !capture;  // playback plays what is written; capture waits for start
    lastOpenFlags_[capture ? 1 : 0] = flags;
    // Like a real driver, tell the owner the device is open: an extra, harmless pass of its worker.
    if (s.event) s.event->setState(true);
    streams_.push_back(&s);
    changed();
  }
  *handle = keep(opened);
  return MMSYSERR_NOERROR;
}

MMRESULT simWaveService::prepare(stream& s, WAVEHDR* pwh, uint32_t cbwh) {
  lock_t l(lock_);
  MMRESULT code;
  if (injectedFailure(simWaveCall::prepare, code)) return code;
  if (s.closed) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh != sizeof(WAVEHDR) || (!pwh->lpData && pwh->dwBufferLength)) return MMSYSERR_INVALPARAM;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT simWaveService::unprepare(stream& s, WAVEHDR* pwh, uint32_t cbwh) {
  lock_t l(lock_);
  MMRESULT code;
  if (injectedFailure(simWaveCall::unprepare, code)) return code;
  if (s.closed) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT simWaveService::queue(stream& s, WAVEHDR* pwh, uint32_t cbwh) {
  lock_t l(lock_);
  MMRESULT code;
  if (injectedFailure(simWaveCall::queue, code)) return code;
  if (s.closed) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh != sizeof(WAVEHDR) || (!pwh->lpData && pwh->dwBufferLength)) return MMSYSERR_INVALPARAM;
  const uint32_t flags = pwh->dwFlags;
  if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Tested after the header's own errors, so an unprepared buffer on a lost stream is reported as
  // unprepared.
  if (s.lost != MMSYSERR_NOERROR) return s.lost;
  if (s.capture) pwh->dwBytesRecorded = 0;
  pwh->reserved = 0;  // not recorded into yet
  pwh->dwFlags.store((flags & ~WHDR_DONE) | WHDR_INQUEUE);
  s.queue.push_back(pwh);
  // The clock is woken only when this buffer made something due. If a due time was set already,
  // the thread is waiting for it.
  if (!s.dueSet) {
    schedule(s, std::max(clock::now(), s.lastDue));
    if (s.dueSet) wake_.notify_all();
  }
  changed();
  return MMSYSERR_NOERROR;
}

MMRESULT simWaveService::setRunning(stream& s, bool running) {
  lock_t l(lock_);
  // Only starting a capture is counted and can be made to fail; stopping, and pausing or resuming
  // playback, cannot.
  if (s.capture && running) {
    MMRESULT code;
    if (injectedFailure(simWaveCall::start, code)) return code;
  }
  if (s.closed) return MMSYSERR_INVALHANDLE;
  if (s.running == running) return MMSYSERR_NOERROR;
  const auto now = clock::now();
  if (!running && s.capture && s.dueSet && order_.empty() && !s.queue.empty()) {
    // Stopping a recording returns the buffer being filled with what it holds so far.
    const double total = std::chrono::duration<double>(s.due - s.headStart).count();
    const double elapsed = std::chrono::duration<double>(now - s.headStart).count();
    // A 3840-byte buffer of 20 ms stopped after 5 ms gives 0.25, so 960 bytes are returned. A
    // length of zero, as at speed 0, counts as full. The buffers behind it stay queued.
    const double part = total > 0 ? std::clamp(elapsed / total, 0.0, 1.0) : 1.0;
    finish(s, 0, uint32_t(part * s.queue[0]->dwBufferLength), true);
  }
  s.running = running;
  // What is left in the queue starts over when the stream runs again: a paused playback buffer
  // gets its full length from that moment.
  s.dueSet = false;
  if (running) {
    s.lastDue = now;
    schedule(s, now);
  }
  wake_.notify_all();
  changed();
  return MMSYSERR_NOERROR;
}

MMRESULT simWaveService::reset(stream& s) {
  lock_t l(lock_);
  if (ending_) return MMSYSERR_NOERROR;
  MMRESULT code;
  if (injectedFailure(simWaveCall::reset, code)) return code;
  if (s.closed) return MMSYSERR_INVALHANDLE;
  // A capture needs a new start after reset, while playback keeps running and plays what is queued
  // next.
  if (s.capture) s.running = false;
  s.dueSet = false;
  // When switched off, the buffers stay queued and a following close answers WAVERR_STILLPLAYING.
  if (resetReturnsBuffers_)
    while (!s.queue.empty()) finish(s, 0, 0, false);
  // Only playback restarts at 0; a capture's position goes on counting across resets.
  if (!s.capture) s.positionBytes = 0;
  changed();
  return MMSYSERR_NOERROR;
}

MMRESULT simWaveService::close(stream& s) {
  lock_t l(lock_);
  // While the service is being destroyed, queued buffers do not hold up the close and the event is
  // not signalled.
  if (!ending_) {
    MMRESULT code;
    if (injectedFailure(simWaveCall::close, code)) return code;
    if (s.closed) return MMSYSERR_INVALHANDLE;
    if (!s.queue.empty()) return WAVERR_STILLPLAYING;
    // The close notification; the event is never touched again.
    if (s.event) s.event->setState(true);
  }
  s.closed = true;
  streams_.erase(std::remove(streams_.begin(), streams_.end(), &s), streams_.end());
  changed();
  return MMSYSERR_NOERROR;
}

// The position advances when a buffer is played or filled, not while it is under way, so it moves
// in steps.
MMRESULT simWaveService::position(stream& s, MMTIME* pmmt, uint32_t cbmmt) {
  lock_t l(lock_);
  if (s.closed) return MMSYSERR_INVALHANDLE;
  if (!pmmt || cbmmt != sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  switch (pmmt->wType) {
    case TIME_BYTES:
      pmmt->u.cb = uint32_t(s.positionBytes);
      break;
    case TIME_MS:
      pmmt->u.ms = uint32_t(s.positionBytes * 1000 / s.bytesPerSec);
      break;
    default:
      pmmt->wType = TIME_SAMPLES;
      pmmt->u.sample = uint32_t(s.positionBytes / s.blockAlign);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT simWaveService::errorText(MMRESULT code, char* text, uint32_t cchText) {
  if (!text || cchText == 0) return MMSYSERR_INVALPARAM;
  const char* msg = serviceErrorText(code);
  if (!msg) {
    text[0] = 0;
    return MMSYSERR_BADERRNUM;
  }
  // A long text is cut to leave room for the terminator: with cchText 5, four characters are
  // copied.
  const size_t n = std::min<size_t>(std::strlen(msg), cchText - 1);
  std::memcpy(text, msg, n);
  text[n] = 0;
  return MMSYSERR_NOERROR;
}

// ---- the interface --------------------------------------------------------------------------------

uint32_t simWaveService::deviceCount(bool capture) {
  lock_t l(lock_);
  const std::vector<int32_t>& ids = capture ? captureIds_ : playbackIds_;
  // Negative ids can be opened but are not counted: {-1, 0, 1} gives 2.
  return uint32_t(std::count_if(ids.begin(), ids.end(), [](int32_t i) { return i >= 0; }));
}

MMRESULT simWaveService::waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) {
  lock_t l(lock_);
  if (!pwoc || cbwoc != sizeof(WAVEOUTCAPSW)) return MMSYSERR_INVALPARAM;
  if (std::find(playbackIds_.begin(), playbackIds_.end(), deviceId) == playbackIds_.end()) return MMSYSERR_BADDEVICEID;
  *pwoc = WAVEOUTCAPSW{};
  const std::string name =
      deviceId < 0 ? std::string("Tonvell virtual card") : "Tonvell virtual card " + std::to_string(deviceId);
  // The structure was zeroed, so stopping one short of MAXPNAMELEN keeps the name terminated.
  for (size_t i = 0; i < name.size() && i + 1 < MAXPNAMELEN; ++i) pwoc->szPname[i] = char16_t(name[i]);
  pwoc->vDriverVersion = 0x0100;
  pwoc->dwFormats = 0x000FFFFF;
  pwoc->wChannels = 2;
  pwoc->dwSupport = playbackSupport_;
  return MMSYSERR_NOERROR;
}

// Negative ids count as known here, unlike in deviceCount, matching what openStream accepts.
bool simWaveService::knownDevice(bool capture, int32_t deviceId) const {
  lock_t l(lock_);
  const std::vector<int32_t>& ids = capture ? captureIds_ : playbackIds_;
  return std::find(ids.begin(), ids.end(), deviceId) != ids.end();
}
