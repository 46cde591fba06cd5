// A destination line of a mixer (with its source lines) or a source line, with its controls.
#pragma once

#include <cstdint>
#include <memory>

#include "unaMsMixerObject.h"
#include "unaMsMixerService.h"
#include "unaObjectList.h"

class unaMsMixerDevice;
class unaMsMixerControl;

class unaMsMixerLine : public unaMsMixerObject {
public:
  // At most this many source lines are kept per destination.
  static constexpr uint32_t maxConnections = 128;

  // Reads the line, then (destination lines) builds its source lines, then its controls.
  unaMsMixerLine(unaMsMixerDevice* device, uint32_t destination, bool sourceLine, uint32_t source);
  ~unaMsMixerLine() override;

  unaMsMixerLine(const unaMsMixerLine&) = delete;
  unaMsMixerLine& operator=(const unaMsMixerLine&) = delete;

  // The line record, or null when it could not be read.
  MIXERLINEW* readInfo(bool sourceLine);
  // Builds the source lines from the highest source index down to 0, at most maxConnections.
  void enumConnections();
  void enumControls();

  // Source lines by list position; none on a source line.
  unaMsMixerLine* getConnection(int32_t position) const;
  int32_t getConnectionCount() const;
  unaMsMixerControl* getControl(int32_t position) const;
  int32_t getControlCount() const;

  const MIXERLINEW& info() const { return info_; }
  unaMsMixerDevice* device() const { return device_; }
  unaObjectList* connections() const { return connections_.get(); }
  unaObjectList& controls() { return controls_; }

private:
  unaMsMixerService& service() const;
  uint32_t mixerIndex() const;

  MIXERLINEW info_{};
  unaMsMixerDevice* device_;
  std::unique_ptr<unaObjectList> connections_;  // destination lines only
  unaObjectList controls_{true};
};
