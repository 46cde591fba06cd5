#include "TunavclWaveOutDevice.h"

TunavclWaveOutDevice::TunavclWaveOutDevice(unaComponent* owner, unaWaveService* service)
    : unavclInOutWavePipe(owner, service) {
  setDirectionFlagAtConstruction(false);
}

TunavclWaveOutDevice::~TunavclWaveOutDevice() { destroyBegin(); }

std::unique_ptr<unaWaveDevice> TunavclWaveOutDevice::doCreateDevice() {
  auto created = std::make_unique<unaWaveOutDevice>(deviceId(), mapped(), direct(), overNum(), waveService());
  created->onFeedChunk.set([this](unaMsAcmStreamDevice*, const void* data, uint32_t len) {
    if (onFeedChunk) onFeedChunk(this, const_cast<void*>(data), len);
  });
  created->onFeedDone.set([this](unaMsAcmStreamDevice*, const void* data, uint32_t len) {
    if (onFeedDone) onFeedDone(this, const_cast<void*>(data), len);
  });
  return created;
}

bool TunavclWaveOutDevice::applyDeviceFormat(const WAVEFORMATEX& format, bool) {
  unaWaveDevice* d = device();
  return d != nullptr && d->setDeviceFormat(&format);
}
