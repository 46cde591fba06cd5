// The mixer subsystem's two routines behind the window's mixer interface.
#pragma once

#include "micFormPorts.h"

class unaMsMixerService;

namespace tonvell {

class MixerRoutines : public MixerRoutinesPort {
public:
  // `service` is the mixer service to work on; nullptr takes the process-wide default.
  explicit MixerRoutines(unaMsMixerService* service = nullptr) : service_(service) {}

  std::string GetSoundCardList() override;
  bool SetMixerSource(int32_t mixerIndex, int32_t componentType, unaBool32 forPlayback, uint32_t value) override;

private:
  unaMsMixerService* service_;
};

}  // namespace tonvell
