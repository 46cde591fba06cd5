/*
 * Fills the bundle of services: the wave entries are factories that build a new component on each
 * call, while the mixer and desktop are created once per bundle and shared.
 */
#include "programServices.h"

#include "desktopServices.h"
#include "mixerRoutines.h"
#include "pipeComponent.h"
#include "settingsLocation.h"
#include "waveServiceWatch.h"

namespace tonvell {

MicFormServices programServices() {
  MicFormServices s;
  s.createWaveIn = [] { return std::make_unique<PipeComponent<TunavclWaveInDevice>>(); };
  s.createWaveOut = [] { return std::make_unique<PipeComponent<TunavclWaveOutDevice>>(); };
  s.mixer = std::make_shared<MixerRoutines>();
  s.desktop = std::make_shared<QtDesktopServices>();
  s.settingsPath = settingsFilePath();
  // Components built above without a service use this same default.
  s.watchWaveService = waveServiceWatch(defaultWaveService());
  return s;
}

}  // namespace tonvell
