#include "unaMsAcmStreamDevice.h"

#include <algorithm>

#include "unaArith.h"
#include "unaChannelLevel.h"
#include "unaMemoryStream.h"
#include "unaTimeMark.h"
#include "unaWaveErrorText.h"

namespace {

// Holds the thread object's gate for a scope when it could be entered.
class threadGateGuard {
public:
  threadGateGuard(unaThread& thread, uint32_t timeout) : thread_(thread), entered_(thread.enter(timeout)) {}
  ~threadGateGuard() {
    if (entered_) thread_.leave();
  }
  explicit operator bool() const { return entered_; }

private:
  unaThread& thread_;
  bool entered_;
};

// Bytes per second of a format for buffer sizing.
uint32_t sizingBytesPerSecond(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_PCM || f.nAvgBytesPerSec == 0) {
    const uint64_t bits = std::max<uint32_t>(f.wBitsPerSample, 8);
    const uint64_t channels = std::max<uint32_t>(f.nChannels, 1);
    const uint64_t rate = std::max<uint32_t>(f.nSamplesPerSec, 1000);
    return uint32_t(bits * channels * rate / 8);
  }
  return f.nAvgBytesPerSec;
}

// Chunks per second for a PCM rate of B bytes per second and a wanted count W (25 by default): W
// when B splits into W whole parts, else the largest count from W down to 6 that divides both B
// (raised to a multiple of 5 when it has no factor 5) and 1000; 5 when none does.
uint32_t pcmChunksPerSecond(uint32_t& bytesPerSecond, uint32_t wanted) {
  uint32_t cps = wanted;
  if (greatestCommonDivisor(bytesPerSecond, wanted) == wanted) return cps;
  if (greatestCommonDivisor(bytesPerSecond, 5) == 1) bytesPerSecond = (bytesPerSecond + 4) / 5 * 5;
  while (cps > 5) {
    if (bytesPerSecond % cps == 0 && 1000 % cps == 0) break;
    --cps;
  }
  return cps;
}

}  // namespace

unaMsAcmStreamDevice::unaMsAcmStreamDevice(bool createInStream, bool createOutStream, uint32_t inOverNum,
                                           uint32_t outOverNum, bool calcVolume)
    : unaThread(false, THREAD_PRIORITY_NORMAL) {
  if (createInStream) {
    in_.owner = std::make_unique<unaMemoryStream>(streamLockTimeout);
    in_.stream = in_.owner.get();
    in_.isMemory = true;
  }
  if (createOutStream) {
    out_.owner = std::make_unique<unaMemoryStream>(streamLockTimeout);
    out_.stream = out_.owner.get();
    out_.isMemory = true;
  }
  setInOverNum(inOverNum);
  setOutOverNum(outOverNum);
  calcVolume_.store(calcVolume);
  savedCalcVolume_ = calcVolume;
}

unaMsAcmStreamDevice::~unaMsAcmStreamDevice() {
  // The derived devices have closed already (their hooks are gone by now); only the worker may
  // still need stopping and the streams emptying.
  stop(defaultTimeout);
  std::unique_lock l(streamsLock_);
  for (streamSlot* s : {&in_, &out_})
    if (s->isMemory && s->stream) s->stream->clear();
}

// ---- formats --------------------------------------------------------------------------------------

bool unaMsAcmStreamDevice::setFormat(bool isSrc, const WAVEFORMATEX* format) {
  if (!format) return false;
  threadGateGuard g(*this, threadGateTimeout);
  if (!g) return false;

  unaWaveFormatPtr copy = copyFormat(format);
  if (!copy) return false;
  {
    std::lock_guard<std::mutex> tl(formatTextLock_);
    (isSrc ? srcFormatText_ : dstFormatText_) = formatToText(copy.get());
  }
  (isSrc ? srcFormat_ : dstFormat_) = std::move(copy);
  sizeFor(isSrc, *format);
  return true;
}

void unaMsAcmStreamDevice::sizeFor(bool isSrc, const WAVEFORMATEX& format) {
  if (const uint32_t frames = wantedChunkFrames_.load()) {
    sizeForFrames(isSrc, format, frames);
    return;
  }
  uint32_t bytesPerSecond = sizingBytesPerSecond(format);
  const bool ownSide = isSrc == deviceFormatIsSrc();
  const uint32_t wanted = std::clamp<uint32_t>(wantedChunksPerSecond_.load(), 1, 1000);
  uint32_t chunks = wanted;
  if (ownSide) {
    if (format.wFormatTag == WAVE_FORMAT_PCM) chunks = pcmChunksPerSecond(bytesPerSecond, wanted);
    chunksPerSecond_.store(chunks);
    chunkUs_.store(1000000 / chunks);
    sizedForChunksPerSecond_.store(wanted);
    sizedForChunkFrames_.store(0);
  }
  const uint32_t align = format.nBlockAlign ? format.nBlockAlign : 512;
  const uint32_t chunk = uint32_t((uint64_t(bytesPerSecond / chunks) + align - 1) / align * align);
  // Two blocks short where the chunk rounds up (see chunkLeastSize).
  uint32_t least = bytesPerSecond / chunks / align * align;
  if (least != chunk && least > align) least -= align;
  storeSizing(isSrc, ownSide, chunk, least ? least : chunk);
}

void unaMsAcmStreamDevice::sizeForFrames(bool isSrc, const WAVEFORMATEX& format, uint32_t frames) {
  const bool ownSide = isSrc == deviceFormatIsSrc();
  // The frames are the device's own: the other side's chunk lasts as long, in its own bytes.
  const WAVEFORMATEX* own = deviceFormatIsSrc() ? srcFormat_.get() : dstFormat_.get();
  const uint32_t ownRate = std::max<uint32_t>((own ? own : &format)->nSamplesPerSec, 1000);
  frames = std::clamp<uint32_t>(frames, (ownRate + 999) / 1000, ownRate);
  const uint64_t bytesPerSecond = sizingBytesPerSecond(format);
  const uint32_t align = format.nBlockAlign ? format.nBlockAlign : 512;
  const uint64_t bytes = (bytesPerSecond * frames + ownRate - 1) / ownRate;
  const uint32_t chunk = uint32_t((bytes + align - 1) / align * align);
  if (ownSide) {
    chunksPerSecond_.store(std::max<uint32_t>((ownRate + frames / 2) / frames, 1));
    chunkUs_.store(uint32_t(uint64_t(frames) * 1000000 / ownRate));
    sizedForChunksPerSecond_.store(wantedChunksPerSecond_.load());
    sizedForChunkFrames_.store(wantedChunkFrames_.load());
  }
  // A whole number of frames: every chunk holds all of it.
  storeSizing(isSrc, ownSide, chunk, chunk);
}

void unaMsAcmStreamDevice::storeSizing(bool isSrc, bool ownSide, uint32_t chunk, uint32_t least) {
  if (ownSide) {
    chunkSize_.store(chunk);
    chunkLeastSize_.store(least);
    updateOwnFormatFacts();
  }
  if (isSrc)
    inStreamLimit_.store(inOverNum_.load() * chunk);
  else
    outStreamLimit_.store(outOverNum_.load() * chunk);
}

bool unaMsAcmStreamDevice::resize() {
  threadGateGuard g(*this, threadGateTimeout);
  if (!g) return false;
  // The other side first: the own side's sizing is the one chunkSize() reports.
  const bool ownIsSrc = deviceFormatIsSrc();
  if (const WAVEFORMATEX* other = ownIsSrc ? dstFormat_.get() : srcFormat_.get()) sizeFor(!ownIsSrc, *other);
  if (const WAVEFORMATEX* own = ownIsSrc ? srcFormat_.get() : dstFormat_.get())
    sizeFor(ownIsSrc, *own);
  else
    markSized();
  return true;
}

void unaMsAcmStreamDevice::setWantedChunksPerSecond(uint32_t cps) {
  if (cps == 0) cps = defChunksPerSecond;
  wantedChunksPerSecond_.store(cps);
  if (!isOpen()) resize();
}

void unaMsAcmStreamDevice::setWantedChunkFrames(uint32_t frames) {
  wantedChunkFrames_.store(frames);
  if (!isOpen()) resize();
}

void unaMsAcmStreamDevice::markSized() {
  sizedForChunksPerSecond_.store(wantedChunksPerSecond_.load());
  sizedForChunkFrames_.store(wantedChunkFrames_.load());
}

bool unaMsAcmStreamDevice::sizedAsWanted() const {
  return sizedForChunksPerSecond_.load() == wantedChunksPerSecond_.load() &&
         sizedForChunkFrames_.load() == wantedChunkFrames_.load();
}

void unaMsAcmStreamDevice::updateOwnFormatFacts() {
  const WAVEFORMATEX* f = deviceFormatIsSrc() ? srcFormat_.get() : dstFormat_.get();
  ownTag_.store(f ? f->wFormatTag : 0);
  ownChannels_.store(f ? f->nChannels : 0);
  ownBits_.store(f ? f->wBitsPerSample : 0);
}

std::string unaMsAcmStreamDevice::srcFormatText() const {
  std::lock_guard<std::mutex> l(formatTextLock_);
  return srcFormatText_;
}

std::string unaMsAcmStreamDevice::dstFormatText() const {
  std::lock_guard<std::mutex> l(formatTextLock_);
  return dstFormatText_;
}

unaWaveFormatPtr unaMsAcmStreamDevice::srcFormat() {
  threadGateGuard g(*this, threadGateTimeout);
  return g ? copyFormat(srcFormat_.get()) : nullptr;
}

unaWaveFormatPtr unaMsAcmStreamDevice::dstFormat() {
  threadGateGuard g(*this, threadGateTimeout);
  return g ? copyFormat(dstFormat_.get()) : nullptr;
}

// ---- open and close -------------------------------------------------------------------------------

MMRESULT unaMsAcmStreamDevice::doOpen(uint32_t) {
  armSeq_.store(0);
  doneSeq_.store(0);
  inOverloadBytes_.store(0);
  {
    std::shared_lock l(streamsLock_);
    if (in_.stream) in_.stream->clear();
    if (out_.stream) out_.stream->clear();
  }
  openCloseEvent_.setState(true);
  return MMSYSERR_NOERROR;
}

MMRESULT unaMsAcmStreamDevice::open(bool query, uint32_t timeout, uint32_t flags) {
  unaGateGuard g(deviceGate_, deviceGateWait_);
  if (!g) return MMSYSERR_HANDLEBUSY;
  if (isOpen()) return MMSYSERR_NOERROR;

  if (!sizedAsWanted()) resize();
  openCloseEvent_.setState(false);
  MMRESULT result = doOpen(flags);
  if (result != MMSYSERR_NOERROR) {
    setHandleValue(0);
    return result;
  }
  if (query) return result;
  // A new stream: an earlier failure no longer applies.
  failure_.store(MMSYSERR_NOERROR);
  failureUnreported_.store(false);
  if (!openCloseEvent_.waitFor(timeout)) {
    close(defaultTimeout);
    return MMSYSERR_HANDLEBUSY;
  }
  needsReset_.store(true);
  headers_.clear(unalrm_ifOwned);  // leftovers of an earlier opening
  result = afterOpen();
  if (result == MMSYSERR_NOERROR) {
    start(defaultTimeout);
  } else {
    // Open without a worker would look open to everyone while nothing runs: close it again.
    close(defaultTimeout);
  }
  return result;
}

MMRESULT unaMsAcmStreamDevice::afterOpen() {
  inBytes_.store(0);
  outBytes_.store(0);
  // The detectors follow the device's own format, or the other side's when the own one is not PCM.
  threadGateGuard g(*this, threadGateTimeout);
  const WAVEFORMATEX* f = deviceFormatIsSrc() ? srcFormat_.get() : dstFormat_.get();
  if (g && (!f || f->wFormatTag != WAVE_FORMAT_PCM)) {
    const WAVEFORMATEX* other = deviceFormatIsSrc() ? dstFormat_.get() : srcFormat_.get();
    if (other) f = other;
  }
  if (g && f)
    gate_.reset(f->nSamplesPerSec, f->wBitsPerSample, f->nChannels, true);
  else
    gate_.reset(0, 0, 0, false);
  return MMSYSERR_NOERROR;
}

MMRESULT unaMsAcmStreamDevice::doClose(uint32_t) {
  openCloseEvent_.setState(true);
  return MMSYSERR_NOERROR;
}

void unaMsAcmStreamDevice::afterClose(MMRESULT) {
  for (auto& v : volume_) v.store(0, std::memory_order_relaxed);
}

MMRESULT unaMsAcmStreamDevice::close(uint32_t timeout) {
  unaGateGuard g(deviceGate_, deviceGateWait_);
  if (!g) return MMSYSERR_HANDLEBUSY;
  if (!isOpen()) return MMSYSERR_NOERROR;

  closing_.store(true);
  deviceEvent_.setState(true);  // a waiting worker ends its pass at once
  inputDataEvent_.setState(true);
  flush();
  stop(timeout, false);
  if (status() != unats_stopped) {
    // The worker is still inside a pass (a handler that does not return): it still uses the
    // headers and the service handle, so nothing may be released under it. Report the time-out;
    // the device stays open and a later close tries again.
    closing_.store(false);
    return MMSYSERR_HANDLEBUSY;
  }
  // A device whose worker never ran has had no reset yet, and a close that gave up on buffers before
  // needs another: without a reset the service keeps the queued buffers and refuses the close.
  if (needsReset_.load() || findHeader(unafhm_queued)) afterExecute();
  const bool released = releaseHeaders();

  openCloseEvent_.setState(false);
  MMRESULT result = doClose(timeout);
  if (result == MMSYSERR_NOERROR) {
    const bool confirmed = openCloseEvent_.waitFor(timeout);
    setHandleValue(0);
    result = confirmed ? MMSYSERR_NOERROR : MMSYSERR_HANDLEBUSY;
    // Headers the service kept past the bound: closed, it no longer touches them.
    if (!released) headers_.clear(unalrm_ifOwned);
  }
  afterClose(result);
  closing_.store(false);
  return result;
}

bool unaMsAcmStreamDevice::flush() { return true; }

// ---- headers --------------------------------------------------------------------------------------

unaMsAcmDeviceHeader* unaMsAcmStreamDevice::findHeader(unaFindHeaderMode mode) {
  if (!headers_.lock()) return nullptr;
  unaMsAcmDeviceHeader* found = nullptr;
  bool again = true;
  while (again && !found) {
    again = false;
    const int32_t n = int32_t(headers_.count());
    for (int32_t i = 0; i < n && !found && !again; ++i) {
      auto* h = static_cast<unaMsAcmDeviceHeader*>(headers_.getObject(i));
      if (!h || !h->device()) continue;
      switch (mode) {
        case unafhm_inOrder: {
          const int32_t seq = h->seqNum();
          int32_t expected = seq - 1;
          if (seq != doneSeq_.load() + 1) break;
          if (h->refused()) {
            // The service never got this one: step over its number and look again from the start.
            if (doneSeq_.compare_exchange_strong(expected, seq)) {
              h->cancelArming();
              again = true;
            }
          } else if (h->isDone() && doneSeq_.compare_exchange_strong(expected, seq)) {
            found = h;
          }
          break;
        }
        case unafhm_processed:
          if (h->isDone() && h->processed()) found = h;
          break;
        case unafhm_queued:
          if (h->isInQueue()) found = h;
          break;
        case unafhm_release:
          if (!h->isInQueue() || (h->isDone() && h->processed())) found = h;
          break;
      }
    }
  }
  headers_.unlock();
  return found;
}

void unaMsAcmStreamDevice::headerRefused(unaMsAcmDeviceHeader* header) {
  int32_t seq = header->seqNum();
  if (seq != 0 && armSeq_.compare_exchange_strong(seq, seq - 1))
    header->cancelArming();
  else
    header->setRefused(true);
}

bool unaMsAcmStreamDevice::releaseHeaders() {
  const uint64_t mark = readTimeMark();
  while (headers_.count() > 0) {
    if (headers_.lock(headerListLockTimeout)) {
      unaMsAcmDeviceHeader* h = findHeader(unafhm_inOrder);
      if (!h) h = findHeader(unafhm_release);
      if (h) headers_.removeItem(h, unalrm_ifOwned);
      headers_.unlock();
      if (!h && headers_.count() > 0) {
        if (msSinceMark64(mark) >= releaseHeadersTimeout) break;
        sleepThread(10);
      }
    } else if (msSinceMark64(mark) >= releaseHeadersTimeout) {
      break;
    }
  }
  return headers_.count() == 0;
}

// ---- data -----------------------------------------------------------------------------------------

uint32_t unaMsAcmStreamDevice::write(const void* data, uint32_t len) {
  if (!isOpen() || closing_.load()) return 0;
  std::shared_lock l(streamsLock_);
  unaAbstractStream* s = in_.stream;
  // A writer waits at most one chunk's time: the capture worker writes here, and a stream held longer
  // by someone else would stall the capture. The limit check and the append happen under the gate,
  // so writers on several threads cannot all pass the check and overfill the stream together.
  if (!s || !s->enter(waitTimeout_.load())) return 0;
  uint32_t written = 0;
  if (inOverNum_.load() > 0 && s->getSize() > inStreamLimit_.load())
    inOverloadBytes_.fetch_add(len);
  else
    written = s->write(data, len);
  s->leave();
  // The one wake-up of the worker for new input, once the gate is free: a worker woken inside it
  // (on another processor, at once) would find the gate taken, and a gate that is taken is tried
  // again only 10 ms later: a chunk of the 10 ms mode late, which a sound server's few ms of
  // buffer do not cover.
  if (written > 0) inputDataEvent_.setState(true);
  return written;
}

uint32_t unaMsAcmStreamDevice::read(void* buffer, uint32_t size) {
  std::shared_lock l(streamsLock_);
  unaAbstractStream* s = out_.stream;
  if (!s) return 0;
  if (size == 0) {
    if (!out_.isMemory) return 0;
    size = static_cast<unaMemoryStream*>(s)->getFirstChunkSize();
  }
  return s->read(buffer, size, true);
}

uint32_t unaMsAcmStreamDevice::getAvailableDataLen(bool isInput) {
  std::shared_lock l(streamsLock_);
  unaAbstractStream* s = isInput ? in_.stream : out_.stream;
  return s ? s->getSize() : 0;
}

uint32_t unaMsAcmStreamDevice::readInput(void* buffer, uint32_t size) {
  if (size == 0 || !buffer) return 0;
  uint32_t n = 0;
  {
    std::shared_lock l(streamsLock_);
    if (!in_.stream) return 0;
    n = in_.stream->read(buffer, size, true);
  }
  if (n == 0) return 0;
  if (inspectData(buffer, n)) {
    inBytes_.fetch_add(n);
    return n;
  }
  skippedBytes_.fetch_add(n);
  return 0;
}

void unaMsAcmStreamDevice::deliverOutput(const void* data, uint32_t len) {
  if (len == 0) return;
  if (!inspectData(data, len)) {
    skippedBytes_.fetch_add(len);
    return;
  }
  outBytes_.fetch_add(len);
  onDataAvailable.call(this, data, len);
  std::shared_lock l(streamsLock_);
  if (unaAbstractStream* s = out_.stream) {
    if (outOverNum_.load() > 0 && s->getSize() > outStreamLimit_.load())
      outOverloadBytes_.fetch_add(len);
    else
      s->write(data, len);
  }
}

unaAbstractStream* unaMsAcmStreamDevice::assignStream(bool isInput, unaAbstractStream* stream, bool owned) {
  threadGateGuard g(*this, threadGateTimeout);
  if (!g) return nullptr;
  std::unique_ptr<unaAbstractStream> old;  // destroyed once no user can reach it any more
  {
    std::unique_lock l(streamsLock_);
    streamSlot& slot = isInput ? in_ : out_;
    if (slot.stream != stream)
      old = std::move(slot.owner);
    else
      (void)slot.owner.release();  // same stream: only its ownership changes
    slot.stream = stream;
    slot.owner.reset(owned ? stream : nullptr);
    slot.isMemory = dynamic_cast<unaMemoryStream*>(stream) != nullptr;
  }
  return stream;
}

// ---- level and gate -------------------------------------------------------------------------------

bool unaMsAcmStreamDevice::inspectData(const void* data, uint32_t len) {
  const uint32_t channels = ownChannels_.load();
  const bool calc = calcVolume_.load();
  if (calc && len > 0 && data) {
    const uint32_t bits = ownBits_.load();
    if (ownTag_.load() == WAVE_FORMAT_PCM && channels >= 1 && bits > 0) {
      const uint32_t frames = uint32_t(uint64_t(len) * 8 / (uint64_t(channels) * bits));
      // Channels beyond the 256 levels kept are not measured.
      const uint32_t measured = std::min<uint32_t>(channels, 256);
      for (uint32_t k = 0; k < measured; ++k)
        volume_[k].store(channelLevel(data, frames, bits, false, k, channels), std::memory_order_relaxed);
    }
  }
  return gate_.verdict(this, data, len, channels, calc, minVolumeLevel_.load(), volume_);
}

void unaMsAcmStreamDevice::setCalcVolume(bool value) {
  std::lock_guard<std::mutex> l(volumeSettingsLock_);
  calcVolume_.store(value);
  savedCalcVolume_ = value;
}

void unaMsAcmStreamDevice::setMinVolumeLevel(uint32_t level) {
  std::lock_guard<std::mutex> l(volumeSettingsLock_);
  const uint32_t previous = minVolumeLevel_.load();
  if (level == previous) return;
  minVolumeLevel_.store(level);
  if (level == 0) {
    calcVolume_.store(savedCalcVolume_);
  } else if (previous == 0) {
    // Save the choice only when leaving 0: from one non-zero level to another, calcVolume is the
    // forced value and saving it would lose the caller's own setting.
    savedCalcVolume_ = calcVolume_.load();
    calcVolume_.store(true);
  }
}

void unaMsAcmStreamDevice::setInOverNum(uint32_t num) {
  inOverNum_.store(num);
  inStreamLimit_.store(num * chunkSize_.load());
  std::shared_lock l(streamsLock_);
  setPoolSize(in_, num + 2);
}

void unaMsAcmStreamDevice::setOutOverNum(uint32_t num) {
  outOverNum_.store(num);
  outStreamLimit_.store(num * chunkSize_.load());
  std::shared_lock l(streamsLock_);
  setPoolSize(out_, num + 2);
}

void unaMsAcmStreamDevice::setPoolSize(streamSlot& slot, uint32_t size) {
  // Under the stream's gate: its user reads the pool size while it recycles chunks.
  if (!slot.isMemory || !slot.stream->enter(streamLockTimeout)) return;
  static_cast<unaMemoryStream*>(slot.stream)->maxPoolSize = size;
  slot.stream->leave();
}

// ---- misc -----------------------------------------------------------------------------------------

std::string unaMsAcmStreamDevice::getErrorText(MMRESULT code) { return deviceErrorText(code); }

std::string unaMsAcmStreamDevice::failureText() {
  const MMRESULT code = failure_.load();
  return code == MMSYSERR_NOERROR ? std::string() : getErrorText(code);
}

void unaMsAcmStreamDevice::noteFailure(MMRESULT code) {
  if (code == MMSYSERR_NOERROR) return;
  MMRESULT healthy = MMSYSERR_NOERROR;
  if (failure_.compare_exchange_strong(healthy, code)) failureUnreported_.store(true);
}

void unaMsAcmStreamDevice::reportNewFailure() {
  if (!failureUnreported_.exchange(false)) return;
  const MMRESULT code = failure_.load();
  if (code != MMSYSERR_NOERROR) onFailed.call(this, code);
}

uint64_t unaMsAcmStreamDevice::getPosition() { return 0; }

void unaMsAcmStreamDevice::beforeExecute() {
  unaThread::beforeExecute();
  inputDataEvent_.setState(false);
}

bool unaMsAcmStreamDevice::canStop() {
  // The worker may be waiting on either event for up to a second: wake it for the stop.
  deviceEvent_.setState(true);
  inputDataEvent_.setState(true);
  return unaThread::canStop();
}

void unaMsAcmStreamDevice::afterExecute() {
  unaThread::afterExecute();
  needsReset_.store(false);
}
