/*
 * Passes each call to the global routine of the same name; without the leading :: the name would
 * find the member itself.
 */
#include "mixerRoutines.h"

#include "unaMixerRoutines.h"

namespace tonvell {

std::string MixerRoutines::GetSoundCardList() { return ::GetSoundCardList(service_); }

bool MixerRoutines::SetMixerSource(int32_t mixerIndex, int32_t componentType, unaBool32 forPlayback, uint32_t value) {
  return ::SetMixerSource(mixerIndex, componentType, forPlayback, value, service_);
}

}  // namespace tonvell
