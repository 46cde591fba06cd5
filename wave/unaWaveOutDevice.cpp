#include "unaWaveOutDevice.h"

#include <algorithm>
#include <vector>

#include "unaPcmGain.h"
#include "unaTimeMark.h"

unaWaveOutDevice::unaWaveOutDevice(int32_t deviceId, bool mapped, bool direct, uint32_t overNum,
                                   unaWaveService& service)
    : unaWaveDevice(deviceId, mapped, direct, false, overNum, service) {
  setThreadName("tonvell-playback");
  // Only the sync bit is used; a failed query leaves the record zero.
  if (service_.waveOutGetDevCapsW(deviceId, &caps_, sizeof(caps_)) != MMSYSERR_NOERROR) caps_ = WAVEOUTCAPSW{};
}

unaWaveOutDevice::~unaWaveOutDevice() {
  close(defaultTimeout);
  stop(defaultTimeout);
}

MMRESULT unaWaveOutDevice::doOpen(uint32_t flags) {
  if (caps_.dwSupport & WAVECAPS_SYNC) flags |= WAVE_ALLOWSYNC;
  MMRESULT result = unaWaveDevice::doOpen(flags);
  if (result != MMSYSERR_NOERROR) return result;
  unaWaveFormatPtr format = deviceFormat();
  service_.setChunkDurationHint(chunkUs());
  HWAVEOUT h = nullptr;
  result = service_.waveOutOpen(&h, deviceId(), format.get(), &deviceEvent_, reinterpret_cast<uintptr_t>(this), flags);
  if (result == MMSYSERR_NOERROR) setHandleValue(reinterpret_cast<uintptr_t>(h));
  return result;
}

MMRESULT unaWaveOutDevice::doClose(uint32_t timeout) {
  const MMRESULT result = service_.waveOutClose(handle());
  unaWaveDevice::doClose(timeout);
  return result;
}

MMRESULT unaWaveOutDevice::afterOpen() {
  MMRESULT result = unaWaveDevice::afterOpen();
  if (result == MMSYSERR_NOERROR) {
    numInQueue_.store(0);
    underruns_.store(0);
    serviceUnderflows_.store(0);
    dropouts_.store(0);
    lastDropoutAt_ = 0;
    catchUps_.store(0);
    catchUpBytes_.store(0);
    startTrims_.store(0);
    stretches_.store(0);
    stretchBytes_.store(0);
    serviceBytes_.store(0);
    const unaWaveFormatPtr f = deviceFormat();
    blockAlign_.store(f ? f->nBlockAlign : 0);
    bytesPerSecond_.store(f ? f->nAvgBytesPerSec : 0);
    // The worker's own state, set before it starts.
    playing_ = false;
    ranDry_ = false;
    draining_ = false;
    firstBack_ = false;
    // The first start hands over its pre-fill, then waits for a service that starts on it.
    startHeld_ = service_.waveOutStartsAtPreFill();
    startHeldSince_ = 0;
    startCutBytes_ = 0;
    lowestDelay_ = UINT64_MAX;
    targetSamples_ = 0;
    headroomBytes_ = 0;
    targetBytes_.store(0);
    const uint32_t chunk = chunkSize();
    unaPcmLayout layout;
    if (f && f->wFormatTag == WAVE_FORMAT_PCM) layout = unaPcmLayout{f->wBitsPerSample, f->nChannels};
    // Room for a chunk and a backlog of the input stream's size, made once per open: the audio path
    // itself allocates nothing.
    try {
      scratch_.assign(size_t(chunk) * (std::max<uint32_t>(inOverNum(), queueCeiling) + 2), 0);
    } catch (...) {
      scratch_.clear();  // no catch-up without room; playback itself goes on
    }
    catchUp_.reset(layout, f ? f->nSamplesPerSec : 0, chunk, uint32_t(scratch_.size()), &targetBytes_,
                   inOverNum() * chunk);
    serviceVolume_.store(applyServiceVolume(volumePercent_.load()));
    // While it waits for input, a loss wakes it too: with the capture side gone as well no input
    // would ever come to show it.
    service_.waveOutSetLossEvent(handle(), &inputDataEvent_);
  }
  return result;  // nothing is queued until input arrives
}

bool unaWaveOutDevice::applyServiceVolume(uint32_t percent) {
  const uint32_t level = std::min<uint32_t>(percent, 100) * 0xFFFF / 100;
  return service_.waveOutSetVolume(handle(), level | level << 16) == MMSYSERR_NOERROR;
}

void unaWaveOutDevice::setVolumePercent(uint32_t percent) {
  percent = std::min<uint32_t>(percent, 100);
  volumePercent_.store(percent);
  if (isOpen()) serviceVolume_.store(applyServiceVolume(percent));
}

uint32_t unaWaveOutDevice::delayMs() {
  const uint32_t rate = bytesPerSecond_.load();
  if (!isOpen() || blockAlign_.load() == 0 || rate == 0) return 0;
  return uint32_t(delayBytes(getAvailableDataLen(true)) * 1000 / rate);
}

uint32_t unaWaveOutDevice::targetMs() const {
  const uint32_t rate = bytesPerSecond_.load();
  return rate ? uint32_t(uint64_t(targetBytes_.load()) * 1000 / rate) : 0;
}

void unaWaveOutDevice::beforeExecute() {
  unaWaveDevice::beforeExecute();
  setPriority(THREAD_PRIORITY_TIME_CRITICAL);
}

void unaWaveOutDevice::afterExecute() {
  unaWaveDevice::afterExecute();
  // Playback stops at once and the service hands every queued buffer back marked done.
  service_.waveOutPause(handle());
  service_.waveOutReset(handle());
}

MMRESULT unaWaveOutDevice::prepareHeader(unaMsAcmDeviceHeader* header) {
  WAVEHDR* rec = recordOf(header);
  rec->dwFlags = 0;
  return service_.waveOutPrepareHeader(handle(), rec, sizeof(WAVEHDR));
}

MMRESULT unaWaveOutDevice::unprepareHeader(unaMsAcmDeviceHeader* header) {
  return service_.waveOutUnprepareHeader(handle(), recordOf(header), sizeof(WAVEHDR));
}

MMRESULT unaWaveOutDevice::addHeader(unaMsAcmDeviceHeader* header) {
  return service_.waveOutWrite(handle(), recordOf(header), sizeof(WAVEHDR));
}

uint64_t unaWaveOutDevice::getPosition() {
  if (!isOpen()) return 0;
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  if (service_.waveOutGetPosition(handle(), &t, sizeof(MMTIME)) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES)
    return 0;
  return t.u.sample;
}

std::string unaWaveOutDevice::getErrorText(MMRESULT code) {
  char text[MAXERRORLENGTH] = {};
  if (service_.waveOutGetErrorTextA(code, text, MAXERRORLENGTH) == MMSYSERR_NOERROR)
    return std::to_string(code) + " (" + text + ")";
  return unaWaveDevice::getErrorText(code);
}

bool unaWaveOutDevice::flush() {
  if (!isOpen()) return true;
  const uint32_t chunk = chunkSize();
  if (chunk == 0) return true;
  std::vector<uint8_t> scratch(chunk, deviceBitsPerSample() == 8 ? 0x80 : 0);
  uint32_t avail = getAvailableDataLen(true);
  while (status() == unats_running && avail > chunk) {
    readInput(scratch.data(), chunk);
    const uint32_t left = getAvailableDataLen(true);
    if (left >= avail) break;  // the stream is busy: leave the rest to the next open's clearing
    avail = left;
  }
  return true;
}

bool unaWaveOutDevice::onHeaderDone(unaMsAcmDeviceHeader* header, bool fromDevice) {
  unaWaveDevice::onHeaderDone(header, fromDevice);
  if (header) {
    // A buffer back from the service: report it; the top-up after the pass refills.
    const WAVEHDR* rec = recordOf(header);
    onFeedDone.call(this, rec->lpData, rec->dwBufferLength);
    if (numInQueue_.load() > 0) numInQueue_.fetch_sub(1);
    firstBack_ = true;
    return true;
  }
  bool any = false;
  while (!shouldStop() && !closing_.load() && queueOne()) any = true;
  return any;
}

void unaWaveOutDevice::learnTarget(uint64_t delay) {
  // The delay the start settles at: the pre-fill plus what the service holds of its own once it
  // plays. Its lowest value over the first second of playing (one sample per buffer, after the
  // first has come back) is the target; the splices hold the delay there afterwards.
  lowestDelay_ = std::min(lowestDelay_, delay);
  // A tight service (see below) shows its lowest point within a few chunks: where the graph's cycles
  // fall on the chunks repeats every quantum / gcd(chunk, quantum) chunks, 8 at most for the chunks
  // and quanta of a desktop. Half a second is enough there, and cuts the start's excess sooner.
  const uint32_t chunk = chunkSize();
  const bool tight = tightService(chunk);
  const uint32_t samples =
      tight ? std::max<uint32_t>(chunksPerSecond() / 2, 12) : std::max<uint32_t>(chunksPerSecond(), 4);
  if (++targetSamples_ < samples) return;
  // Never below the floor (the pre-fill, for a service that needs a whole chunk beyond the chunk): a
  // sample taken while the start still wobbled must not set a target the steady flow is always a
  // chunk above.
  const uint64_t floor = floorBytes(chunk);
  if (tight && lowestDelay_ > floor) {
    // A service that pulls less than a chunk per cycle of its own (PipeWire's graph) needs only the
    // chunk and its own holding at the lowest point of the flow; the start keeps the whole pre-fill
    // (a single look cannot tell where in the graph's cycle the flow stands, and the lowest point is
    // up to a cycle below it). Now that a second of the flow has shown its lowest point, the rest is
    // cut once, and the flow runs at the floor. Less than a millisecond is not worth a splice.
    const uint32_t align = std::max<uint32_t>(blockAlign_.load(), 1);
    const uint64_t excess = (lowestDelay_ - floor) / align * align;
    if (excess * 1000 >= bytesPerSecond_.load()) startCutBytes_ = uint32_t(std::min<uint64_t>(excess, chunk));
    targetBytes_.store(uint32_t(std::min<uint64_t>(floor, UINT32_MAX)));
    return;
  }
  targetBytes_.store(uint32_t(std::clamp<uint64_t>(lowestDelay_, floor, UINT32_MAX)));
}

bool unaWaveOutDevice::tightService(uint32_t chunk) { return service_.waveOutGetStartMargin(handle(), chunk) < chunk; }

uint64_t unaWaveOutDevice::floorBytes(uint32_t chunk) {
  const uint64_t margin = std::min(service_.waveOutGetStartMargin(handle(), chunk), chunk);
  return std::min<uint64_t>(uint64_t(chunk) + margin + headroomBytes_, uint64_t(preFill) * chunk);
}

void unaWaveOutDevice::relearn(uint32_t chunk, bool raise) {
  // A tight service's stream that ran dry starts again at its pre-fill by itself, and the queue
  // after a dry spell starts with the pre-fill too: learnt afresh, the flow goes back to the floor.
  // When the service ran dry with our queue full, the floor was too low for the service as it runs
  // now (another client changed the graph's quantum, or a wake came late): it goes a quarter chunk
  // (at least 2 ms) higher, so that the same cause does not make the same gap again and again; never
  // above the pre-fill.
  targetBytes_.store(0);
  lowestDelay_ = UINT64_MAX;
  targetSamples_ = 0;
  startCutBytes_ = 0;
  catchUp_.relearn();
  if (!raise) return;
  const uint32_t rate = bytesPerSecond_.load();
  const uint32_t align = std::max<uint32_t>(blockAlign_.load(), 1);
  const uint64_t step = std::max<uint64_t>(chunk / 4, uint64_t(rate) * 2 / 1000) / align * align;
  headroomBytes_ = uint32_t(std::min<uint64_t>(headroomBytes_ + step, chunk));
}

uint64_t unaWaveOutDevice::startDelayBytes(uint32_t chunk) const {
  return std::max<uint64_t>(uint64_t(preFill) * chunk, targetBytes_.load());
}

void unaWaveOutDevice::trimStart(uint32_t& avail, uint32_t chunk) {
  // The delay a start sets is the delay of the whole run: the catch-up only cuts what stays more than
  // a margin above the target. A dry spell (the capture side stalled, typically while the sound
  // server reconfigured a device as another stream came or went) ends with the late chunks arriving
  // all at once, and the start after it would play the chunk beyond the pre-fill late for good: one
  // chunk more latency for the rest of the run. The sound is broken there already, so the oldest
  // input beyond the pre-fill (beyond the target once it is known) is dropped before the first buffer
  // goes out, and the run goes on at the delay it started with. The pre-fill itself is kept. (The
  // first start is not trimmed here: a writer that queues ahead on purpose must not lose its
  // beginning; what piles up while the service starts is cut by the start hold.)
  const uint32_t align = std::max<uint32_t>(blockAlign_.load(), 1);
  const uint64_t keep = startDelayBytes(chunk);
  const uint64_t delay = delayBytes(avail);
  if (!catchUp_.enabled.load() || delay <= keep || avail <= uint64_t(preFill) * chunk) return;
  uint64_t excess = std::min<uint64_t>(delay - keep, avail - uint64_t(preFill) * chunk) / align * align;
  uint8_t* sink = scratch_.empty() ? nullptr : scratch_.data();
  const uint32_t room = uint32_t(scratch_.size());
  uint64_t dropped = 0;
  while (sink && excess > 0) {
    const uint32_t got = readInput(sink, uint32_t(std::min<uint64_t>(excess, room)));
    if (got == 0) break;
    dropped += got;
    excess -= got;
  }
  if (dropped == 0) return;
  catchUps_.fetch_add(1);
  catchUpBytes_.fetch_add(dropped);
  startTrims_.fetch_add(1);
  avail -= uint32_t(std::min<uint64_t>(dropped, avail));
}

uint32_t unaWaveOutDevice::startHoldMs() const {
  const uint32_t set = catchUp_.startHoldMs.load();
  return set ? set : std::max<uint32_t>(chunksMs(4), 100);
}

bool unaWaveOutDevice::holdingStart(uint32_t queued, uint32_t avail, uint32_t chunk) {
  // A service does not play the moment the pre-fill reaches it (a sound server starts its stream on
  // its next cycle; an ALSA device after its own start threshold). Chunks queued meanwhile would sit
  // in the service for the whole run: one start at one delay, the next a chunk or two higher, and
  // the catch-up would learn each of them as the target. (A start after running dry is trimmed
  // before it begins instead, see trimStart, and the catch-up watches it closely for a while.) So a start hands over the pre-fill and
  // waits, without a wake of its own (input comes every chunk), until the position moves; then the
  // input that piled up meanwhile is cut to the pre-fill's delay, and every start runs at the same
  // delay. Input already waiting when the pre-fill went out (a writer queueing ahead) is never cut. A
  // service whose position does not move within the bound, or before the input stream nears its
  // limit, is taken as it is.
  if (!startHeld_ || queued < preFill) return false;
  const uint32_t position = uint32_t(getPosition());
  if (startHeldSince_ == 0) {
    startHeldSince_ = readTimeMark() | 1;
    startHeldAt_ = position;
    startHeldInput_ = avail;
  }
  const bool playing = position != startHeldAt_;
  // Never so long that the input stream would have to refuse sound: two chunks of room stay free.
  const uint32_t inputLimit = inOverNum();
  const bool inputFilling = inputLimit > 0 && uint64_t(avail) + 2 * chunk > uint64_t(inputLimit) * chunk;
  if (!playing && !inputFilling && msSinceMark64(startHeldSince_) < startHoldMs()) return true;
  startHeld_ = false;
  if (playing) planStartCut(avail, chunk);
  return false;
}

void unaWaveOutDevice::planStartCut(uint32_t avail, uint32_t chunk) {
  const uint32_t align = std::max<uint32_t>(blockAlign_.load(), 1);
  const uint64_t arrived = avail > startHeldInput_ ? avail - startHeldInput_ : 0;
  const uint64_t keep = startDelayBytes(chunk);
  const uint64_t delay = delayBytes(avail);
  // Even a part of a chunk is cut: left, it would set this run's delay apart from the next one's.
  if (!catchUp_.enabled.load() || delay <= keep) return;
  startCutBytes_ = uint32_t(std::min<uint64_t>(delay - keep, arrived) / align * align);
}

bool unaWaveOutDevice::queueOne() {
  const uint32_t n = numInQueue_.load();
  uint32_t avail = getAvailableDataLen(true);
  const uint32_t chunk = chunkSize();
  if (chunk == 0) return false;
  if (holdingStart(n, avail, chunk)) return false;

  // Below the pre-fill, wait until the missing buffers can all be filled at once. A chunk's time
  // counts as a chunk: where it is no whole number of blocks the input comes a block short of
  // chunkSize() every other time, and waiting for that block would hold the chunk back until the next
  // one arrives, a chunk later, again and again.
  const uint32_t least = chunkLeastSize();
  const bool enough = n < preFill ? avail >= (preFill - n) * least : (n < queueCeiling && avail >= least);
  if (!enough) {
    if (n == 0 && playing_) {
      // Ran dry: counted once per dry spell; the pre-fill starts it again.
      playing_ = false;
      ranDry_ = true;
      underruns_.fetch_add(1);
      noteDropout();
    }
    return false;
  }

  if (n == 0 && ranDry_) {
    trimStart(avail, chunk);
    if (tightService(chunk))
      relearn(chunk, false);  // the input came late: the floor was not at fault
    else
      catchUp_.restartedDry();
  }
  ranDry_ = false;

  auto* wave = static_cast<unaWaveHeader*>(findHeader(unafhm_processed));
  if (wave && wave->blockSize() != chunk) {
    headers_.removeItem(wave, unalrm_ifOwned);  // the format changed: replace it
    wave = nullptr;
  }
  if (!wave) wave = newHeader(chunk);
  if (!wave) return false;
  wave->rearm();
  WAVEHDR& rec = wave->record();
  const uint32_t got = fill(reinterpret_cast<uint8_t*>(rec.lpData), chunk, avail, n);
  // A short (or, when the gate refused the chunk, empty) buffer plays only what it holds.
  rec.dwBufferLength = got;
  if (!serviceVolume_.load()) scalePcm(rec.lpData, got, deviceBitsPerSample(), pcmGainOfPercent(volumePercent_.load()));
  const MMRESULT queued = addHeader(wave);
  if (queued != MMSYSERR_NOERROR) {
    headerRefused(wave);
    noteFailure(queued);
    return false;
  }
  numInQueue_.fetch_add(1);
  serviceBytes_.fetch_add(got);
  playing_ = true;
  onFeedChunk.call(this, rec.lpData, got);
  return true;
}

uint32_t unaWaveOutDevice::fill(uint8_t* block, uint32_t chunk, uint32_t avail, uint32_t queued) {
  unaCatchUpStep step;
  const bool startCut = startCutBytes_ > 0;
  if (startCut) {
    step.cutBytes = startCutBytes_;
    startCutBytes_ = 0;
  } else if (queued > 0 && firstBack_) {
    noteServiceUnderflows();
    const uint64_t delay = delayBytes(avail);
    if (targetBytes_.load() == 0)
      learnTarget(delay);
    else
      step = catchUp_.decide(delay, avail);
  }
  if (step.cutBytes > 0 && scratch_.size() >= chunk) {
    const uint32_t want = std::min<uint32_t>({avail, chunk + step.cutBytes, uint32_t(scratch_.size())});
    const uint32_t got = readInput(scratch_.data(), want);
    const uint32_t out = catchUp_.cut(scratch_.data(), got, block, chunk, step.cutBytes);
    if (got > out) {
      catchUps_.fetch_add(1);
      catchUpBytes_.fetch_add(got - out);
      if (startCut) startTrims_.fetch_add(1);
    }
    return out;
  }
  if (step.repeatBytes > 0 && scratch_.size() >= chunk && chunk > step.repeatBytes) {
    const uint32_t got = readInput(scratch_.data(), chunk - step.repeatBytes);
    const uint32_t out = catchUp_.repeat(scratch_.data(), got, block, chunk, step.repeatBytes);
    if (out > got) {
      stretches_.fetch_add(1);
      stretchBytes_.fetch_add(out - got);
    }
    return out;
  }
  return readInput(block, chunk);
}

void unaWaveOutDevice::noteServiceUnderflows() {
  // A sound server whose buffer ran dry for a moment (its sink took a larger piece at once than
  // usual just when our next chunk was due) starts the stream again only once its pre-buffer is in:
  // the sound goes on up to a chunk later than before, inside the catch-up's margin, for good. Our
  // own queue never looked empty, so the service's count is what tells.
  const uint64_t count = service_.waveOutGetUnderflowCount(handle());
  if (count <= serviceUnderflows_.load()) return;
  serviceUnderflows_.store(count);
  noteDropout();
  const uint32_t chunk = chunkSize();
  if (tightService(chunk))
    relearn(chunk, true);
  else
    catchUp_.restartedDry();
}

void unaWaveOutDevice::noteDropout() {
  const uint64_t sameGapMs = std::max<uint64_t>(chunksMs(10), 400);
  if (lastDropoutAt_ == 0 || msSinceMark64(lastDropoutAt_) > sameGapMs) dropouts_.fetch_add(1);
  lastDropoutAt_ = readTimeMark() | 1;
}

uint64_t unaWaveOutDevice::delayBytes(uint32_t inputBytes) {
  const uint32_t align = blockAlign_.load();
  if (align == 0) return inputBytes;
  // The position is a 32-bit frame count: compare in that width so that a wrap does not matter.
  const uint64_t handed = serviceBytes_.load();
  const uint32_t playedFrames = uint32_t(getPosition());
  const uint32_t unplayedFrames = uint32_t(handed / align) - playedFrames;
  return std::min<uint64_t>(uint64_t(unplayedFrames) * align, handed) + inputBytes;
}

unaEvent& unaWaveOutDevice::nextWait(uint32_t& timeoutMs) {
  const uint32_t n = numInQueue_.load();
  waitingForInput_ = false;
  if (n > 0 && (draining_ || (n >= queueCeiling && getAvailableDataLen(true) >= chunkLeastSize()))) {
    // A buffer must come back first: the queue is full with input waiting, or the input has dried
    // up and the buffers still out are to be reported as they come back.
    timeoutMs = chunksMs(2);
    return deviceEvent_;
  }
  waitingForInput_ = true;
  if (n == 0 && !playing_) {
    timeoutMs = 1000;  // idle: nothing to do until input comes
  } else {
    // Input normally comes a chunk at a time while the queue plays; its pass collects the buffers
    // played meanwhile. Only when none comes before the queue has played out is the worker woken.
    const uint32_t rate = bytesPerSecond_.load();
    const uint64_t queuedMs = rate ? delayBytes(0) * 1000 / rate : 0;
    timeoutMs = uint32_t(std::clamp<uint64_t>(queuedMs + chunkMs(), chunkMs(), 1000));
  }
  return inputDataEvent_;
}

void unaWaveOutDevice::waited(bool woke) {
  if (waitingForInput_)
    draining_ = !woke && numInQueue_.load() > 0;
  else if (draining_ && (numInQueue_.load() == 0 || getAvailableDataLen(true) > 0))
    draining_ = false;  // played out, or input flows again: back to waiting for input
}
