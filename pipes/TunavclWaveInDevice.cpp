/*
 * Creates the capture device and carries its silence gate settings from one device to the next.
 * The setters store a value in the component and pass it to the current device, if there is one;
 * doCreateDevice() gives the stored level, active time and threshold handler to a new one. The
 * getters for level and time prefer the device's value to the stored one.
 */
#include "TunavclWaveInDevice.h"

TunavclWaveInDevice::TunavclWaveInDevice(unaComponent* owner, unaWaveService* service)
    : unavclInOutWavePipe(owner, service) {
  setIsFormatProvider(true);
}

// Called here while this class's members still exist; the call in the base destructor then finds
// the work done.
TunavclWaveInDevice::~TunavclWaveInDevice() { destroyBegin(); }

std::unique_ptr<unaWaveDevice> TunavclWaveInDevice::doCreateDevice() {
  auto created = std::make_unique<unaWaveInDevice>(deviceId(), mapped(), direct(), overNum(), waveService());
  created->setMinVolumeLevel(minVolumeLevel_.load());
  // The component's own value (0 unless set), not the device's default hang time.
  created->setMinActiveTime(minActiveTime_.load());
  created->onThreshold().set(onThreshold());
  return created;
}

bool TunavclWaveInDevice::applyDeviceFormat(const WAVEFORMATEX& format, bool) {
  unaWaveDevice* d = device();
  return d != nullptr && d->setDeviceFormat(&format);
}

uint32_t TunavclWaveInDevice::minVolumeLevel() const {
  unaWaveDevice* d = device();
  return d ? d->minVolumeLevel() : minVolumeLevel_.load();
}

void TunavclWaveInDevice::setMinVolumeLevel(uint32_t value) {
  minVolumeLevel_.store(value);
  if (unaWaveDevice* d = device()) d->setMinVolumeLevel(value);
}

uint32_t TunavclWaveInDevice::minActiveTime() const {
  unaWaveDevice* d = device();
  return d ? d->minActiveTime() : minActiveTime_.load();
}

void TunavclWaveInDevice::setMinActiveTime(uint32_t value) {
  minActiveTime_.store(value);
  if (unaWaveDevice* d = device()) d->setMinActiveTime(value);
}

TunavclWaveInDevice::thresholdHandler TunavclWaveInDevice::onThreshold() const {
  std::lock_guard guard(handlerLock_);
  return onThreshold_;
}

void TunavclWaveInDevice::setOnThreshold(thresholdHandler handler) {
  {
    std::lock_guard guard(handlerLock_);
    // Copied, not moved, because the device below still needs the handler.
    onThreshold_ = handler;
  }
  if (unaWaveDevice* d = device()) d->onThreshold().set(std::move(handler));
}

void TunavclWaveInDevice::setSilenceDetectionMode(unaWaveInSDMehtods value) {
  // Entering the volume mode turns level measurement on; leaving it for the detector mode turns it
  // off; leaving it for none keeps it.
  if (calcVolume() && silenceDetectionMode() == unasdm_VC)
    setCalcVolume(value != unasdm_DSP);
  else
    setCalcVolume(calcVolume() || value == unasdm_VC);
  // Stored last because the test above needs the old mode: leaving unasdm_VC for unasdm_DSP stops
  // measuring, whereas entering unasdm_DSP from another mode leaves measuring as it was.
  storeSilenceDetectionMode(value);
  if (unaWaveDevice* d = device()) d->setSilenceDetectionMode(value);
}
