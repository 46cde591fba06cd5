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

  // The playback device's statistics (0 without a device; see unaWaveOutDevice).
  uint64_t catchUpCount() const;
  uint64_t catchUpBytes() const;
  uint64_t stretchCount() const;
  uint64_t stretchBytes() const;
  uint64_t underrunCount() const;
  // The gaps heard on the playback side (unaWaveOutDevice::dropoutCount); 0 before the first open.
  uint64_t dropoutCount() const;
  uint32_t delayMs() const;

  // Monitor volume, 0..100; kept by the component and given to every device it creates.
  void setVolumePercent(uint32_t percent);
  uint32_t volumePercent() const { return volumePercent_.load(); }

  // A buffer has been handed to the sound service / has come back played; sender is the component.
  // Called on the device's worker thread; assign while the component is inactive.
  unavclPipeDataEvent onFeedChunk;
  unavclPipeDataEvent onFeedDone;

protected:
  std::unique_ptr<unaWaveDevice> doCreateDevice() override;
  bool applyDeviceFormat(const WAVEFORMATEX& format, bool directionFlag) override;

private:
  std::atomic<uint32_t> volumePercent_{100};
};
