// The wave device base: a stream device on a wave service device number, with the worker loop that
// waits for the service's event or for new input and hands each finished buffer on in order.
#pragma once

#include <atomic>
#include <cstdint>

#include "unaMsAcmStreamDevice.h"

class unaWaveDevice : public unaMsAcmStreamDevice {
public:
  // Capture devices get an output stream, playback devices an input stream, both limited to overNum
  // chunks. The service must outlive the device.
  unaWaveDevice(int32_t deviceId, bool mapped, bool direct, bool isCapture, uint32_t overNum,
                unaWaveService& service = defaultWaveService());

  // Builds the service's open flags when flags is 0 (CALLBACK_EVENT, plus WAVE_MAPPED,
  // WAVE_FORMAT_DIRECT and WAVE_FORMAT_QUERY as asked).
  MMRESULT open(bool query = false, uint32_t timeout = defaultTimeout, uint32_t flags = 0) override;

  // Sets the device's own format (srcFormat for playback, dstFormat for capture).
  bool setDeviceFormat(const WAVEFORMATEX* format) { return setFormat(deviceFormatIsSrc(), format); }

  // Hands a prepared header to the service's queue.
  virtual MMRESULT addHeader(unaMsAcmDeviceHeader* header) = 0;
  // Processes one finished header, or tops up the queue when given none.
  virtual bool onHeaderDone(unaMsAcmDeviceHeader* header, bool fromDevice);

  int32_t deviceId() const { return deviceId_; }
  bool mapped() const { return mapped_.load(); }
  void setMapped(bool value) { mapped_.store(value); }
  bool direct() const { return direct_.load(); }
  void setDirect(bool value) { direct_.store(value); }
  unaWaveService& service() const { return service_; }
  // The chunk is the sound server's own period at each open (serverPeriodFrames at the device's
  // rate), where the service tells one; else the chunks per second stay. Off by default.
  void setChunkFollowsServerPeriod(bool value) { followsServerPeriod_.store(value); }
  bool chunkFollowsServerPeriod() const { return followsServerPeriod_.load(); }

protected:
  int32_t execute(int32_t slot) override;
  // One pass of the worker loop: one wait, then every finished header in order, then one top-up.
  void workerPass();
  // The event the worker waits on next and its bound in ms. Each device waits only for what it has
  // work for, so that a chunk wakes its worker once: the capture device for the service's event (a
  // filled buffer), the playback device for new input, or for the service's event only while it
  // needs a buffer back.
  virtual unaEvent& nextWait(uint32_t& timeoutMs);
  // After the wait: woke is false on a time-out.
  virtual void waited(bool woke) {}
  // The service's own word that the open handle has failed (0 while it works), looked at after every
  // pass: a device with nothing to queue learns of the loss then, not at its next queue call.
  virtual MMRESULT serviceFailure() { return MMSYSERR_NOERROR; }
  // Duration of a chunk in ms, rounded up (at least 1).
  uint32_t chunkMs() const { return chunksMs(1); }
  // Duration of n chunks in ms, rounded up (at least 1): a bound of two 2.667 ms chunks is 6 ms, not
  // 4 or 6 from one chunk rounded either way.
  uint32_t chunksMs(uint32_t n) const;
  // An idle header (not queued, processed, not awaiting a step-over) whose block holds exactly size
  // bytes, for reuse; none when there is none.
  unaWaveHeader* findIdleHeader(uint32_t size);
  // A new header of size bytes, prepared and added to the list; none when the list is busy.
  unaWaveHeader* newHeader(uint32_t size);

  // Device buffer record of a header (all headers of the wave devices are wave headers).
  static WAVEHDR* recordOf(unaMsAcmDeviceHeader* header) { return &static_cast<unaWaveHeader*>(header)->record(); }

  unaWaveService& service_;

private:
  const int32_t deviceId_;
  std::atomic<bool> mapped_;
  std::atomic<bool> direct_;
  std::atomic<bool> followsServerPeriod_{false};
};
