#include "pipewireMixerService.h"

#include "pipewireCardMap.h"
#include "pipewireConnection.h"

namespace {
// Bound on the daemon's first answer when the card list is asked for.
constexpr uint32_t kConnectTimeoutMs = 2000;
}  // namespace

pipewireMixerService::pipewireMixerService(pipewireConnection* connection)
    : connection_(connection ? *connection : pipewireConnection::shared()) {}

void pipewireMixerService::refresh() {
  // A daemon that does not answer has no card: the sound card list is empty, as without cards.
  pipewireGraphSnapshot graph;
  if (connection_.connected() || connection_.connect(kConnectTimeoutMs)) graph = connection_.snapshot();
  std::vector<mixerDescription> mixers;
  for (const pipewireCardEntry& card : pipewireCardMap(graph)) {
    mixerDescription mixer;
    mixer.name = card.description;
    mixers.push_back(std::move(mixer));
  }
  setMixers(mixers);
}

MMRESULT pipewireMixerService::writeControl(uint32_t, const control&, const std::vector<uint8_t>&) {
  return MMSYSERR_NOTSUPPORTED;
}
