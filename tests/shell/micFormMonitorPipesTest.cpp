// The feedback guard of the window over the real pipe components on the simulated service.
// Before any Qt header: Qt's "forever" keyword macro would clash with a name in it.
#include "simWaveService.h"

#include "TMicForm.h"
#include "monitorControls.h"
#include "pipeServicesOnSim.h"
#include "qtPolling.h"
#include "shellFakes.h"
#include "trayIconHost.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using namespace shelltest;
using tonvell::TMicForm;

namespace {

// The guard over the real pipe components on the simulated service: a full-scale signal mutes the
// monitor (playback then carries silence), a normal one never does.
class MonitorOnThePipes : public ::testing::Test {
protected:
  std::unique_ptr<TMicForm> start(int16_t sample) {
    dir_ = fs::temp_directory_path() / ("tonvell-monitor-pipes-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    sim_.setKeepPlayed(true);
    sim_.setSpeed(10);  // the guard counts frames: its second of sound passes in a tenth of one
    sim_.setGenerator([sample](uint8_t* data, uint32_t len, uint64_t) {
      for (uint32_t i = 0; i + 1 < len; i += 2) std::memcpy(data + i, &sample, 2);
    });
    tonvell::MicFormServices s = pipeServicesOnSim(sim_, log_, dir_);
    return std::make_unique<TMicForm>(std::move(s));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the window's event loop until `ms` of sound has been played.
  void playFor(uint32_t ms) {
    const uint64_t until = sim_.playedBytes() + uint64_t(ms) * 22050 / 1000 * 4;
    eventually([&] { return sim_.playedBytes() >= until; }, std::chrono::seconds(20), std::chrono::milliseconds(20),
               runEventsBetweenLooks{});
  }

  static bool silent(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  }

  fs::path dir_;
  simWaveService sim_;
  EventLog log_;
};

TEST_F(MonitorOnThePipes, FullScaleCaptureMutesThePlayback) {
  auto form = start(32767);
  playFor(1500);
  ASSERT_TRUE(form->Monitor->muted());
  EXPECT_EQ(form->TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Warning);
  sim_.takePlayed();
  playFor(300);  // what was queued before the mute has played by now
  sim_.takePlayed();
  playFor(400);
  const std::vector<uint8_t> after = sim_.takePlayed();
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(silent(after)) << "the monitor still plays after the guard muted it";
}

TEST_F(MonitorOnThePipes, NormalCaptureNeverMutes) {
  auto form = start(8000);  // -12 dBFS
  playFor(2500);
  EXPECT_FALSE(form->Monitor->muted());
  const std::vector<uint8_t> played = sim_.takePlayed();
  EXPECT_FALSE(silent(played));
}

}  // namespace
