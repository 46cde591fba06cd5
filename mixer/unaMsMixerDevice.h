// One mixer (in practice one sound card) with its destination lines.
#pragma once

#include <cstdint>

#include "unaMsMixerObject.h"
#include "unaMsMixerService.h"
#include "unaObjectList.h"

class unaMsMixerSystem;
class unaMsMixerLine;

class unaMsMixerDevice : public unaMsMixerObject {
public:
  // Reads the capabilities and builds every destination line.
  unaMsMixerDevice(unaMsMixerSystem* system, uint32_t mixerIndex);
  ~unaMsMixerDevice() override;

  unaMsMixerDevice(const unaMsMixerDevice&) = delete;
  unaMsMixerDevice& operator=(const unaMsMixerDevice&) = delete;

  // The capabilities, or null when they could not be read (they stay zero-filled).
  MIXERCAPSW* readCaps();
  void enumLines();

  bool isOpen() const { return handle_ != nullptr; }
  virtual bool open();
  virtual bool close();
  void setActive(bool active);

  int32_t getLineCount() const;
  unaMsMixerLine* getLine(int32_t index) const;
  unaMsMixerLine* findLineByComponentType(uint32_t type) const;
  unaMsMixerLine* findLineByTargetType(uint32_t type) const;

  unaMsMixerService& service() const;

  uint32_t mixerIndex() const { return mixerIndex_; }
  HMIXER handle() const { return handle_; }
  uintptr_t callbackWindow() const { return callbackWindow_; }
  void setCallbackWindow(uintptr_t window) { callbackWindow_ = window; }
  const MIXERCAPSW& caps() const { return caps_; }
  unaMsMixerSystem* system() const { return system_; }
  unaObjectList& lines() { return lines_; }

private:
  uint32_t mixerIndex_;
  HMIXER handle_ = nullptr;
  uintptr_t callbackWindow_ = 0;
  MIXERCAPSW caps_{};
  unaMsMixerSystem* system_;
  unaObjectList lines_{true};
};
