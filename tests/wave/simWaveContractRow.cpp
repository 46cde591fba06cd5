// The simulated card's row of the wave service contract: at the real rate; it stalls while it holds
// its buffers and dies as a card that is unplugged does (its streams lost, every open refused).
#include <memory>

#include "simWaveService.h"
#include "waveBackendRow.h"

waveBackendRow contractRow() {
  waveBackendRow row{"sim", [] { return std::unique_ptr<unaWaveService>(std::make_unique<simWaveService>()); }};
  row.floatSamples = false;  // PCM only
  row.stall = [](unaWaveService& svc) { static_cast<simWaveService&>(svc).setHoldBuffers(true); };
  row.resume = [](unaWaveService& svc) { static_cast<simWaveService&>(svc).setHoldBuffers(false); };
  row.kill = [](unaWaveService& svc) {
    auto& sim = static_cast<simWaveService&>(svc);
    sim.failCall(simWaveCall::open, MMSYSERR_NODRIVER, simWaveService::forever);
    sim.loseStreams(true, MMSYSERR_NODRIVER);
    sim.loseStreams(false, MMSYSERR_NODRIVER);
  };
  row.stallMs = 500;
  return row;
}
