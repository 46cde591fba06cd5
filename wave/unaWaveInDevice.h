// The capture device: keeps five buffers queued at the wave service and hands every filled one, in
// the order they were queued, through the silence gate to onDataAvailable and its output stream.
#pragma once

#include <atomic>

#include "unaWaveDevice.h"

class unaWaveInDevice : public unaWaveDevice {
public:
  static constexpr uint32_t queueDepth = 5;

  unaWaveInDevice(int32_t deviceId = WAVE_MAPPER, bool mapped = false, bool direct = false, uint32_t overNum = 0,
                  unaWaveService& service = defaultWaveService());
  ~unaWaveInDevice() override;

  MMRESULT doOpen(uint32_t flags) override;
  MMRESULT doClose(uint32_t timeout) override;
  MMRESULT afterOpen() override;
  void beforeExecute() override;
  void afterExecute() override;
  MMRESULT prepareHeader(unaMsAcmDeviceHeader* header) override;
  MMRESULT unprepareHeader(unaMsAcmDeviceHeader* header) override;
  MMRESULT addHeader(unaMsAcmDeviceHeader* header) override;
  uint64_t getPosition() override;
  // The service's text when it has one, else "<code>: <text>.".
  std::string getErrorText(MMRESULT code) override;
  bool deviceFormatIsSrc() override { return false; }
  bool onHeaderDone(unaMsAcmDeviceHeader* header, bool fromDevice) override;

  // Dropouts on the capture side since the open (any thread): sound the service lost before it
  // reached us (an overrun, a piece that found no buffer queued), as the service counts them; kept
  // after the close.
  uint64_t overflowCount() const { return overflows_.load(); }

protected:
  unaEvent& nextWait(uint32_t& timeoutMs) override;
  MMRESULT serviceFailure() override { return service_.waveInGetFailure(handle()); }
  // Rearms and queues a header (a new or idle one when given none), then tops the queue up to five.
  bool queueHeader(unaMsAcmDeviceHeader* header);

private:
  HWAVEIN handle() const { return reinterpret_cast<HWAVEIN>(handleValue()); }

  std::atomic<uint64_t> overflows_{0};
};
