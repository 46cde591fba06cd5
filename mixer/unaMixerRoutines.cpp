/*
 * Both routines build a temporary unaMsMixerSystem over the given service, select a mixer in it
 * and work on that selection. The list routine visits the mixers in index order and joins their
 * names. The source routine first finds the destination line, then the source's position on it,
 * and last makes the change there.
 */
#include "unaMixerRoutines.h"

#include "unaMixerText.h"
#include "unaMsMixerSystem.h"
#include "unaStringList.h"

std::string GetSoundCardList(unaMsMixerService* service) {
  unaMsMixerSystem mixers(true, service);
  unaStringList names(true);
  // The name is read from the selected mixer, so the selection has to come first in each round.
  for (int32_t i = 0; i < mixers.getMixerCount(); ++i) {
    mixers.selectMixer(static_cast<uint32_t>(i), 0);
    const std::u16string name = mixers.getMixerName();
    names.addText(unaMixerWideToUtf8(name.c_str(), name.size()));
  }
  std::string text;
  for (int32_t i = 0; i < static_cast<int32_t>(names.count()); ++i) text += names.getText(i) + "\r\n";
  return text;
}

namespace {

// Where the source of a component type is looked for: these types as they are, every other one as
// the telephone source, and -1 not at all (the destination line itself).
bool isLookedUpAsIs(int32_t componentType) {
  switch (componentType) {
    case MIXERLINE_COMPONENTTYPE_SRC_DIGITAL:
    case MIXERLINE_COMPONENTTYPE_SRC_LINE:
    case MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE:
    case MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER:
    case MIXERLINE_COMPONENTTYPE_SRC_ANALOG:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool SetMixerSource(int32_t mixerIndex, int32_t componentType, unaBool32 forPlayback, uint32_t value,
                    unaMsMixerService* service) {
  // Must come before the cast below, which would turn -1 into 4294967295.
  if (mixerIndex < 0) return false;
  unaMsMixerSystem mixers(true, service);
  mixers.selectMixer(static_cast<uint32_t>(mixerIndex), 0);
  const bool playback = forPlayback != 0;
  const int32_t destination = mixers.getLineIndex(playback, false);

  // Position -1 with found still true is the case of the destination line itself; a failed search
  // also gives a negative position but clears found.
  int32_t position = -1;
  bool found = true;
  if (componentType != -1) {
    const uint32_t lookedFor =
        isLookedUpAsIs(componentType) ? static_cast<uint32_t>(componentType) : MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE;
    position = mixers.getConnectionIndex(destination, lookedFor, true);
    found = position >= 0;
  }
  if (!found) return false;
  if (playback)
    mixers.setMute(destination, position, value != 0);
  else
    mixers.selectRecordingSource(position, false);
  return true;
}
