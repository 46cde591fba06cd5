// The main window over the real pipe components, on the simulated wave service: what is captured
// reaches playback byte for byte, and exit closes capture before playback.
// Before any Qt header: Qt's "forever" keyword macro would clash with a name in it.
#include "simWaveService.h"

#include "TMicForm.h"
#include "pipeComponent.h"
#include "shellFakes.h"

#include <QAction>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace shelltest;

namespace {

TEST(MicFormOnThePipes, PassesCapturedSoundToPlaybackUnchanged) {
  const fs::path dir = fs::temp_directory_path() / ("tonvell-pipes-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  simWaveService sim;
  sim.setKeepPlayed(true);
  std::vector<uint8_t> sound(3528 * 10);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  sim.feedCapture(sound.data(), sound.size());

  EventLog log;
  tonvell::MicFormServices s;
  s.createWaveIn = [&] { return std::make_unique<tonvell::PipeComponent<TunavclWaveInDevice>>(&sim); };
  s.createWaveOut = [&] { return std::make_unique<tonvell::PipeComponent<TunavclWaveOutDevice>>(&sim); };
  s.mixer = std::make_shared<FakeMixer>(log);
  s.desktop = std::make_shared<FakeDesktop>();
  s.settingsPath = (dir / "Tonvellset.ini").string();
  s.trayAvailable = [] { return true; };
  auto form = std::make_unique<tonvell::TMicForm>(std::move(s));

  ASSERT_TRUE(form->waveIn0->active());
  ASSERT_TRUE(form->waveOut0->active());
  EXPECT_EQ(sim.openStreams(true), 1u);
  EXPECT_EQ(sim.openStreams(false), 1u);
  ASSERT_TRUE(sim.waitUntil([&] { return sim.playedBytes() >= sound.size(); }, 20000))
      << "played " << sim.playedBytes() << " of " << sound.size();

  // Playback may start with silence of its own; the captured bytes follow in one piece.
  const std::vector<uint8_t> played = sim.takePlayed();
  auto at = std::search(played.begin(), played.end(), sound.begin(), sound.begin() + 64);
  ASSERT_NE(at, played.end());
  ASSERT_GE(played.end() - at, static_cast<long>(sound.size()));
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), at));

  form->ID_Close->trigger();
  EXPECT_EQ(sim.openStreams(true), 0u);
  EXPECT_EQ(sim.openStreams(false), 1u);  // closing capture leaves playback open
  form->ID_Exit->trigger();
  form.reset();
  EXPECT_EQ(sim.openStreams(true), 0u);
  EXPECT_EQ(sim.openStreams(false), 0u);
  fs::remove_all(dir);
}

}  // namespace
