// One control of a mixer line (volume, mute, recording selector, ...), with a snapshot of its values.
#pragma once

#include <cstdint>
#include <vector>

#include "unaMsMixerObject.h"
#include "unaMsMixerService.h"
#include "unaRecordList.h"
#include "unaStringList.h"

class unaMsMixerLine;

class unaMsMixerControl : public unaMsMixerObject {
public:
  // Copies the record, prepares the value request and reads item names and values.
  unaMsMixerControl(unaMsMixerLine* line, const MIXERCONTROLW& control);
  ~unaMsMixerControl() override;

  unaMsMixerControl(const unaMsMixerControl&) = delete;
  unaMsMixerControl& operator=(const unaMsMixerControl&) = delete;

  uint32_t getControlID() const { return info_.dwControlID; }
  bool isClass(uint32_t cls) const { return controlClass_ == cls; }
  // A flag of 0xFFFFFFFF (-1) stands for MIXERCONTROL_CONTROLF_DISABLED. MULTIPLE also holds
  // whenever the control reports items.
  bool hasFlag(uint32_t flag) const;
  // Selector controls carry item names.
  bool isSelector() const;

  // Reads the item names (once, selector controls only) and the current values.
  MIXERCONTROLDETAILS* readDetails();
  // The item-name record of (channel, item), or null.
  const MIXERCONTROLDETAILS_LISTTEXTA* getListItem(int32_t channel, int32_t item);

  // Change batches: the values are written to the mixer when the outermost batch closes.
  void beginUpdate();
  void endUpdate();
  void applyDetails();

  // Sets a boolean value (1 or 0) on one channel, or on every channel for channel < 0, and writes it.
  // On a MUX a true value chooses the item and deselects the others; a false one changes nothing.
  void setBoolValue(bool value, int32_t channel, uint32_t item);

  // The 32-bit value of (channel, item) in the snapshot; 0 when there is none.
  int32_t getValue(uint32_t channel, uint32_t item) const;

  int32_t updateCount() const { return updateCount_; }
  uint32_t controlType() const { return controlType_; }
  uint32_t controlClass() const { return controlClass_; }
  uint32_t controlSubclass() const { return controlSubclass_; }
  uint32_t controlUnits() const { return controlUnits_; }
  uint32_t multipleItems() const { return multipleItems_; }
  const MIXERCONTROLW& info() const { return info_; }
  const MIXERCONTROLDETAILS& details() const { return details_; }
  unaMsMixerLine* line() const { return line_; }
  unaRecordList& listItems() { return listItems_; }
  unaStringList& listNames() { return listNames_; }
  bool listTextsLoaded() const { return listTextsLoaded_; }

private:
  unaMsMixerService& service() const;
  uint32_t mixerIndex() const;
  // The value at a position of the buffer, or null when it lies outside or values are not 32-bit.
  int32_t* valueAt(size_t position);
  const int32_t* valueAt(size_t position) const;
  void setChannel(bool value, uint32_t channel, uint32_t item);

  int32_t updateCount_ = 0;
  uint32_t controlType_ = 0;
  uint32_t controlClass_ = 0;
  uint32_t controlSubclass_ = 0;
  uint32_t controlUnits_ = 0;
  uint32_t multipleItems_ = 0;
  MIXERCONTROLW info_{};
  MIXERCONTROLDETAILS details_{};
  std::vector<uint8_t> buffer_;  // the value buffer details_.paDetails points to
  unaMsMixerLine* line_;
  unaRecordList listItems_{true};
  unaStringList listNames_{true};
  bool listTextsLoaded_ = false;
};
