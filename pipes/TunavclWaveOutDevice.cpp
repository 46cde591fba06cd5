/*
 * Connects the wave pipe to a playback device. The base class asks for a device through
 * doCreateDevice and hands it formats through applyDeviceFormat; the device's feed events are
 * passed on with the component as sender. Statistics are read from the current device, while the
 * volume is kept here and outlives it.
 */
#include "TunavclWaveOutDevice.h"

#include <algorithm>

TunavclWaveOutDevice::TunavclWaveOutDevice(unaComponent* owner, unaWaveService* service)
    : unavclInOutWavePipe(owner, service) {
  setDirectionFlagAtConstruction(false);
}

TunavclWaveOutDevice::~TunavclWaveOutDevice() { destroyBegin(); }

std::unique_ptr<unaWaveDevice> TunavclWaveOutDevice::doCreateDevice() {
  auto created = std::make_unique<unaWaveOutDevice>(deviceId(), mapped(), direct(), overNum(), waveService());
  // The component's handler is looked up at each call, so one assigned after the device was
  // created is still reached.
  created->onFeedChunk.set([this](unaMsAcmStreamDevice*, const void* data, uint32_t len) {
    if (onFeedChunk) onFeedChunk(this, const_cast<void*>(data), len);
  });
  // A replacement device starts at the kept volume.
  created->setVolumePercent(volumePercent_.load());
  created->onFeedDone.set([this](unaMsAcmStreamDevice*, const void* data, uint32_t len) {
    if (onFeedDone) onFeedDone(this, const_cast<void*>(data), len);
  });
  return created;
}

bool TunavclWaveOutDevice::applyDeviceFormat(const WAVEFORMATEX& format, bool) {
  // The direction is not needed for playback. False without a device, which applyFormat returns as
  // not applied.
  unaWaveDevice* d = device();
  return d != nullptr && d->setDeviceFormat(&format);
}

uint64_t TunavclWaveOutDevice::catchUpCount() const {
  unaWaveOutDevice* d = waveOutDevice();
  return d ? d->catchUpCount() : 0;
}

uint64_t TunavclWaveOutDevice::catchUpBytes() const {
  unaWaveOutDevice* d = waveOutDevice();
  return d ? d->catchUpBytes() : 0;
}

uint64_t TunavclWaveOutDevice::stretchCount() const {
  unaWaveOutDevice* d = waveOutDevice();
  return d ? d->stretchCount() : 0;
}

uint64_t TunavclWaveOutDevice::stretchBytes() const {
  unaWaveOutDevice* d = waveOutDevice();
  return d ? d->stretchBytes() : 0;
}

uint64_t TunavclWaveOutDevice::underrunCount() const {
  unaWaveOutDevice* d = waveOutDevice();
  return d ? d->underrunCount() : 0;
}

uint64_t TunavclWaveOutDevice::dropoutCount() const {
  unaWaveOutDevice* d = waveOutDevice();
  return d ? d->dropoutCount() : 0;
}

uint32_t TunavclWaveOutDevice::delayMs() const {
  unaWaveOutDevice* d = waveOutDevice();
  return d ? d->delayMs() : 0;
}

void TunavclWaveOutDevice::setVolumePercent(uint32_t percent) {
  // 150 is kept as 100; without a device the value waits for doCreateDevice.
  volumePercent_.store(std::min<uint32_t>(percent, 100));
  if (unaWaveOutDevice* d = waveOutDevice()) d->setVolumePercent(percent);
}
