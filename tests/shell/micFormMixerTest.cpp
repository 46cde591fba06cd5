// The main window over the mixer subsystem's real routines, on the simulated mixer.
#include "TMicForm.h"
#include "mixerRoutines.h"
#include "shellFakes.h"
#include "simMixerFixtures.h"
#include "simMixerService.h"
#include "testTempDir.h"

#include <QAction>
#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace shelltest;

namespace {

TEST(MicFormOnTheMixer, ListsTheCardsAndChoosesTheInputOnMixerZero) {
  const testTempDir tempDir("tonvell-mixer");
  const fs::path& dir = tempDir.path();
  simMixerService service({typicalCard("First Card"), typicalCard("Second Card")});
  EventLog log;
  tonvell::MicFormServices s;
  s.createWaveIn = [&] { return std::make_unique<FakePipe>("waveIn0", log); };
  s.createWaveOut = [&] { return std::make_unique<FakePipe>("waveOut0", log); };
  s.mixer = std::make_shared<tonvell::MixerRoutines>(&service);
  s.desktop = std::make_shared<FakeDesktop>();
  s.settingsPath = (dir / "Tonvellset.ini").string();
  s.trayAvailable = [] { return true; };
  tonvell::TMicForm form(std::move(s));

  ASSERT_EQ(form.CB_SndList->count(), 2);
  EXPECT_EQ(form.CB_SndList->itemText(0), "First Card");
  EXPECT_EQ(form.CB_SndList->itemText(1), "Second Card");
  EXPECT_TRUE(form.ID_MicIn->isChecked());

  // The microphone was chosen at start on mixer 0 only; the line input command moves the choice.
  const auto afterStart = service.writes();
  for (const auto& w : afterStart) EXPECT_EQ(w.mixerId, 0u);
  service.clearWrites();
  form.ID_LineIn->trigger();
  const auto afterLine = service.writes();
  ASSERT_FALSE(afterLine.empty());
  EXPECT_EQ(afterLine.back().mixerId, 0u);
  EXPECT_TRUE(form.ID_LineIn->isChecked());
  EXPECT_FALSE(form.ID_MicIn->isChecked());
  EXPECT_EQ(service.openHandleCount(), 0u);  // nothing stays open between commands
}

}  // namespace
