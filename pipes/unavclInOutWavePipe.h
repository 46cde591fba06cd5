// A pipe that owns one wave device object: keeps the PCM format and the device options, creates the
// device on demand, forwards open, close, write and read to it, hands the device's buffers to the
// pipe delivery and exchanges its format with linked pipes.
#pragma once

#include "unaMsAcm.h"
#include "unaWaveDevice.h"
#include "unavclInOutPipe.h"

#include <memory>
#include <shared_mutex>
#include <string>

// Format exchange record: tag, rate, bits, channels, 0 (20 bytes); the extended form adds the
// driver mode and up to 65 UTF-16 units of a driver library name (154 bytes).
constexpr uint32_t unavclFormatRecordSize = 20;
constexpr uint32_t unavclFormatRecordExtendedSize = 154;
constexpr uint32_t unavclFormatRecordLibraryChars = 65;

class unavclInOutWavePipe;
// sender: the pipe; code: the device's failure code.
using unavclDeviceFailedEvent = unaDeviceCallback<unavclInOutWavePipe*, MMRESULT>;

class unavclInOutWavePipe : public unavclInOutPipe {
public:
  static constexpr uint32_t deviceTimeout = 10000;

  // service: the wave service its devices use (none: the process default); it must outlive the pipe.
  explicit unavclInOutWavePipe(unaComponent* owner = nullptr, unaWaveService* service = nullptr);
  ~unavclInOutWavePipe() override;

  // --- properties
  int32_t deviceId() const { return deviceId_.load(); }
  virtual void setDeviceId(int32_t value);
  bool mapped() const { return mapped_.load(); }
  void setMapped(bool value);
  bool direct() const { return direct_.load(); }
  void setDirect(bool value);
  uint32_t overNum() const { return overNum_.load(); }
  void setOverNum(uint32_t value);
  bool calcVolume() const { return calcVolume_.load(); }
  void setCalcVolume(bool value);
  uint32_t pcm_samplesPerSec() const { return getPcmParam(0); }
  void setPcm_samplesPerSec(uint32_t value) { setPcmParam(0, value); }
  uint32_t pcm_bitsPerSample() const { return getPcmParam(1); }
  void setPcm_bitsPerSample(uint32_t value) { setPcmParam(1, value); }
  uint32_t pcm_numChannels() const { return getPcmParam(2); }
  void setPcm_numChannels(uint32_t value) { setPcmParam(2, value); }
  uint32_t getPcmParam(uint32_t index) const;
  virtual void setPcmParam(uint32_t index, uint32_t value);

  uint32_t formatTag() const { return formatTag_.load(); }
  virtual void setFormatTag(uint32_t value);
  virtual void assignWaveFormat(const WAVEFORMATEX* format);
  bool directionFlag() const { return directionFlag_.load(); }
  void setDirectionFlag(bool value);
  WAVEFORMATEX pcmFormat() const;

  // --- codec driver selection (off unless useDriver is set)
  bool useDriver() const { return useDriver_; }
  void setUseDriver(bool value) { useDriver_ = value; }
  int32_t driverMode() const { return driverMode_; }
  virtual void setDriverMode(int32_t value) { driverMode_ = value; }
  const std::u16string& driverLibrary() const { return driverLibrary_; }
  virtual void setDriverLibrary(const std::u16string& value) { driverLibrary_ = value; }
  virtual void setDriver(unaMsAcmDriver* driver);
  unaMsAcmDriver* driver() const { return driver_; }
  unaMsAcm* acmRoot() const { return acmRoot_; }

  // --- device
  MMRESULT lastOpenResult() const { return lastOpenResult_.load(); }
  // The device's failure while open (0 while healthy or without a device; see
  // unaMsAcmStreamDevice::failure) and its text.
  MMRESULT deviceFailure() const;
  std::string deviceFailureText() const;
  // The device has failed; called once per failure on the device's worker thread.
  unavclDeviceFailedEvent onDeviceFailed;
  // Chunks per second of the device: 25 (40 ms chunks, the default) or 100 (10 ms, the low-latency
  // mode). Applied at the next open.
  void setChunksPerSecond(uint32_t value);
  uint32_t chunksPerSecond() const { return chunksPerSecond_.load(); }
  // The device's chunk is the sound server's own period, asked at each open, where the service tells
  // one (the lowest latency); the chunks per second stay for a service that does not. Applied at the
  // next open.
  void setChunkFollowsServerPeriod(bool value);
  bool chunkFollowsServerPeriod() const { return followsServerPeriod_.load(); }
  // The open device's chunk in microseconds (0 without a device).
  uint32_t chunkUs() const;
  bool deviceCreated() const { return deviceCreated_.load(); }
  uint32_t getChunkSize() const;
  // The device object (none before it is created); valid until the device is re-created or the pipe
  // is destroyed, which happen on the thread that configures the pipe.
  unaWaveDevice* device() const;
  void createDevice();
  virtual void destroyDevice();

  // --- pipe operations
  int32_t doWrite(const void* data, uint32_t len, unavclInOutPipe* provider) override;
  uint32_t read(void* data, uint32_t len) override;
  uint32_t getDataAvailable(uint32_t index) override;
  int64_t getPosition() override;
  bool isActive() const override;
  bool enter(uint32_t timeout) override;
  void leave() override;
  bool applyFormat(const void* data, uint32_t len, unavclInOutPipe* provider, bool restoreActiveState) override;
  uint32_t getFormatExchangeData(std::vector<uint8_t>& data) override;
  bool addProvider(unavclInOutPipe* provider) override;
  void removeProvider(unavclInOutPipe* provider) override;

protected:
  bool doOpen() override;
  void doClose() override;
  void Loaded() override;
  void BeforeDestruction() override;

  // Supplied by the components: the device object of their kind, and how it takes the format.
  virtual std::unique_ptr<unaWaveDevice> doCreateDevice() { return nullptr; }
  virtual bool applyDeviceFormat(const WAVEFORMATEX& format, bool directionFlag) = 0;
  virtual void onDriverChanged() {}
  void deviceDataAvailable(unaMsAcmStreamDevice* device, const void* data, uint32_t len);
  unaWaveService& waveService() const { return service_; }
  void setDirectionFlagAtConstruction(bool value) { directionFlag_.store(value); }
  uint32_t silenceDetectionModeValue() const { return silenceDetectionMode_.load(); }
  void storeSilenceDetectionMode(uint32_t value) { silenceDetectionMode_.store(value); }

private:
  void selectDriver();

  unaWaveService& service_;
  std::atomic<int32_t> deviceId_{WAVE_MAPPER};
  std::atomic<bool> mapped_{false};
  std::atomic<bool> deviceCreated_{false};
  bool useDriver_ = false;
  bool driverOwned_ = false;
  int32_t driverMode_ = 0;
  std::u16string driverLibrary_;
  std::atomic<bool> direct_{false};
  std::atomic<uint32_t> overNum_{5};
  std::atomic<uint32_t> formatTag_{WAVE_FORMAT_PCM};
  std::atomic<bool> directionFlag_{true};
  std::atomic<bool> calcVolume_{false};
  std::atomic<uint32_t> silenceDetectionMode_{0};
  std::atomic<MMRESULT> lastOpenResult_{MMSYSERR_NOERROR};
  std::atomic<uint32_t> chunksPerSecond_{unaMsAcmStreamDevice::defChunksPerSecond};
  std::atomic<bool> followsServerPeriod_{false};
  // The three numbers of the PCM format; the record is built from them.
  std::atomic<uint32_t> samplesPerSec_{44100}, bitsPerSample_{16}, numChannels_{2};
  unaMsAcm* acmRoot_ = nullptr;
  unaMsAcmDriver* driver_ = nullptr;
  // Writers on other threads hold the lock shared while they use the device; re-creation swaps the
  // pointer under the exclusive lock and destroys the old device after letting go of it.
  mutable std::shared_mutex deviceLock_;
  std::unique_ptr<unaWaveDevice> device_;
};
