// The capture component: owns a capture device, provides its format to linked consumers and
// exposes the device's silence gate settings.
#pragma once

#include "unaSilenceGate.h"
#include "unaWaveInDevice.h"
#include "unavclInOutWavePipe.h"

#include <functional>
#include <mutex>

class TunavclWaveInDevice final : public unavclInOutWavePipe {
public:
  // sender: the capture device (not the component); passThrough: whether the reported block passes.
  using thresholdHandler = std::function<void(unaMsAcmStreamDevice* sender, bool& passThrough)>;

  explicit TunavclWaveInDevice(unaComponent* owner = nullptr, unaWaveService* service = nullptr);
  ~TunavclWaveInDevice() override;

  uint32_t minVolumeLevel() const;
  void setMinVolumeLevel(uint32_t value);
  uint32_t minActiveTime() const;
  void setMinActiveTime(uint32_t value);
  unaWaveInSDMehtods silenceDetectionMode() const { return unaWaveInSDMehtods(silenceDetectionModeValue()); }
  void setSilenceDetectionMode(unaWaveInSDMehtods value);
  thresholdHandler onThreshold() const;
  void setOnThreshold(thresholdHandler handler);

  unaWaveInDevice* waveInDevice() const { return static_cast<unaWaveInDevice*>(device()); }

protected:
  std::unique_ptr<unaWaveDevice> doCreateDevice() override;
  bool applyDeviceFormat(const WAVEFORMATEX& format, bool directionFlag) override;

private:
  std::atomic<uint32_t> minVolumeLevel_{0};
  std::atomic<uint32_t> minActiveTime_{0};
  mutable std::mutex handlerLock_;
  thresholdHandler onThreshold_;
};
