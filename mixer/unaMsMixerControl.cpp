/*
 * Holds one control's record together with a snapshot of its values, and writes changed values
 * back through the mixer service. The constructor fills the request in details_ and calls
 * readDetails, which loads item names for selectors and then the values. Names and values pass
 * through the same buffer_, with the names copied out before the values replace them. Setters
 * change the snapshot between beginUpdate and endUpdate, and closing the outermost batch sends the
 * whole buffer.
 */
#include "unaMsMixerControl.h"

#include <algorithm>
#include <cstring>

#include "unaHeapBlocks.h"
#include "unaMixerText.h"
#include "unaMsMixerDevice.h"
#include "unaMsMixerLine.h"

namespace {

constexpr uint32_t listTextSize = sizeof(MIXERCONTROLDETAILS_LISTTEXTA);

// Bytes of one value, by the control's units; 0 when the units are unknown.
uint32_t valueSizeFor(uint32_t units, const MIXERCONTROLW& info) {
  switch (units) {
    case MIXERCONTROL_CT_UNITS_CUSTOM:
      // The record itself states the size of a custom value, and it may be 0, which the caller
      // treats as nothing to read.
      return info.Metrics.cbCustomData;
    case MIXERCONTROL_CT_UNITS_BOOLEAN:
    case MIXERCONTROL_CT_UNITS_SIGNED:
    case MIXERCONTROL_CT_UNITS_UNSIGNED:
    case MIXERCONTROL_CT_UNITS_DECIBELS:
    case MIXERCONTROL_CT_UNITS_PERCENT:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

unaMsMixerControl::unaMsMixerControl(unaMsMixerLine* line, const MIXERCONTROLW& control) : line_(line) {
  info_ = control;
  controlType_ = info_.dwControlType;
  multipleItems_ = info_.cMultipleItems;
  controlClass_ = controlType_ & MIXERCONTROL_CT_CLASS_MASK;
  controlSubclass_ = controlType_ & MIXERCONTROL_CT_SUBCLASS_MASK;
  controlUnits_ = controlType_ & MIXERCONTROL_CT_UNITS_MASK;

  details_.cbStruct = sizeof(MIXERCONTROLDETAILS);
  details_.dwControlID = getControlID();
  details_.cMultipleItems = hasFlag(MIXERCONTROL_CONTROLF_MULTIPLE) ? multipleItems_ : 0;
  // The channel count sets the buffer size: none for a custom control, one shared by the whole
  // line for a uniform one, otherwise one per line channel.
  if (controlClass_ == MIXERCONTROL_CT_CLASS_CUSTOM)
    details_.cChannels = 0;
  else if (hasFlag(MIXERCONTROL_CONTROLF_UNIFORM))
    details_.cChannels = 1;
  else
    details_.cChannels = line_->info().cChannels;
  // Has to come last, since it uses the masks and the request set up above.
  readDetails();
}

unaMsMixerControl::~unaMsMixerControl() = default;

unaMsMixerService& unaMsMixerControl::service() const { return line_->device()->service(); }

uint32_t unaMsMixerControl::mixerIndex() const { return line_->device()->mixerIndex(); }

bool unaMsMixerControl::hasFlag(uint32_t flag) const {
  // Without this replacement a flag of all ones would match whenever some flag is set.
  if (flag == 0xFFFFFFFFu) flag = MIXERCONTROL_CONTROLF_DISABLED;
  if (info_.fdwControl & flag) return true;
  return flag == MIXERCONTROL_CONTROLF_MULTIPLE && multipleItems_ != 0;
}

bool unaMsMixerControl::isSelector() const {
  switch (controlType_) {
    case MIXERCONTROL_CONTROLTYPE_EQUALIZER:
    case MIXERCONTROL_CONTROLTYPE_MUX:
    case MIXERCONTROL_CONTROLTYPE_MIXER:
    case MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT:
    case MIXERCONTROL_CONTROLTYPE_SINGLESELECT:
      return true;
    default:
      return isClass(MIXERCONTROL_CT_CLASS_LIST);
  }
}

MIXERCONTROLDETAILS* unaMsMixerControl::readDetails() {
  const bool multiple = hasFlag(MIXERCONTROL_CONTROLF_MULTIPLE);
  // The names are loaded once. After a failure listTextsLoaded_ stays false, so the next
  // readDetails tries again.
  if (!listTextsLoaded_ && isSelector()) {
    const size_t records = size_t{details_.cChannels} * (multiple ? multipleItems_ : 1);
    details_.cbDetails = listTextSize;
    buffer_.assign(records * listTextSize, 0);
    details_.paDetails = buffer_.data();
    listItems_.clear();
    listNames_.clear();
    if (checkResult(service().mixerGetControlDetailsA(mixerIndex(), &details_, MIXER_GETCONTROLDETAILSF_LISTTEXT))) {
      for (size_t i = 0; i < records; ++i) {
        const uint8_t* record = buffer_.data() + i * listTextSize;
        // The record needs its own copy because buffer_ is reused for the values below.
        listItems_.add(allocCopy(listTextSize, record));
        listNames_.addText(unaMixerNarrowToString(
            reinterpret_cast<const MIXERCONTROLDETAILS_LISTTEXTA*>(record)->szName, MIXER_LONG_NAME_CHARS));
      }
      listTextsLoaded_ = true;
    }
  }

  const uint32_t size = valueSizeFor(controlUnits_, info_);
  if (size == 0) {
    // No values to read. The buffer may still hold item names: a later write must not send them.
    details_.cbDetails = 0;
    return &details_;
  }
  // A custom control asks with no channels but still answers one value.
  const size_t channels = std::max<uint32_t>(details_.cChannels, 1);
  details_.cbDetails = size;
  // Values lie channel by channel: two channels of three 4-byte items take 24 bytes. The pointer
  // is set again afterwards because assign may move the buffer.
  buffer_.assign((multiple ? details_.cMultipleItems : 1) * channels * size, 0);
  details_.paDetails = buffer_.data();
  // The answer is not needed: after a failure the values stay zero.
  service().mixerGetControlDetailsA(mixerIndex(), &details_, MIXER_GETCONTROLDETAILSF_VALUE);
  return &details_;
}

const MIXERCONTROLDETAILS_LISTTEXTA* unaMsMixerControl::getListItem(int32_t channel, int32_t item) {
  if (hasFlag(MIXERCONTROL_CONTROLF_UNIFORM)) channel = 0;
  // With four items per channel, item 2 of channel 1 is at position 6. Without MULTIPLE there is
  // one record per channel and item is ignored.
  const int64_t position =
      hasFlag(MIXERCONTROL_CONTROLF_MULTIPLE) ? int64_t{item} + int64_t{channel} * multipleItems_ : int64_t{channel};
  if (position < 0 || position >= listItems_.count()) return nullptr;
  return static_cast<const MIXERCONTROLDETAILS_LISTTEXTA*>(listItems_.get(static_cast<int32_t>(position)));
}

void unaMsMixerControl::beginUpdate() { ++updateCount_; }

void unaMsMixerControl::endUpdate() {
  // The count stops at 0, so an endUpdate without a matching beginUpdate still writes.
  updateCount_ = std::max(updateCount_ - 1, 0);
  if (updateCount_ == 0) applyDetails();
}

void unaMsMixerControl::applyDetails() {
  // The result is not passed on and the snapshot keeps the new values even when the mixer refuses
  // them; readDetails fetches what the mixer holds.
  service().mixerSetControlDetails(mixerIndex(), &details_, MIXER_SETCONTROLDETAILSF_VALUE);
}

int32_t* unaMsMixerControl::valueAt(size_t position) {
  // Refuses other value widths, a request that does not point at buffer_, and positions past the
  // end: with 8 bytes, position 1 is the last valid one.
  if (details_.cbDetails != 4 || details_.paDetails != buffer_.data() || (position + 1) * 4 > buffer_.size())
    return nullptr;
  return reinterpret_cast<int32_t*>(buffer_.data()) + position;
}

const int32_t* unaMsMixerControl::valueAt(size_t position) const {
  return const_cast<unaMsMixerControl*>(this)->valueAt(position);
}

int32_t unaMsMixerControl::getValue(uint32_t channel, uint32_t item) const {
  // Uses the same layout as readDetails, and item is ignored without MULTIPLE.
  const size_t position =
      hasFlag(MIXERCONTROL_CONTROLF_MULTIPLE) ? item + size_t{channel} * details_.cMultipleItems : channel;
  const int32_t* v = valueAt(position);
  return v ? *v : 0;
}

void unaMsMixerControl::setChannel(bool value, uint32_t channel, uint32_t item) {
  // Positions outside the value buffer are left alone.
  const size_t items = details_.cMultipleItems;
  if (!hasFlag(MIXERCONTROL_CONTROLF_MULTIPLE)) {
    if (int32_t* v = valueAt(channel)) *v = value ? 1 : 0;
  } else if (controlType_ != MIXERCONTROL_CONTROLTYPE_MUX) {
    // Keeps a too large item from reaching the next channel: with four items, item 5 of channel 0
    // would land on item 1 of channel 1.
    if (item < items)
      if (int32_t* v = valueAt(item + channel * items)) *v = value ? 1 : 0;
  } else if (value) {
    // Choosing item 2 of four writes 0 0 1 0 for this channel.
    for (size_t j = 0; j < items; ++j)
      if (int32_t* v = valueAt(j + channel * items)) *v = j == item ? 1 : 0;
  }
}

void unaMsMixerControl::setBoolValue(bool value, int32_t channel, uint32_t item) {
  // The batch gathers the channels into one write, and inside a caller's own batch the write waits
  // until that one closes.
  beginUpdate();
  if (hasFlag(MIXERCONTROL_CONTROLF_UNIFORM)) channel = 0;
  uint32_t c = channel < 0 ? 0 : static_cast<uint32_t>(channel);
  for (;;) {
    setChannel(value, c, item);
    // A channel of 0 or more ends the loop after one pass. For -1 on two channels c runs through 0
    // and 1, and even with no channels position 0 is set once.
    if (channel >= 0 || ++c >= details_.cChannels) break;
  }
  endUpdate();
}
