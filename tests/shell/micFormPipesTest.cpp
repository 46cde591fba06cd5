// The main window over the real pipe components, on the simulated wave service: what is captured
// reaches playback byte for byte, and exit closes capture before playback.
// Before any Qt header: Qt's "forever" keyword macro would clash with a name in it.
#include "simWaveService.h"

// Named before Qt's keyword macros are defined.
constexpr uint32_t kFailForever = simWaveService::forever;

#include "TMicForm.h"
#include "pipeServicesOnSim.h"
#include "qtPolling.h"
#include "shellFakes.h"
#include "trayIconHost.h"
#include "testTempDir.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTest>

#include <cstring>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace shelltest;

namespace {

TEST(MicFormOnThePipes, PassesCapturedSoundToPlaybackUnchanged) {
  const testTempDir tempDir("tonvell-pipes");
  const fs::path& dir = tempDir.path();
  simWaveService sim;
  sim.setKeepPlayed(true);
  std::vector<uint8_t> sound(3528 * 10);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  sim.feedCapture(sound.data(), sound.size());

  EventLog log;
  tonvell::MicFormServices s = pipeServicesOnSim(sim, log, dir);
  auto form = std::make_unique<tonvell::TMicForm>(std::move(s));

  ASSERT_TRUE(form->waveIn0->active());
  ASSERT_TRUE(form->waveOut0->active());
  EXPECT_EQ(sim.openStreams(true), 1u);
  EXPECT_EQ(sim.openStreams(false), 1u);
  ASSERT_TRUE(sim.waitUntil([&] { return sim.playedBytes() >= sound.size() + 2 * 3528; }, 20000))
      << "played " << sim.playedBytes() << " of " << sound.size();

  // Playback may start with silence of its own, and its start may splice away what captured sound
  // piled up while the card began to play (a chunk or two); from then on the captured bytes follow
  // in one piece.
  // (The sound repeats every 256 bytes: it is found by its end, which only silence follows.)
  const std::vector<uint8_t> played = sim.takePlayed();
  const auto end = std::find_end(played.begin(), played.end(), sound.end() - 64, sound.end());
  ASSERT_NE(end, played.end());
  const long tail = long(sound.size()) - 4 * 3528 - 64;
  ASSERT_GE(end - played.begin(), tail);
  EXPECT_TRUE(std::equal(sound.end() - 64 - tail, sound.end(), end - tail));

  form->ID_Close->trigger();
  EXPECT_EQ(sim.openStreams(true), 0u);
  EXPECT_EQ(sim.openStreams(false), 1u);  // closing capture leaves playback open
  form->ID_Exit->trigger();
  form.reset();
  EXPECT_EQ(sim.openStreams(true), 0u);
  EXPECT_EQ(sim.openStreams(false), 0u);
}

// The window over the real pipes on the simulated service, with the program's own timers.
class MicFormRecoveryOnThePipes : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tonvell-recovery-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    sim_.setKeepPlayed(false);
    sim_.setGenerator([](uint8_t* data, uint32_t len, uint64_t) { std::memset(data, 0x11, len); });
    tonvell::MicFormServices s = pipeServicesOnSim(sim_, log_, dir_);
    services_ = std::move(s);
  }
  void TearDown() override {
    form_.reset();
    fs::remove_all(dir_);
  }
  // Runs the event loop until `condition` holds or `ms` have passed.
  static bool waitFor(const std::function<bool()>& condition, int ms) {
    return eventually(condition, std::chrono::milliseconds(ms), std::chrono::milliseconds(20), runEventsBetweenLooks{});
  }

  simWaveService sim_;  // outlives the window
  EventLog log_;
  tonvell::MicFormServices services_;
  std::unique_ptr<tonvell::TMicForm> form_;
  fs::path dir_;
};

TEST_F(MicFormRecoveryOnThePipes, BothStreamsLostAreReopenedAndSoundFlowsAgain) {
  form_ = std::make_unique<tonvell::TMicForm>(std::move(services_));
  ASSERT_TRUE(waitFor([&] { return sim_.playedBytes() > 3528 * 4; }, 20000));

  // The server goes: every queue call is refused, and opens fail until it is back.
  sim_.failCall(simWaveCall::open, MMSYSERR_NODRIVER, kFailForever);
  sim_.failCall(simWaveCall::queue, MMSYSERR_NODRIVER, kFailForever);
  ASSERT_TRUE(waitFor([&] { return form_->TrayIcon1->look() == tonvell::TrayLook::failing; }, 20000));
  EXPECT_EQ(form_->captureRecovery().state(), tonvell::DeviceRecovery::State::failing);
  ASSERT_TRUE(
      waitFor([&] { return form_->playbackRecovery().state() == tonvell::DeviceRecovery::State::failing; }, 20000));
  EXPECT_EQ(form_->TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Warning);
  const int balloons = form_->TrayIcon1->balloonCount();
  // A few attempts, each refused, and no balloon for them.
  EXPECT_TRUE(waitFor([&] { return form_->captureRecovery().attempts() >= 2; }, 20000));
  EXPECT_EQ(form_->TrayIcon1->balloonCount(), balloons);
  EXPECT_EQ(sim_.openStreams(true), 0u);
  EXPECT_EQ(sim_.openStreams(false), 0u);

  // The server is back: sound flows again without anyone touching the menu.
  sim_.failCall(simWaveCall::open, MMSYSERR_NOERROR, 0);
  sim_.failCall(simWaveCall::queue, MMSYSERR_NOERROR, 0);
  ASSERT_TRUE(waitFor([&] { return form_->TrayIcon1->look() == tonvell::TrayLook::passing; }, 20000));
  const uint64_t played = sim_.playedBytes();
  EXPECT_TRUE(waitFor([&] { return sim_.playedBytes() > played + 3528 * 4; }, 20000));
  EXPECT_TRUE(waitFor([&] { return form_->TrayIcon1->lastBalloonText() == "声音已恢复"; }, 20000));
  EXPECT_EQ(form_->TrayIcon1->balloonCount(), balloons + 1);
  EXPECT_EQ(sim_.openStreams(true), 1u);
  EXPECT_EQ(sim_.openStreams(false), 1u);
}

TEST_F(MicFormRecoveryOnThePipes, ExitWhileRetryingEndsAtOnce) {
  sim_.failCall(simWaveCall::open, MMSYSERR_NODRIVER, kFailForever);
  form_ = std::make_unique<tonvell::TMicForm>(std::move(services_));
  EXPECT_TRUE(form_->ID_Open->isChecked());
  EXPECT_EQ(form_->TrayIcon1->look(), tonvell::TrayLook::failing);
  QTest::qWait(1700);  // waiting between attempts
  ASSERT_EQ(form_->captureRecovery().state(), tonvell::DeviceRecovery::State::failing);
  QElapsedTimer t;
  t.start();
  form_->ID_Exit->trigger();
  form_.reset();
  // The usual bound for closing the devices; here nothing is open, so it takes far less.
  EXPECT_LT(t.elapsed(), 3000);
  EXPECT_EQ(sim_.openStreams(true), 0u);
  EXPECT_EQ(sim_.openStreams(false), 0u);
}

TEST_F(MicFormRecoveryOnThePipes, ClosingDuringTheRetriesStopsThem) {
  sim_.failCall(simWaveCall::open, MMSYSERR_NODRIVER, kFailForever);
  form_ = std::make_unique<tonvell::TMicForm>(std::move(services_));
  form_->ID_Close->trigger();
  const uint64_t opens = sim_.callCount(simWaveCall::open);
  sim_.failCall(simWaveCall::open, MMSYSERR_NOERROR, 0);
  QTest::qWait(1500);
  // Playback goes on trying (and now opens); capture stays closed as the user asked.
  EXPECT_EQ(sim_.openStreams(true), 0u);
  EXPECT_TRUE(waitFor([&] { return sim_.openStreams(false) == 1; }, 20000));
  EXPECT_GT(sim_.callCount(simWaveCall::open), opens);
  EXPECT_EQ(form_->TrayIcon1->look(), tonvell::TrayLook::closed);
}

}  // namespace
