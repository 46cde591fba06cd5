#include "unaWaveInDevice.h"

#include <algorithm>

unaWaveInDevice::unaWaveInDevice(int32_t deviceId, bool mapped, bool direct, uint32_t overNum, unaWaveService& service)
    : unaWaveDevice(deviceId, mapped, direct, true, overNum, service) {
  setThreadName("tonvell-capture");
}

unaWaveInDevice::~unaWaveInDevice() {
  // Closing has to happen in this destructor: once it ends, virtual calls no longer reach this
  // class's doClose() and unprepareHeader().
  close(defaultTimeout);
  stop(defaultTimeout);
}

MMRESULT unaWaveInDevice::doOpen(uint32_t flags) {
  MMRESULT result = unaWaveDevice::doOpen(flags);
  if (result != MMSYSERR_NOERROR) return result;
  unaWaveFormatPtr format = deviceFormat();
  service_.setChunkDurationHint(chunkUs());
  HWAVEIN h = nullptr;
  result = service_.waveInOpen(&h, deviceId(), format.get(), &deviceEvent_, reinterpret_cast<uintptr_t>(this), flags);
  if (result == MMSYSERR_NOERROR) setHandleValue(reinterpret_cast<uintptr_t>(h));
  return result;
}

MMRESULT unaWaveInDevice::doClose(uint32_t timeout) {
  const MMRESULT result = service_.waveInClose(handle());
  unaWaveDevice::doClose(timeout);
  return result;
}

MMRESULT unaWaveInDevice::afterOpen() {
  MMRESULT result = unaWaveDevice::afterOpen();
  if (result != MMSYSERR_NOERROR) return result;
  numInQueue_.store(0);
  overflows_.store(0);
  queueHeader(nullptr);
  return service_.waveInStart(handle());
}

void unaWaveInDevice::beforeExecute() {
  unaWaveDevice::beforeExecute();
  setPriority(THREAD_PRIORITY_TIME_CRITICAL);
}

void unaWaveInDevice::afterExecute() {
  unaWaveDevice::afterExecute();
  // Recording stops and the service hands every queued buffer back marked done.
  service_.waveInStop(handle());
  service_.waveInReset(handle());
}

MMRESULT unaWaveInDevice::prepareHeader(unaMsAcmDeviceHeader* header) {
  WAVEHDR* rec = recordOf(header);
  // Clears what an earlier use left behind, such as a done mark, before the service sets its own
  // flags.
  rec->dwFlags = 0;
  return service_.waveInPrepareHeader(handle(), rec, sizeof(WAVEHDR));
}

MMRESULT unaWaveInDevice::unprepareHeader(unaMsAcmDeviceHeader* header) {
  return service_.waveInUnprepareHeader(handle(), recordOf(header), sizeof(WAVEHDR));
}

MMRESULT unaWaveInDevice::addHeader(unaMsAcmDeviceHeader* header) {
  return service_.waveInAddBuffer(handle(), recordOf(header), sizeof(WAVEHDR));
}

uint64_t unaWaveInDevice::getPosition() {
  if (!isOpen()) return 0;
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  // The service may answer in another unit than the one asked for and says so in wType; such an
  // answer counts as no position.
  if (service_.waveInGetPosition(handle(), &t, sizeof(MMTIME)) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES) return 0;
  return t.u.sample;
}

std::string unaWaveInDevice::getErrorText(MMRESULT code) {
  char text[MAXERRORLENGTH] = {};
  if (service_.waveInGetErrorTextA(code, text, MAXERRORLENGTH) == MMSYSERR_NOERROR) return text;
  return unaWaveDevice::getErrorText(code);
}

bool unaWaveInDevice::onHeaderDone(unaMsAcmDeviceHeader* header, bool fromDevice) {
  unaWaveDevice::onHeaderDone(header, fromDevice);
  if (header) {
    // Once per buffer: what the service lost before this buffer (read here, on the worker, so that
    // the count outlives the handle).
    overflows_.store(service_.waveInGetOverflowCount(handle()));
    const WAVEHDR* rec = recordOf(header);
    deliverOutput(rec->lpData, rec->dwBytesRecorded);
    if (numInQueue_.load() > 0) numInQueue_.fetch_sub(1);
    return queueHeader(header);
  }
  // The top-up after a pass: queue calls that failed earlier are tried again.
  if (numInQueue_.load() < queueDepth && !closing_.load()) return queueHeader(nullptr);
  return true;
}

unaEvent& unaWaveInDevice::nextWait(uint32_t& timeoutMs) {
  // Filled buffers wake the worker; the bound only matters when nothing is queued (every queue call
  // failed), and then the retries are slow once the device has failed.
  if (numInQueue_.load() > 0)
    timeoutMs = 1000;
  else
    timeoutMs = failure() != MMSYSERR_NOERROR ? 500 : chunksMs(2);
  return deviceEvent_;
}

bool unaWaveInDevice::queueHeader(unaMsAcmDeviceHeader* header) {
  if (shouldStop()) return false;
  if (numInQueue_.load() >= queueDepth) return false;
  if (!header) {
    header = findIdleHeader(chunkSize());
    if (!header) header = newHeader(chunkSize());
    if (!header) return false;
  }
  // A header whose earlier prepare failed gets another chance before it is offered.
  if (!header->hasFlag(WHDR_PREPARED)) header->prepare();
  // Must precede addHeader(): the service may finish the buffer at once, and the worker has to
  // find it unprocessed and numbered by then.
  header->rearm();
  const MMRESULT queued = addHeader(header);
  const bool ok = queued == MMSYSERR_NOERROR;
  if (ok) {
    numInQueue_.fetch_add(1);
    // Each success calls again for one more header until the depth is reached. From an empty queue
    // five calls succeed and the sixth returns false, which is ignored, so the recursion stays
    // shallow.
    queueHeader(nullptr);
  } else {
    // Marks the header so that the in-order search doesn't wait for it. The chain of calls ends
    // here, which avoids hammering a failing device.
    headerRefused(header);
    noteFailure(queued);
  }
  return ok;
}
