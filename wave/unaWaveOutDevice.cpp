#include "unaWaveOutDevice.h"

#include <algorithm>
#include <vector>

#include "unaPcmGain.h"

unaWaveOutDevice::unaWaveOutDevice(int32_t deviceId, bool mapped, bool direct, uint32_t overNum,
                                   unaWaveService& service)
    : unaWaveDevice(deviceId, mapped, direct, false, overNum, service) {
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
    catchUps_.store(0);
    catchUpBytes_.store(0);
    stretches_.store(0);
    stretchBytes_.store(0);
    serviceBytes_.store(0);
    const unaWaveFormatPtr f = deviceFormat();
    blockAlign_.store(f ? f->nBlockAlign : 0);
    bytesPerSecond_.store(f ? f->nAvgBytesPerSec : 0);
    serviceVolume_.store(applyServiceVolume(volumePercent_.load()));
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
  const uint32_t align = blockAlign_.load();
  const uint32_t rate = bytesPerSecond_.load();
  if (!isOpen() || align == 0 || rate == 0) return 0;
  // The position is a 32-bit frame count: compare in that width so that a wrap does not matter.
  const uint64_t handed = serviceBytes_.load();
  const uint32_t playedFrames = uint32_t(getPosition());
  const uint32_t unplayedFrames = uint32_t(handed / align) - playedFrames;
  const uint64_t unplayed = std::min<uint64_t>(uint64_t(unplayedFrames) * align, handed);
  const uint64_t total = unplayed + getAvailableDataLen(true);
  return uint32_t(total * 1000 / rate);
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
  if (header) {
    const WAVEHDR* rec = recordOf(header);
    onFeedDone.call(this, rec->lpData, rec->dwBufferLength);
  }
  unaWaveDevice::onHeaderDone(header, fromDevice);
  if (header && numInQueue_.load() > 0) numInQueue_.fetch_sub(1);
  const uint32_t n = numInQueue_.load();
  uint32_t avail = getAvailableDataLen(true);
  const uint32_t chunk = chunkSize();

  // Below the pre-fill, wait until the missing buffers can all be filled at once.
  const bool enough = n < preFill ? avail >= (preFill - n) * chunk : (n < queueCeiling && avail >= chunk);
  bool ok = false;
  if (enough && chunk > 0 && !shouldStop()) {
    if (!header) header = findHeader(unafhm_processed);
    auto* wave = static_cast<unaWaveHeader*>(header);
    if (wave && wave->blockSize() != chunk) {
      headers_.removeItem(wave, unalrm_ifOwned);  // the format changed: replace it
      wave = nullptr;
    }
    if (!wave) wave = newHeader(chunk);
    if (!wave) return false;
    wave->rearm();
    WAVEHDR& rec = wave->record();
    const uint32_t got = readInput(rec.lpData, chunk);
    avail = avail > got ? avail - got : 0;
    // A short (or, when the gate refused the chunk, empty) buffer plays only what it holds.
    rec.dwBufferLength = got;
    if (!serviceVolume_.load())
      scalePcm(rec.lpData, got, deviceBitsPerSample(), pcmGainOfPercent(volumePercent_.load()));
    const MMRESULT queued = addHeader(wave);
    ok = queued == MMSYSERR_NOERROR;
    if (ok) {
      numInQueue_.fetch_add(1);
      serviceBytes_.fetch_add(got);
      onFeedChunk.call(this, rec.lpData, got);
    } else {
      headerRefused(wave);
      noteFailure(queued);
    }
  } else if (n == 0) {
    underruns_.fetch_add(1);
  }
  // Queue what else is waiting, up to the ceiling. Writes that come close together wake the worker
  // only once (the event is auto-reset), so one buffer per wake-up would leave input waiting in the
  // stream while the queue runs short.
  if (ok && !shouldStop() && numInQueue_.load() < queueCeiling && avail >= chunk) onHeaderDone(nullptr, false);
  return ok;
}
