/*
 * Puts a wave device behind the pipe's abstract operations. Opening creates the device if there is
 * none yet; written data goes to it, and the buffers it produces come back through
 * deviceDataAvailable into the pipe's delivery. With data processing off, doWrite delivers
 * directly instead. Format, driver choice and settings are kept in the pipe, so createDevice can
 * replace the device when its id or direction changes. deviceLock_ guards the pointer: device
 * operations hold it shared, replacing the device takes it exclusively.
 */
#include "unavclInOutWavePipe.h"

#include "unaMemoryStream.h"
#include "unaWaveFormat.h"
#include "unavclSharedAcm.h"

#include <cstring>

namespace {

// Least significant byte first, whatever the machine's byte order or the record's alignment: 44 AC
// 00 00 (hex) gives 0xAC44 = 44100. The caller makes sure that at + 3 lies within the record.
uint32_t readUint32(const uint8_t* record, uint32_t at) {
  return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
         uint32_t(record[at + 3]) << 24;
}

void writeUint32(uint8_t* record, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) record[at + i] = uint8_t(value >> (8 * i));
}

// The library name of an extended record: up to 65 UTF-16 units, ending at the first zero or at the
// end of the record, whichever comes first.
std::u16string readLibraryName(const uint8_t* record) {
  std::u16string name;
  for (uint32_t i = 0; i < unavclFormatRecordLibraryChars; ++i) {
    // The name starts at byte 24, two bytes per unit with the low byte first, so 65 units end at
    // byte 153. Only the extended record length covers this.
    char16_t c = char16_t(record[24 + 2 * i] | record[24 + 2 * i + 1] << 8);
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

}  // namespace

unavclInOutWavePipe::unavclInOutWavePipe(unaComponent* owner, unaWaveService* service)
    : unavclInOutPipe(owner), service_(service ? *service : defaultWaveService()) {
  // The format tag starts as PCM; there is no device yet to give it to.
  acmRoot_ = sharedAcmRoot();
}

unavclInOutWavePipe::~unavclInOutWavePipe() = default;  // components start the destruction protocol

void unavclInOutWavePipe::BeforeDestruction() {
  unavclInOutPipe::BeforeDestruction();
  // The device goes before the driver, so that no device is left when an owned driver is released.
  destroyDevice();
  setDriver(nullptr);
}

void unavclInOutWavePipe::Loaded() {
  // The device must exist before the base class ends the loading state, as that is where recorded
  // settings are applied.
  createDevice();
  unavclInOutPipe::Loaded();
}

// ---------------------------------------------------------------------------------------------------
// device

unaWaveDevice* unavclInOutWavePipe::device() const {
  // The lock covers only fetching the pointer. It stays valid until the device is destroyed or
  // replaced, so do not keep it across createDevice.
  std::shared_lock lock(deviceLock_);
  return device_.get();
}

void unavclInOutWavePipe::destroyDevice() {
  std::unique_ptr<unaWaveDevice> old;
  {
    // Taking the lock exclusively waits for running opens, reads and writes; later ones find no
    // device and return their defaults.
    std::unique_lock lock(deviceLock_);
    old.swap(device_);
  }
  old.reset();  // closes it first, without holding the lock writers need
}

// Replaces the device and leaves the new one closed. The driver is chosen first, and the device is
// fully set up before it is published under the lock, so other threads never see one without its
// handlers.
void unavclInOutWavePipe::createDevice() {
  destroyDevice();
  selectDriver();
  std::unique_ptr<unaWaveDevice> created = doCreateDevice();
  if (created) {
    // Volume calculation stays on if either the pipe or the freshly built device wants it.
    created->setCalcVolume(calcVolume() || created->calcVolume());
    created->onDataAvailable.set(
        [this](unaMsAcmStreamDevice* d, const void* data, uint32_t len) { deviceDataAvailable(d, data, len); });
    created->setSilenceDetectionMode(unaWaveInSDMehtods(silenceDetectionModeValue()));
    created->onFailed.set([this](unaMsAcmStreamDevice*, MMRESULT code) { onDeviceFailed.call(this, code); });
    created->setWantedChunksPerSecond(chunksPerSecond());
    created->setChunkFollowsServerPeriod(chunkFollowsServerPeriod());
    std::unique_lock lock(deviceLock_);
    device_ = std::move(created);
  }
  // Comes after publishing because the components' applyDeviceFormat reaches the device through
  // device().
  applyDeviceFormat(pcmFormat(), directionFlag());
  if (consumer() != nullptr)
    if (unaWaveDevice* d = device())
      d->assignStream(false, nullptr, false);  // the consumers take every buffer; keep no copy
  relinkProviders(true);
  // Set even when doCreateDevice returned null; doOpen then does not try again and fails for want
  // of a device.
  deviceCreated_.store(true);
}

// Mode 0 looks up a shared driver by format tag, mode 1 opens one by library name, and other modes
// use none. Only the driver opened by name is owned by this pipe and has to be released.
void unavclInOutWavePipe::selectDriver() {
  if (!useDriver_) return;
  if (driverMode_ == 0) {
    if (acmRoot_ != nullptr) {
      enumSharedAcmDriversOnce();
      setDriver(acmRoot_->findDriverByFormatTag(formatTag()));
      driverOwned_ = false;
    }
  } else if (driverMode_ == 1) {
    setDriver(acmRoot_ ? acmRoot_->openDriverByName(driverLibrary_) : nullptr);
    // Set after setDriver, which reads the old flag to decide whether the previous driver must be
    // released.
    driverOwned_ = true;
  } else {
    setDriver(nullptr);
    driverOwned_ = false;
  }
}

void unavclInOutWavePipe::setDriver(unaMsAcmDriver* value) {
  // Assigning the driver already held must not release it. An owned one is given back to the root
  // before the pointer is replaced; onDriverChanged runs in both cases.
  if (value != driver_) {
    if (driverOwned_ && acmRoot_ != nullptr) {
      acmRoot_->releaseDriver(driver_);
      driverOwned_ = false;
    }
    driver_ = value;
  }
  onDriverChanged();
}

void unavclInOutWavePipe::deviceDataAvailable(unaMsAcmStreamDevice*, const void* data, uint32_t len) {
  // The block is the device buffer itself, writable and valid during the call; onDataDSP may
  // change it in place.
  if (enableDataProcessing()) onNewData(const_cast<void*>(data), len, this);
}

MMRESULT unavclInOutWavePipe::deviceFailure() const {
  std::shared_lock lock(deviceLock_);
  // Without a device there is no failure to report, hence no error here and an empty text below.
  return device_ ? device_->failure() : MMSYSERR_NOERROR;
}

std::string unavclInOutWavePipe::deviceFailureText() const {
  std::shared_lock lock(deviceLock_);
  return device_ ? device_->failureText() : std::string();
}

void unavclInOutWavePipe::setChunksPerSecond(uint32_t value) {
  // 0 selects the default rate, so a zero is never stored.
  chunksPerSecond_.store(value ? value : unaMsAcmStreamDevice::defChunksPerSecond);
  // An open device keeps its chunks; the wanted rate is sized at its next open.
  if (unaWaveDevice* d = device()) d->setWantedChunksPerSecond(chunksPerSecond_.load());
}

void unavclInOutWavePipe::setChunkFollowsServerPeriod(bool value) {
  followsServerPeriod_.store(value);
  if (unaWaveDevice* d = device()) {
    d->setChunkFollowsServerPeriod(value);
    // Back to chunks per second; a following device asks the server at its next open.
    if (!value) d->setWantedChunkFrames(0);
  }
}

uint32_t unavclInOutWavePipe::chunkUs() const {
  std::shared_lock lock(deviceLock_);
  return device_ ? device_->chunkUs() : 0;
}

uint32_t unavclInOutWavePipe::getChunkSize() const {
  std::shared_lock lock(deviceLock_);
  return device_ ? device_->chunkSize() : 0;
}

// ---------------------------------------------------------------------------------------------------
// open, close, data

bool unavclInOutWavePipe::doOpen() {
  unavclInOutPipe::doOpen();
  // Covers a pipe opened before Loaded or another call has created its device.
  if (!deviceCreated()) createDevice();
  std::shared_lock lock(deviceLock_);
  if (!device_) return false;
  // The shared lock is held during the open, so the device cannot be destroyed meanwhile. The
  // stored result keeps the sound service's code, where the return value only tells success.
  lastOpenResult_.store(device_->open(false, deviceTimeout, 0));
  return lastOpenResult_.load() == MMSYSERR_NOERROR;
}

void unavclInOutWavePipe::doClose() {
  {
    std::shared_lock lock(deviceLock_);
    if (device_) device_->close(deviceTimeout);  // stops the worker first: no data event follows
  }
  unavclInOutPipe::doClose();
}

bool unavclInOutWavePipe::isActive() const {
  std::shared_lock lock(deviceLock_);
  return device_ && device_->isOpen();
}

bool unavclInOutWavePipe::enter(uint32_t timeout) {
  std::shared_lock lock(deviceLock_);
  // Without a device there is nothing to lock, so entering succeeds and the matching leave does
  // nothing.
  return device_ ? device_->enter(timeout) : true;
}

void unavclInOutWavePipe::leave() {
  std::shared_lock lock(deviceLock_);
  if (device_) device_->leave();
}

int64_t unavclInOutWavePipe::getPosition() {
  std::shared_lock lock(deviceLock_);
  // -1 tells a missing device from a position of 0.
  return device_ ? int64_t(device_->getPosition()) : -1;
}

uint32_t unavclInOutWavePipe::read(void* data, uint32_t len) {
  std::shared_lock lock(deviceLock_);
  return device_ ? device_->read(data, len) : 0;
}

uint32_t unavclInOutWavePipe::getDataAvailable(uint32_t index) {
  std::shared_lock lock(deviceLock_);
  return device_ ? device_->getAvailableDataLen(index == 0) : 0;
}

int32_t unavclInOutWavePipe::doWrite(const void* data, uint32_t len, unavclInOutPipe*) {
  std::shared_lock lock(deviceLock_);
  if (!device_) return 0;
  // Here the device does the delivery: what it produces arrives in deviceDataAvailable, which
  // passes it on only while processing is enabled.
  if (enableDataProcessing()) return int32_t(device_->write(data, len));
  // Must be released before delivery: event handlers and consumers run inside onNewData, and one
  // that replaces this device would wait forever for the exclusive lock.
  lock.unlock();
  // The device is bypassed: the buffer goes straight to this pipe's own delivery.
  onNewData(const_cast<void*>(data), len, this);
  return int32_t(len);
}

// ---------------------------------------------------------------------------------------------------
// format

WAVEFORMATEX unavclInOutWavePipe::pcmFormat() const {
  WAVEFORMATEX format{};
  fillPcmFormat(format, samplesPerSec_.load(), bitsPerSample_.load(), numChannels_.load());
  // A plain PCM format has no extra bytes after the structure.
  format.cbSize = 0;
  return format;
}

uint32_t unavclInOutWavePipe::getPcmParam(uint32_t index) const {
  switch (index) {
    case 0:
      return samplesPerSec_.load();
    case 1:
      return bitsPerSample_.load();
    case 2:
      return numChannels_.load();
    default:
      return 0;
  }
}

// Index 0 is the sample rate, 1 the bits per sample and 2 the channel count, as in getPcmParam;
// another index is ignored. A changed value closes the pipe, applies the whole format and reopens
// it only if it was active.
void unavclInOutWavePipe::setPcmParam(uint32_t index, uint32_t value) {
  bool changed = false;
  switch (index) {
    case 0:
      changed = samplesPerSec_.exchange(value) != value;
      break;
    case 1:
      changed = value != bitsPerSample_.load();
      // The field in WAVEFORMATEX has 16 bits, so only the low 16 are kept: 65552 becomes 16. The
      // same holds for the channels.
      bitsPerSample_.store(value & 0xFFFF);
      break;
    case 2:
      changed = value != numChannels_.load();
      numChannels_.store(value & 0xFFFF);
      break;
    default:
      return;
  }
  if (!changed) return;
  const bool wasActive = active();
  close(0);
  applyDeviceFormat(pcmFormat(), directionFlag());
  if (wasActive) open();
}

void unavclInOutWavePipe::setFormatTag(uint32_t value) {
  if (formatTag_.exchange(value) == value) return;
  // In mode 0 the driver depends on the tag, so it is chosen again before the format is applied.
  // Without a device, createDevice makes the choice later.
  if (deviceCreated()) selectDriver();
  applyDeviceFormat(pcmFormat(), directionFlag());
}

void unavclInOutWavePipe::assignWaveFormat(const WAVEFORMATEX* format) {
  if (format == nullptr) return;
  applyDeviceFormat(*format, directionFlag());
  if (format->wFormatTag == WAVE_FORMAT_PCM) {
    // The device already has this format, so the values are only recorded; going through
    // setPcmParam would close the pipe and apply the format again for each changed value.
    samplesPerSec_.store(format->nSamplesPerSec);
    bitsPerSample_.store(format->wBitsPerSample);
    numChannels_.store(format->nChannels);
  } else {
    setPcmParam(0, format->nSamplesPerSec);
    setPcmParam(1, format->wBitsPerSample);
    setPcmParam(2, format->nChannels);
  }
}

void unavclInOutWavePipe::setDirectionFlag(bool value) {
  // The new value is kept in any case; an existing device is replaced by a closed one, since the
  // direction is settled when the device is created.
  if (directionFlag_.exchange(value) != value && deviceCreated()) createDevice();
}

uint32_t unavclInOutWavePipe::getFormatExchangeData(std::vector<uint8_t>& data) {
  // Zero-filled first, so bytes not written below are defined. The four values lie at 0, 4, 8 and
  // 12, where applyFormat reads them; 48000 Hz is stored at byte 4 as 80 BB 00 00 (hex).
  data.assign(unavclFormatRecordSize, 0);
  writeUint32(data.data(), 0, formatTag());
  writeUint32(data.data(), 4, samplesPerSec_.load());
  writeUint32(data.data(), 8, bitsPerSample_.load());
  writeUint32(data.data(), 12, numChannels_.load());
  return unavclFormatRecordSize;
}

// Takes over a format record from a provider. The before event can refuse it, in which case
// nothing is touched and the after event is not raised. The result tells whether the device
// accepted the format, not whether the pipe was reopened.
bool unavclInOutWavePipe::applyFormat(const void* data, uint32_t len, unavclInOutPipe* provider,
                                      bool restoreActiveState) {
  bool allowFormatChange = true;
  if (onFormatChangeBefore) onFormatChangeBefore(this, provider, data, len, allowFormatChange);
  if (!allowFormatChange) return false;
  bool changed = false, result = false;
  // A null or short record changes nothing and leaves the pipe open, but the after event is still
  // raised.
  if (data != nullptr && len >= unavclFormatRecordSize) {
    const auto* record = static_cast<const uint8_t*>(data);
    const bool wasActive = active();
    close(0);
    try {
      // The mode at byte 20 and the name from byte 24 are read only when the length covers them.
      // They are set before the tag, whose setter may choose a driver by them.
      if (len >= unavclFormatRecordExtendedSize) {
        setDriverMode(int32_t(readUint32(record, 20)));
        setDriverLibrary(readLibraryName(record));
      }
      setFormatTag(readUint32(record, 0));
      // Stored directly rather than through setPcmParam, so that rate, bits and channels reach the
      // device together in one applyDeviceFormat call.
      samplesPerSec_.store(readUint32(record, 4));
      bitsPerSample_.store(readUint32(record, 8) & 0xFFFF);
      numChannels_.store(readUint32(record, 12) & 0xFFFF);
      result = changed = applyDeviceFormat(pcmFormat(), directionFlag());
    } catch (...) {
    }
    // A pipe that was active stays closed when restoreActiveState is false. Clearing changed keeps
    // the consumers from getting the format twice.
    if (wasActive && restoreActiveState) {
      changed = false;
      open();  // the reopen sends the format itself
    }
  }
  if (changed) sendFormatToConsumers(restoreActiveState);
  if (onFormatChangeAfter) onFormatChangeAfter(this, provider, data, len);
  return result;
}

// ---------------------------------------------------------------------------------------------------
// property setters

void unavclInOutWavePipe::setDeviceId(int32_t value) {
  // The same id keeps the current device, and with it an open stream.
  if (deviceId_.exchange(value) == value) return;
  if (deviceCreated()) createDevice();  // the new device is not opened
}

void unavclInOutWavePipe::setCalcVolume(bool value) {
  calcVolume_.store(value);
  if (unaWaveDevice* d = device()) d->setCalcVolume(value);
}

void unavclInOutWavePipe::setMapped(bool value) {
  mapped_.store(value);
  if (unaWaveDevice* d = device()) d->setMapped(value);
}

void unavclInOutWavePipe::setDirect(bool value) {
  direct_.store(value);
  if (unaWaveDevice* d = device()) d->setDirect(value);
}

void unavclInOutWavePipe::setOverNum(uint32_t value) {
  overNum_.store(value);
  if (unaWaveDevice* d = device()) {
    // One setting serves both directions, so it is given to the input and output side alike.
    d->setInOverNum(value);
    d->setOutOverNum(value);
  }
}

// ---------------------------------------------------------------------------------------------------
// linking

bool unavclInOutWavePipe::addProvider(unavclInOutPipe* provider) {
  const bool result = unavclInOutPipe::addProvider(provider);
  if (result)
    if (auto* wave = dynamic_cast<unavclInOutWavePipe*>(provider))
      if (unaWaveDevice* d = wave->device()) d->assignStream(false, nullptr, false);
  return result;
}

void unavclInOutWavePipe::removeProvider(unavclInOutPipe* provider) {
  unavclInOutPipe::removeProvider(provider);
  if (auto* wave = dynamic_cast<unavclInOutWavePipe*>(provider))
    if (unaWaveDevice* d = wave->device()) d->assignNewStream<unaMemoryStream>(false, true);
}
