#include "unaWaveDevice.h"

#include <algorithm>

unaWaveDevice::unaWaveDevice(int32_t deviceId, bool mapped, bool direct, bool isCapture, uint32_t overNum,
                             unaWaveService& service)
    : unaMsAcmStreamDevice(!isCapture, isCapture, overNum, overNum, false),
      service_(service),
      deviceId_(deviceId),
      mapped_(mapped),
      direct_(direct) {}

MMRESULT unaWaveDevice::open(bool query, uint32_t timeout, uint32_t flags) {
  if (flags == 0) {
    flags = CALLBACK_EVENT;
    if (mapped_.load()) flags |= WAVE_MAPPED;
    if (direct_.load()) flags |= WAVE_FORMAT_DIRECT;
    if (query) flags |= WAVE_FORMAT_QUERY;
  }
  if (followsServerPeriod_.load() && !isOpen()) {
    // The period as the server runs it now: a graph whose quantum changed since the last open gets
    // chunks of the new one.
    const unaWaveFormatPtr format = deviceFormat();
    setWantedChunkFrames(format ? service_.serverPeriodFrames(format->nSamplesPerSec) : 0);
  }
  return unaMsAcmStreamDevice::open(query, timeout, flags);
}

bool unaWaveDevice::onHeaderDone(unaMsAcmDeviceHeader*, bool) { return true; }

int32_t unaWaveDevice::execute(int32_t) {
  // A writer waits at most one chunk: rounded down.
  waitTimeout_.store(std::max<uint32_t>(chunkUs() / 1000, 1));
  while (!shouldStop()) {
    try {
      workerPass();
    } catch (...) {
      // A handler's exception ends its pass, not the worker.
    }
  }
  return 0;
}

void unaWaveDevice::workerPass() {
  uint32_t timeout = 0;
  unaEvent& event = nextWait(timeout);
  const bool woke = event.waitFor(timeout);
  waited(woke);
  // Close raises closing_ and signals both events: the pass ends at once and touches nothing.
  while (!shouldStop() && !closing_.load()) {
    unaMsAcmDeviceHeader* header = findHeader(unafhm_inOrder);
    if (!header) break;
    header->setProcessed(true);
    onHeaderDone(header, true);
  }
  if (!shouldStop() && !closing_.load()) onHeaderDone(nullptr, false);
  if (!closing_.load() && failure() == MMSYSERR_NOERROR) {
    const MMRESULT lost = serviceFailure();
    if (lost != MMSYSERR_NOERROR) noteFailure(lost);
  }
  reportNewFailure();
  if (closing_.load()) sleepThread(1);
}

unaEvent& unaWaveDevice::nextWait(uint32_t& timeoutMs) {
  timeoutMs = chunkMs();
  return deviceEvent_;
}

uint32_t unaWaveDevice::chunksMs(uint32_t n) const {
  return uint32_t(std::max<uint64_t>((uint64_t(n) * chunkUs() + 999) / 1000, 1));
}

unaWaveHeader* unaWaveDevice::findIdleHeader(uint32_t size) {
  if (!headers_.lock()) return nullptr;
  unaWaveHeader* found = nullptr;
  const int32_t n = int32_t(headers_.count());
  for (int32_t i = 0; i < n && !found; ++i) {
    auto* h = static_cast<unaWaveHeader*>(headers_.getObject(i));
    if (h && !h->isInQueue() && h->processed() && !h->refused() && h->blockSize() == size) found = h;
  }
  headers_.unlock();
  return found;
}

unaWaveHeader* unaWaveDevice::newHeader(uint32_t size) {
  auto header = std::make_unique<unaWaveHeader>(this, size);
  // When the list refuses the header, the unique_ptr still owns it and frees it on return.
  if (headers_.add(header.get()) < 0) return nullptr;
  unaWaveHeader* h = header.release();  // the list owns it now
  // The result is not checked here; a header that stays unprepared lacks WHDR_PREPARED, which a
  // caller can test before queueing it.
  h->prepare();
  return h;
}
