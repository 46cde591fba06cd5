// A mixer service over mixers held in memory.
//
// Every mixer backend (simulated, ALSA, sound server) answers the mixer calls the same way from a
// model of each mixer built from a mixerDescription; they differ in where the model comes from and
// where a change goes (the simulated mixer records it, the ALSA backend writes it to the card, the
// sound-server backend to the server). The model keeps the values last read or written, so reading a
// control answers from memory.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "mixerDescription.h"
#include "unaMsMixerService.h"

// Where a control sits in its mixer's description.
struct mixerControlPlace {
  uint32_t destination = 0;
  int source = -1;  // -1: the destination line itself
  uint32_t position = 0;
};

class mixerModelService : public unaMsMixerService {
public:
  uint32_t mixerGetNumDevs() override;
  MMRESULT mixerGetDevCapsW(uint32_t mixerId, MIXERCAPSW* caps, uint32_t capsSize) override;
  MMRESULT mixerGetLineInfoW(uint32_t mixerId, MIXERLINEW* line, uint32_t flags) override;
  MMRESULT mixerGetLineControlsW(uint32_t mixerId, MIXERLINECONTROLSW* request, uint32_t flags) override;
  MMRESULT mixerGetControlDetailsA(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) override;
  MMRESULT mixerSetControlDetails(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) override;
  MMRESULT mixerOpen(HMIXER* handle, uint32_t mixerId, uintptr_t callback, uintptr_t instance, uint32_t flags) override;
  MMRESULT mixerClose(HMIXER handle) override;

  // Handles opened and not yet closed.
  size_t openHandleCount();

  // Line identifiers: destination d is d, source s of destination d is (s + 1) << 16 | d.
  static uint32_t lineIdOf(uint32_t destination, int source);

protected:
  struct control {
    MIXERCONTROLW info{};
    mixerControlPlace place;
    uint32_t items = 0;          // item count; 0 for a control without items
    uint32_t valueChannels = 1;  // 1 for a uniform control, else the line's channels
    uint32_t valueSize = 4;      // bytes of one value
    std::vector<uint8_t> data;   // valueChannels x max(items, 1) values
    std::vector<MIXERCONTROLDETAILS_LISTTEXTA> itemNames;
    bool failListText = false;
    bool failValues = false;
    bool failWrites = false;

    int32_t value(size_t position) const;
  };

  // Replaces the mixers. Call with lock_ held or before the service is shared.
  void setMixers(const std::vector<mixerDescription>& mixers);
  // Takes a fresh look at the system; called with lock_ held before mixerGetNumDevs answers.
  virtual void refresh() {}
  // Carries a change of one control's values to the system; called with lock_ held. On success the
  // model keeps newData as the control's values.
  virtual MMRESULT writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) = 0;
  // The control at a place of a mixer, or null. Call with lock_ held.
  const control* controlAt(uint32_t mixerId, const mixerControlPlace& place);

  std::mutex lock_;

private:
  struct line {
    MIXERLINEW info{};
    std::vector<uint32_t> controls;  // indices into mixer::controls
    bool failInfo = false;
    bool failControls = false;
  };
  struct destination {
    line self;
    std::vector<line> sources;
  };
  struct mixer {
    MIXERCAPSW caps{};
    std::vector<destination> destinations;
    std::vector<control> controls;  // control identifier = index + 1
    bool failCaps = false;
    bool failOpen = false;
    bool failClose = false;
  };

  // Before the first mixerGetNumDevs, the first call of any kind takes the look at the system.
  void refreshOnce();
  static line makeLine(const mixerLineDescription& d, const mixerDescription& m, uint32_t mixerId, uint32_t destination,
                       int source, mixer& out);
  mixer* findMixer(uint32_t mixerId);
  const line* findLine(const mixer& m, uint32_t destination, int source) const;
  const line* findLineById(const mixer& m, uint32_t lineId) const;
  control* findControl(mixer& m, uint32_t controlId);
  // Checks a value or name request against its control: the control and the channels it asks for.
  MMRESULT checkDetails(mixer& m, const MIXERCONTROLDETAILS* details, control*& c, int& channels);

  std::vector<mixer> mixers_;
  std::map<uintptr_t, uint32_t> openHandles_;  // handle -> mixer identifier
  uintptr_t nextHandle_ = 1;
  bool refreshed_ = false;
};
