/*
 * Counts the mixer calls and hands them on to mixerModelService, which answers them from the
 * mixers held in memory. The override of writeControl turns a change into a record at the end of
 * writes_, and a test reads the records back through writes() or looks at the resulting state
 * through values(). The record list and the mixers share lock_, while the call counter is atomic
 * and needs no lock.
 */
#include "simMixerService.h"

#include <cstring>
#include <utility>

simMixerService::simMixerService(std::vector<mixerDescription> mixers) { setMixers(mixers); }

// Records made before the swap stay in writes_ until clearWrites() is called.
void simMixerService::setDescription(std::vector<mixerDescription> mixers) {
  std::lock_guard guard(lock_);
  setMixers(mixers);
}

std::vector<simMixerWrite> simMixerService::writes() {
  std::lock_guard guard(lock_);
  return writes_;
}

void simMixerService::clearWrites() {
  std::lock_guard guard(lock_);
  writes_.clear();
}

// Gives an empty list for an unknown place or values that are not 4 bytes wide; otherwise 8 bytes
// of data give two values.
std::vector<int32_t> simMixerService::values(uint32_t mixerId, const mixerControlPlace& place) {
  std::lock_guard guard(lock_);
  const control* c = controlAt(mixerId, place);
  if (!c || c->valueSize != 4) return {};
  std::vector<int32_t> out(c->data.size() / 4);
  std::memcpy(out.data(), c->data.data(), out.size() * 4);
  return out;
}

// Takes no lock itself although it changes writes_, so lock_ must already be held on entry. For
// values of another width the record is still added, with its values left empty.
MMRESULT simMixerService::writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) {
  simMixerWrite w;
  w.mixerId = mixerId;
  w.controlId = ctl.info.dwControlID;
  w.place = ctl.place;
  if (ctl.valueSize == 4) {
    w.values.resize(newData.size() / 4);
    std::memcpy(w.values.data(), newData.data(), w.values.size() * 4);
  }
  writes_.push_back(std::move(w));
  return MMSYSERR_NOERROR;
}

// The count goes up before the call is handed on, so failed calls count too.
uint32_t simMixerService::mixerGetNumDevs() {
  ++calls_;
  return mixerModelService::mixerGetNumDevs();
}
MMRESULT simMixerService::mixerGetDevCapsW(uint32_t mixerId, MIXERCAPSW* caps, uint32_t capsSize) {
  ++calls_;
  return mixerModelService::mixerGetDevCapsW(mixerId, caps, capsSize);
}
MMRESULT simMixerService::mixerGetLineInfoW(uint32_t mixerId, MIXERLINEW* line, uint32_t flags) {
  ++calls_;
  return mixerModelService::mixerGetLineInfoW(mixerId, line, flags);
}
MMRESULT simMixerService::mixerGetLineControlsW(uint32_t mixerId, MIXERLINECONTROLSW* request, uint32_t flags) {
  ++calls_;
  return mixerModelService::mixerGetLineControlsW(mixerId, request, flags);
}
MMRESULT simMixerService::mixerGetControlDetailsA(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) {
  ++calls_;
  return mixerModelService::mixerGetControlDetailsA(mixerId, details, flags);
}
MMRESULT simMixerService::mixerSetControlDetails(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) {
  ++calls_;
  return mixerModelService::mixerSetControlDetails(mixerId, details, flags);
}
MMRESULT simMixerService::mixerOpen(HMIXER* handle, uint32_t mixerId, uintptr_t callback, uintptr_t instance,
                                    uint32_t flags) {
  ++calls_;
  return mixerModelService::mixerOpen(handle, mixerId, callback, instance, flags);
}
MMRESULT simMixerService::mixerClose(HMIXER handle) {
  ++calls_;
  return mixerModelService::mixerClose(handle);
}
