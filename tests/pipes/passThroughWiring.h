// The program's pass-through wiring: a capture component at 22050 Hz with level measurement on,
// whose data handler writes every buffer into an active playback component that does not follow
// the capture component's activation. Shared by the simulated and the sound-server tests.
#pragma once

#include "unaVCIDE.h"

#include <atomic>
#include <mutex>
#include <vector>

struct passThroughWiring {
  // keepCopy: also keep every captured byte for a later comparison.
  explicit passThroughWiring(unaWaveService* service, bool keepCopy = true)
      : waveIn0(nullptr, service), waveOut0(nullptr, service), keepCopy(keepCopy) {
    // As the window loads its stored settings: recorded first, applied by Loaded.
    waveIn0.beginLoading();
    waveOut0.beginLoading();
    for (unavclInOutWavePipe* pipe :
         {static_cast<unavclInOutWavePipe*>(&waveIn0), static_cast<unavclInOutWavePipe*>(&waveOut0)}) {
      pipe->setPcm_samplesPerSec(22050);
      pipe->setPcm_bitsPerSample(16);
      pipe->setPcm_numChannels(2);
    }
    waveIn0.setCalcVolume(true);
    waveOut0.setAutoActivate(false);
    waveOut0.setActive(true);
    waveIn0.onDataAvailable = [this](unavclInOutPipe*, void* data, uint32_t len) { waveIn0DataAvailable(data, len); };
    waveIn0.endLoading();
    waveOut0.endLoading();
  }

  // The handler: every buffer goes into the playback component. A copy is kept for the comparison.
  void waveIn0DataAvailable(void* data, uint32_t len) {
    if (keepCopy) {
      std::lock_guard guard(capturedLock);
      const auto* bytes = static_cast<const uint8_t*>(data);
      captured.insert(captured.end(), bytes, bytes + len);
    }
    if (waveOut0.active() && waveOut0.write(data, len, nullptr) != int32_t(len)) refused.fetch_add(len);
  }

  std::vector<uint8_t> capturedBytes() {
    std::lock_guard guard(capturedLock);
    return captured;
  }

  TunavclWaveInDevice waveIn0;
  TunavclWaveOutDevice waveOut0;
  const bool keepCopy;
  std::mutex capturedLock;
  std::vector<uint8_t> captured;
  std::atomic<uint64_t> refused{0};
};
