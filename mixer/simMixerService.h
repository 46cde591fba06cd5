// The simulated mixer: mixers held in memory, built from descriptions, that record every change.
//
// Tests and benchmarks run the mixer object model and the mixer routines on it. Faults are played
// through the fail* fields of the descriptions.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "mixerDescription.h"
#include "mixerModelService.h"

// One change carried to the simulated mixer.
struct simMixerWrite {
  uint32_t mixerId = 0;
  uint32_t controlId = 0;
  mixerControlPlace place;
  std::vector<int32_t> values;  // the control's values after the change (32-bit values only)
};

class simMixerService final : public mixerModelService {
public:
  explicit simMixerService(std::vector<mixerDescription> mixers = {});

  // Replaces the mixers; the next query sees the new ones.
  void setDescription(std::vector<mixerDescription> mixers);

  std::vector<simMixerWrite> writes();
  void clearWrites();
  // Every call made to the service so far.
  uint64_t calls() const { return calls_.load(); }
  // The current values of a control, by its place.
  std::vector<int32_t> values(uint32_t mixerId, const mixerControlPlace& place);

  uint32_t mixerGetNumDevs() override;
  MMRESULT mixerGetDevCapsW(uint32_t mixerId, MIXERCAPSW* caps, uint32_t capsSize) override;
  MMRESULT mixerGetLineInfoW(uint32_t mixerId, MIXERLINEW* line, uint32_t flags) override;
  MMRESULT mixerGetLineControlsW(uint32_t mixerId, MIXERLINECONTROLSW* request, uint32_t flags) override;
  MMRESULT mixerGetControlDetailsA(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) override;
  MMRESULT mixerSetControlDetails(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) override;
  MMRESULT mixerOpen(HMIXER* handle, uint32_t mixerId, uintptr_t callback, uintptr_t instance, uint32_t flags) override;
  MMRESULT mixerClose(HMIXER handle) override;

private:
  MMRESULT writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) override;

  std::vector<simMixerWrite> writes_;  // guarded by lock_
  std::atomic<uint64_t> calls_{0};
};
