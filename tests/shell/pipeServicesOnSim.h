// The main window's services over the real pipe components on a simulated wave service: fakes for
// the mixer and the desktop, the settings file in a folder of the test's own.
#pragma once

// Before any Qt header: Qt's "forever" keyword macro would clash with a name in it.
#include "simWaveService.h"

#include "TMicForm.h"
#include "pipeComponent.h"
#include "shellFakes.h"

#include <filesystem>
#include <memory>

namespace shelltest {

inline tonvell::MicFormServices pipeServicesOnSim(simWaveService& sim, EventLog& log,
                                                  const std::filesystem::path& dir) {
  tonvell::MicFormServices s;
  s.createWaveIn = [&sim] { return std::make_unique<tonvell::PipeComponent<TunavclWaveInDevice>>(&sim); };
  s.createWaveOut = [&sim] { return std::make_unique<tonvell::PipeComponent<TunavclWaveOutDevice>>(&sim); };
  s.mixer = std::make_shared<FakeMixer>(log);
  s.desktop = std::make_shared<FakeDesktop>();
  s.settingsPath = (dir / "Tonvellset.ini").string();
  s.trayAvailable = [] { return true; };
  return s;
}

}  // namespace shelltest
