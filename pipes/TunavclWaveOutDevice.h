// The playback component: owns a playback device and reports the buffers it hands to the sound
// service and gets back.
#pragma once

#include "unaWaveOutDevice.h"
#include "unavclInOutWavePipe.h"

class TunavclWaveOutDevice final : public unavclInOutWavePipe {
public:
  explicit TunavclWaveOutDevice(unaComponent* owner = nullptr, unaWaveService* service = nullptr);
  ~TunavclWaveOutDevice() override;

  unaWaveOutDevice* waveOutDevice() const { return static_cast<unaWaveOutDevice*>(device()); }

  // A buffer has been handed to the sound service / has come back played; sender is the component.
  // Called on the device's worker thread; assign while the component is inactive.
  unavclPipeDataEvent onFeedChunk;
  unavclPipeDataEvent onFeedDone;

protected:
  std::unique_ptr<unaWaveDevice> doCreateDevice() override;
  bool applyDeviceFormat(const WAVEFORMATEX& format, bool directionFlag) override;
};
