/*
 * Builds the part of the mixer tree that belongs to one mixer, and manages its optional open
 * handle. Construction reads the capabilities and then creates a line object per reported
 * destination; those lines reach the service through this device. The queries here go by mixer
 * index, so the tree can be built without opening the mixer.
 */
#include "unaMsMixerDevice.h"

#include "unaMsMixerLine.h"
#include "unaMsMixerSystem.h"

unaMsMixerDevice::unaMsMixerDevice(unaMsMixerSystem* system, uint32_t mixerIndex)
    : mixerIndex_(mixerIndex), system_(system) {
  // Must come before enumLines, which takes the number of destinations from caps_.
  readCaps();
  enumLines();
}

unaMsMixerDevice::~unaMsMixerDevice() {
  // Closes an open handle first. In a destructor the virtual close() resolves to this class's
  // version, not to an override.
  setActive(false);
  lines_.clear();
}

unaMsMixerService& unaMsMixerDevice::service() const { return system_->service(); }

MIXERCAPSW* unaMsMixerDevice::readCaps() {
  if (checkResult(service().mixerGetDevCapsW(mixerIndex_, &caps_, sizeof caps_))) return &caps_;
  // An unreadable mixer has no name and no destinations, whatever the failed call left behind.
  caps_ = MIXERCAPSW{};
  return nullptr;
}

void unaMsMixerDevice::enumLines() {
  lines_.clear();
  for (uint32_t d = 0; d < caps_.cDestinations; ++d)
    unaMsMixerAdopt(lines_, std::make_unique<unaMsMixerLine>(this, d, false, 0));
}

bool unaMsMixerDevice::open() {
  if (isOpen()) return true;
  const uint32_t flags = callbackWindow_ != 0 ? MIXER_CALLBACK_WINDOW : 0;
  HMIXER opened = nullptr;
  const bool ok =
      checkResult(service().mixerOpen(&opened, mixerIndex_, callbackWindow_, reinterpret_cast<uintptr_t>(this), flags));
  handle_ = ok ? opened : nullptr;
  return ok;
}

bool unaMsMixerDevice::close() {
  if (!isOpen()) return true;
  // After a failed close the handle is kept, so isOpen() stays true and close() can be tried
  // again.
  if (!checkResult(service().mixerClose(handle_))) return false;
  handle_ = nullptr;
  return true;
}

void unaMsMixerDevice::setActive(bool active) {
  if (isOpen() != active) {
    if (active)
      open();
    else
      close();
  }
}

int32_t unaMsMixerDevice::getLineCount() const { return static_cast<int32_t>(lines_.count()); }

unaMsMixerLine* unaMsMixerDevice::getLine(int32_t index) const {
  if (index < 0 || index >= getLineCount()) return nullptr;
  return static_cast<unaMsMixerLine*>(lines_.getObject(index));
}

unaMsMixerLine* unaMsMixerDevice::findLineByComponentType(uint32_t type) const {
  // The first match in list order wins, and null means no line has this type.
  for (int32_t i = 0; i < getLineCount(); ++i)
    if (getLine(i)->info().dwComponentType == type) return getLine(i);
  return nullptr;
}

unaMsMixerLine* unaMsMixerDevice::findLineByTargetType(uint32_t type) const {
  for (int32_t i = 0; i < getLineCount(); ++i)
    if (getLine(i)->info().Target.dwType == type) return getLine(i);
  return nullptr;
}
