// Root of the mixer tree: every mixer of the system, one of them selected for the jobs below.
//
// The tree is a snapshot built in one pass; it is meant to live for one job. Connection positions
// are positions in a destination's list of source lines, which runs from the highest source index
// down. Destination indices outside the mixer's destinations mean "no line" everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "unaMsMixerService.h"
#include "unaObject.h"
#include "unaObjectList.h"

class unaMsMixerDevice;
class unaMsMixerLine;
class unaMsMixerControl;

class unaMsMixerSystem : public unaObject {
public:
  // enumOnCreate builds the whole tree before the constructor returns. service: the mixer service to
  // use; null for the process-wide default.
  explicit unaMsMixerSystem(bool enumOnCreate, unaMsMixerService* service = nullptr);
  ~unaMsMixerSystem() override;

  unaMsMixerSystem(const unaMsMixerSystem&) = delete;
  unaMsMixerSystem& operator=(const unaMsMixerSystem&) = delete;

  // Builds the devices once.
  void enumerate();

  int32_t getMixerCount() const;
  unaMsMixerDevice* getMixer(int32_t index) const;
  // Closes the selected mixer and opens the one at index; 0xFFFFFFFF (-1) only closes. True when a
  // mixer is selected, whether or not it opened.
  bool selectMixer(uint32_t index, uintptr_t callbackWindow = 0);
  // The selected mixer's product name; empty when none is selected.
  std::u16string getMixerName() const;
  int32_t getDestinationCount() const;

  // Index of the selected mixer's playback or recording destination, or -1; see the fallbacks in
  // the source. The result may lie beyond the destinations, which every user reads as no line.
  int32_t getLineIndex(bool forPlayback, bool noFallback) const;
  // Position of a source line of that type on the destination, or -1. With mostControls the one with
  // the most controls; on equal counts the first met (the higher source index).
  int32_t getConnectionIndex(int32_t destination, uint32_t componentType, bool mostControls) const;
  // The destination line (connection < 0) or its source line at that position; null when absent.
  unaMsMixerLine* getLine(int32_t destination, int32_t connection) const;
  // The first control of that line of this type and class; null when none.
  unaMsMixerControl* getControl(int32_t destination, int32_t connection, uint32_t controlType,
                                uint32_t controlClass) const;
  // Sets the line's MUTE switch on all channels; false when it has none.
  bool setMute(int32_t destination, int32_t connection, bool mute);
  // Makes the source line at that position of the recording destination the chosen item of the first
  // recording selector that lists it. True exactly when a selector held it; otherwise, with
  // unmuteIfNoSelector, the source's own MUTE switch is turned off instead.
  bool selectRecordingSource(int32_t connection, bool unmuteIfNoSelector);

  unaMsMixerService& service() const { return service_; }
  bool enumOnCreate() const { return enumOnCreate_; }
  bool enumerated() const { return enumerated_; }
  unaObjectList& mixers() { return mixers_; }
  unaMsMixerDevice* selected() const { return selected_; }

protected:
  // Rebuilds the device list from the mixer service.
  virtual void doEnumerate();

private:
  unaMsMixerService& service_;
  bool enumOnCreate_;
  bool enumerated_ = false;
  unaObjectList mixers_{true};
  unaMsMixerDevice* selected_ = nullptr;
};
