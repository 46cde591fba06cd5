/*
 * Builds the tree of mixer devices from the mixer service, keeps one of them selected and answers
 * questions about its lines and controls. enumerate() fills the owning list, selectMixer() points
 * selected_ into it, and the lookups walk from there to destination line, source line and control.
 * Building the tree selects nothing, so until selectMixer() succeeds those lookups give null, -1,
 * 0 or an empty name. Device pointers stay valid only until the list is rebuilt or destroyed.
 */
#include "unaMsMixerSystem.h"

#include "unaMsMixerControl.h"
#include "unaMsMixerDevice.h"
#include "unaMsMixerLine.h"

unaMsMixerSystem::unaMsMixerSystem(bool enumOnCreate, unaMsMixerService* service)
    : service_(service ? *service : unaMsMixerDefaultService()), enumOnCreate_(enumOnCreate) {
  // Runs what a derived class would do after construction; doEnumerate is this class's own here, so
  // a class that replaces it passes false and enumerates itself.
  if (enumOnCreate_) enumerate();
}

unaMsMixerSystem::~unaMsMixerSystem() {
  // The index 0xFFFFFFFF lies past the end of the list, so this only deactivates the selected
  // device. It has to precede clear(), which destroys the device selected_ points to.
  selectMixer(0xFFFFFFFFu, 0);
  mixers_.clear();
}

void unaMsMixerSystem::enumerate() {
  if (enumerated_) return;
  // Set before the work starts, so a call that comes back here while devices are being built
  // returns instead of starting over.
  enumerated_ = true;
  doEnumerate();
}

void unaMsMixerSystem::doEnumerate() {
  selected_ = nullptr;  // the devices it could point to go now
  mixers_.clear();
  const uint32_t n = service_.mixerGetNumDevs();
  for (uint32_t i = 0; i < n; ++i) unaMsMixerAdopt(mixers_, std::make_unique<unaMsMixerDevice>(this, i));
}

int32_t unaMsMixerSystem::getMixerCount() const { return static_cast<int32_t>(mixers_.count()); }

unaMsMixerDevice* unaMsMixerSystem::getMixer(int32_t index) const {
  if (index < 0 || index >= getMixerCount()) return nullptr;
  return static_cast<unaMsMixerDevice*>(mixers_.getObject(index));
}

bool unaMsMixerSystem::selectMixer(uint32_t index, uintptr_t callbackWindow) {
  if (selected_) {
    selected_->setActive(false);
    selected_ = nullptr;
  }
  if (index < static_cast<uint32_t>(getMixerCount())) selected_ = getMixer(static_cast<int32_t>(index));
  if (!selected_) return false;
  selected_->setCallbackWindow(callbackWindow);
  selected_->setActive(true);
  return true;
}

std::u16string unaMsMixerSystem::getMixerName() const {
  if (!selected_) return {};
  const char16_t* name = selected_->caps().szPname;
  size_t n = 0;
  while (n < MIXER_PNAME_CHARS && name[n] != 0) ++n;
  return std::u16string(name, n);
}

int32_t unaMsMixerSystem::getDestinationCount() const { return selected_ ? selected_->getLineCount() : 0; }

int32_t unaMsMixerSystem::getLineIndex(bool forPlayback, bool noFallback) const {
  if (!selected_) return -1;
  // Three looks, each taking the first destination in index order that matches.
  struct look {
    bool byTarget;
    uint32_t type;
  };
  static constexpr look playback[] = {{false, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},
                                      {false, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES},
                                      {true, MIXERLINE_TARGETTYPE_WAVEOUT}};
  // Both tables need the same number of entries: the conditional in the loop below yields an array
  // only when the two types match, and a range-based for cannot run over a pointer.
  static constexpr look recording[] = {{false, MIXERLINE_COMPONENTTYPE_DST_WAVEIN},
                                       {false, MIXERLINE_COMPONENTTYPE_DST_LINE},
                                       {true, MIXERLINE_TARGETTYPE_WAVEIN}};
  const int32_t count = selected_->getLineCount();
  // The type looked for is the outer loop, so preference beats position: with headphones at 0 and
  // speakers at 1, playback gives 1.
  for (const look& l : forPlayback ? playback : recording)
    for (int32_t i = 0; i < count; ++i) {
      const MIXERLINEW& info = selected_->getLine(i)->info();
      if ((l.byTarget ? info.Target.dwType : info.dwComponentType) == l.type) return i;
    }
  if (noFallback) return -1;

  // Nothing matched: guess from where the other direction lies.
  const int32_t other = getLineIndex(!forPlayback, true);
  // The call above passes noFallback, so the recursion ends after one level. Recording found at 1
  // puts playback at 0; recording found at 0 puts playback at 1, provided there are two lines.
  if (other > 0) return 0;
  if (other == 0) return count >= 2 ? 1 : -1;
  if (count < 1) return -1;
  // Neither direction was recognised. With a single destination, recording gives 1, which is past
  // the end, so callers have to check the line they get for null.
  return forPlayback ? 0 : 1;
}

int32_t unaMsMixerSystem::getConnectionIndex(int32_t destination, uint32_t componentType, bool mostControls) const {
  if (!selected_) return -1;
  const unaMsMixerLine* line = selected_->getLine(destination);
  if (!line) return -1;
  int32_t best = -1;
  // Starting at -1 lets a matching source without controls win over no match. Counts of 2, 5 and 5
  // give position 1, because only a strictly larger count replaces the best.
  int32_t bestControls = -1;
  for (int32_t p = 0; p < line->getConnectionCount(); ++p) {
    const unaMsMixerLine* source = line->getConnection(p);
    if (source->info().dwComponentType != componentType) continue;
    if (!mostControls) return p;
    if (source->getControlCount() > bestControls) {
      best = p;
      bestControls = source->getControlCount();
    }
  }
  return best;
}

unaMsMixerLine* unaMsMixerSystem::getLine(int32_t destination, int32_t connection) const {
  if (!selected_) return nullptr;
  unaMsMixerLine* line = selected_->getLine(destination);
  if (!line || connection < 0) return line;
  return line->getConnection(connection);
}

unaMsMixerControl* unaMsMixerSystem::getControl(int32_t destination, int32_t connection, uint32_t controlType,
                                                uint32_t controlClass) const {
  const unaMsMixerLine* line = getLine(destination, connection);
  if (!line) return nullptr;
  for (int32_t i = 0; i < line->getControlCount(); ++i) {
    unaMsMixerControl* control = line->getControl(i);
    if (control->controlClass() == controlClass && control->controlType() == controlType) return control;
  }
  return nullptr;
}

bool unaMsMixerSystem::setMute(int32_t destination, int32_t connection, bool mute) {
  unaMsMixerControl* control =
      getControl(destination, connection, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CT_CLASS_SWITCH);
  if (!control) return false;
  control->setBoolValue(mute, -1, 0);
  return true;
}

bool unaMsMixerSystem::selectRecordingSource(int32_t connection, bool unmuteIfNoSelector) {
  if (!selected_) return false;
  const int32_t d = getLineIndex(false, false);
  const unaMsMixerLine* destination = selected_->getLine(d);
  if (!destination) return false;
  const unaMsMixerLine* source = destination->getConnection(connection);
  if (!source) return false;

  for (int32_t i = 0; i < destination->getControlCount(); ++i) {
    unaMsMixerControl* control = destination->getControl(i);
    if (!control->isClass(MIXERCONTROL_CT_CLASS_LIST)) continue;
    for (uint32_t j = 0; j < control->multipleItems(); ++j) {
      const MIXERCONTROLDETAILS_LISTTEXTA* item = control->getListItem(0, static_cast<int32_t>(j));
      // Items are matched by line identifier, not by name or position, so a selector may list its
      // sources in another order than the mixer does.
      if (item && item->dwParam1 == source->info().dwLineID) {
        control->setBoolValue(true, 0, j);
        return true;
      }
    }
  }
  if (unmuteIfNoSelector) setMute(d, connection, false);
  return false;
}
