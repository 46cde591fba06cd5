// The PipeWire backend of the mixer service: every card of the graph is a mixer, numbered as
// pipewireCardMap numbers them (the wave service numbers its devices the same way).
//
// Mixer i is card i; its product name is the card's description. Every mixerGetNumDevs takes a fresh
// look at the graph. The cards have no lines yet: no volume, no input selection.
#pragma once

#include <vector>

#include "mixerModelService.h"

class pipewireConnection;

class pipewireMixerService final : public mixerModelService {
public:
  // Presents the graph of `connection`; the default is the process's one connection.
  explicit pipewireMixerService(pipewireConnection* connection = nullptr);

private:
  void refresh() override;
  MMRESULT writeControl(uint32_t mixerId, const control& ctl, const std::vector<uint8_t>& newData) override;

  pipewireConnection& connection_;
};
