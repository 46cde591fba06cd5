// Device buffer headers: one device buffer and the service's description of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "unaObject.h"
#include "unaWaveService.h"

class unaMsAcmStreamDevice;

// The device-independent part: the owning device, the arming sequence number and whether the
// worker has processed the buffer since it was last armed.
class unaMsAcmDeviceHeader : public unaObject {
public:
  explicit unaMsAcmDeviceHeader(unaMsAcmStreamDevice* device) : device_(device) {}
  ~unaMsAcmDeviceHeader() override = default;
  unaMsAcmDeviceHeader(const unaMsAcmDeviceHeader&) = delete;
  unaMsAcmDeviceHeader& operator=(const unaMsAcmDeviceHeader&) = delete;

  virtual bool hasFlag(uint32_t mask) const = 0;
  virtual void setFlag(uint32_t mask, bool on) = 0;
  // The device's prepare / unprepare of this header; MMSYSERR_NODRIVER without a device.
  virtual MMRESULT prepare();
  virtual MMRESULT unprepare();
  // Takes the device's next sequence number (when there is a device) and becomes unprocessed.
  virtual void rearm();
  // The service has finished with it: done, prepared and not queued.
  virtual bool isDone() const = 0;
  // Prepared and queued.
  virtual bool isInQueue() const = 0;

  unaMsAcmStreamDevice* device() const { return device_; }
  int32_t seqNum() const { return seqNum_.load(std::memory_order_acquire); }
  bool processed() const { return processed_.load(std::memory_order_acquire); }
  void setProcessed(bool value) { processed_.store(value, std::memory_order_release); }

  // Gives the sequence number back after a failed queue call: unarmed and idle again.
  void cancelArming() {
    seqNum_.store(0, std::memory_order_release);
    refused_.store(false, std::memory_order_release);
    processed_.store(true, std::memory_order_release);
  }

  // A header whose queue call failed will never be finished by the service; marking it refused lets
  // the in-order search step over its sequence number instead of waiting for it forever.
  bool refused() const { return refused_.load(std::memory_order_acquire); }
  void setRefused(bool value) { refused_.store(value, std::memory_order_release); }

private:
  unaMsAcmStreamDevice* const device_;
  std::atomic<int32_t> seqNum_{0};
  std::atomic<bool> processed_{true};
  std::atomic<bool> refused_{false};
};

// A wave buffer: the WAVEHDR record and the memory block it describes, both owned by the header.
class unaWaveHeader : public unaMsAcmDeviceHeader {
public:
  // A block of size bytes; a copy of initialData when given, else undefined content.
  unaWaveHeader(unaMsAcmStreamDevice* device, uint32_t size, const void* initialData = nullptr);
  // Unprepares itself first (the device must still have its service handle for that to succeed).
  ~unaWaveHeader() override;

  bool hasFlag(uint32_t mask) const override { return (hdr_.dwFlags.load() & mask) != 0; }
  void setFlag(uint32_t mask, bool on) override;
  void rearm() override;
  bool isDone() const override;
  bool isInQueue() const override;

  WAVEHDR& record() { return hdr_; }
  const WAVEHDR& record() const { return hdr_; }
  char* data() { return block_.get(); }
  // The size the block was allocated with (dwBufferLength may be lowered below it).
  uint32_t blockSize() const { return blockSize_; }

private:
  std::unique_ptr<char[]> block_;
  uint32_t blockSize_;
  WAVEHDR hdr_;
};
