/*
 * Keeps a device buffer's state in two places: the service's flags in the WAVEHDR and the engine's
 * own sequence number and processed mark. rearm() resets the engine's side before each queueing,
 * while preparing and unpreparing go through the owning device.
 */
#include "unaWaveHeader.h"

#include <cstring>

#include "unaMsAcmStreamDevice.h"

MMRESULT unaMsAcmDeviceHeader::prepare() { return device_ ? device_->prepareHeader(this) : MMSYSERR_NODRIVER; }

MMRESULT unaMsAcmDeviceHeader::unprepare() { return device_ ? device_->unprepareHeader(this) : MMSYSERR_NODRIVER; }

void unaMsAcmDeviceHeader::rearm() {
  // Stored before processed_ is cleared, so a thread that sees the header as unprocessed also sees
  // its new number.
  if (device_) seqNum_.store(device_->nextArmSeq(), std::memory_order_release);
  refused_.store(false, std::memory_order_release);
  processed_.store(false, std::memory_order_release);
}

// A size of 0 still allocates one byte, while the recorded sizes stay 0.
unaWaveHeader::unaWaveHeader(unaMsAcmStreamDevice* device, uint32_t size, const void* initialData)
    : unaMsAcmDeviceHeader(device), block_(std::make_unique_for_overwrite<char[]>(size ? size : 1)), blockSize_(size) {
  hdr_.lpData = block_.get();
  hdr_.dwBufferLength = size;
  hdr_.dwUser = reinterpret_cast<uintptr_t>(this);
  if (initialData && size) std::memcpy(block_.get(), initialData, size);
}

unaWaveHeader::~unaWaveHeader() {
  // Here rather than in the base: unpreparing needs the record, which is gone once this body ends.
  if (hasFlag(WHDR_PREPARED)) unprepare();
}

void unaWaveHeader::setFlag(uint32_t mask, bool on) {
  if (on)
    hdr_.dwFlags.fetch_or(mask);
  else
    hdr_.dwFlags.fetch_and(~mask);
}

void unaWaveHeader::rearm() {
  unaMsAcmDeviceHeader::rearm();
  hdr_.dwBytesRecorded = 0;
}

bool unaWaveHeader::isDone() const {
  // The flags are loaded once, so all three tests judge the same moment even if the service
  // changes them meanwhile.
  const uint32_t f = hdr_.dwFlags.load();
  return (f & WHDR_DONE) && (f & WHDR_PREPARED) && !(f & WHDR_INQUEUE);
}

bool unaWaveHeader::isInQueue() const {
  const uint32_t f = hdr_.dwFlags.load();
  return (f & WHDR_PREPARED) && (f & WHDR_INQUEUE);
}
