// The window's recovery on the private PulseAudio server, with its real components: sound taken away
// in each way a desktop takes it (cards unplugged in either order, the server killed, the user's
// close and open around a restart) comes back by itself, soon after the server or the card answers,
// at the delay it ran at before, with one notification when it stopped and one when it is back. And
// no loop of the program's own making: an output-only card does not record its own output, and a
// chosen card whose sink goes is waited for, not replaced. This binary kills its server and starts
// it again, so CMake runs it on a private server of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "recoveryRig.h"
#include "testProcess.h"

using namespace recoveryrig;

namespace {

// Bounds for a loaded machine; the bench reports the real figures (bench/shell/run-recovery-bench.sh).
constexpr double kOpenBoundMs = 3000;  // both devices open after the server or the card answered
constexpr double kDelayMarginMs = 25;  // the delay after the recovery, against the one before
constexpr double kSettleMs = 2000;     // the time the delay has to come back

class RecoveryOnPulse : public ::testing::TestWithParam<lossCase> {};

TEST_P(RecoveryOnPulse, SoundComesBackAtOnceAtTheDelayItRanAtWithOneNoticeEachWay) {
  REQUIRE_TEST_PULSE();
  ASSERT_NE(std::getenv("TONVELL_TEST_PULSE_START"), nullptr) << "with-test-pulse.sh cannot restart its server";
  recoveryRig rig;
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 10000)) << "the devices did not open";
  rig.pump(2000);  // the start's own settling
  const double before = rig.settledDelay(1500);
  ASSERT_GT(before, 0);
  const size_t balloonsBefore = rig.balloons().size();

  const clock_type::time_point answered = loseAndBringBack(rig, GetParam().how);
  ASSERT_NE(answered, clock_type::time_point{}) << "a step on the server failed";
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 15000)) << "sound did not come back";
  rig.pump(20);  // one sample at least after the answer
  const double openMs = msBetween(answered, rig.workingAgainAt());
  rig.pump(kSettleMs);
  const double after = rig.settledDelay(1000);
  rig.pump(2000);  // the "back" notice waits until sound has kept working a while
  std::vector<std::string> notices(rig.balloons().begin() + ptrdiff_t(balloonsBefore), rig.balloons().end());
  std::printf(
      "[ figures  ] %s: open %.0f ms after the answer (negative: before the last command returned); delay "
      "%.0f ms before, %.0f ms after\n",
      GetParam().name, openMs, before, after);
  for (const std::string& n : notices) std::printf("  notice: %s\n", n.c_str());

  EXPECT_LT(openMs, kOpenBoundMs);
  EXPECT_NEAR(after, before, kDelayMarginMs) << "the delay did not come back to where it ran";
  if (GetParam().how == loss::closeRestartOpen) {
    // The user's own close: the playback side's loss and return may say so, nothing else.
    EXPECT_LE(notices.size(), 2u);
  } else {
    ASSERT_EQ(notices.size(), 2u) << "one notice when sound stops, one when it is back";
    EXPECT_EQ(notices.back(), "声音已恢复");
    EXPECT_NE(notices.front(), "声音已恢复");
  }
  if (!notices.empty()) {
    EXPECT_EQ(notices.back(), "声音已恢复");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RecoveryOnPulse, ::testing::ValuesIn(lossCases()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Peak of 16-bit samples.
int peakOf(const std::vector<char>& bytes) {
  int peak = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    peak = std::max(peak, std::abs(int(v)));
  }
  return peak;
}

// A card with an output only: its capture would record its own sink's monitor, and a tone played
// into the card would come back out of it again and again.
TEST(LoopOnPulse, AToneIntoAnOutputOnlyCardIsGoneFromItsMonitorHalfASecondAfterItEnds) {
  REQUIRE_TEST_PULSE();
  const std::string card = uniqueTestName("outonly");
  loadedModules modules;
  ASSERT_TRUE(modules.load(nullSinkModule(card, "Output Only " + card, 31)));
  recoveryRig rig({"SoundCardName=Output Only " + card});
  rig.pump(2000);
  ASSERT_TRUE(rig.form().waveOut0->active()) << "the card's playback did not open";

  // Record the card's monitor while a 0.3 s tone is played into the card.
  const std::vector<char> tone = [] {
    std::vector<char> t(size_t(kRate) * 3 / 10 * kFrameBytes);
    for (size_t f = 0; f < t.size() / kFrameBytes; ++f) {
      const auto v = int16_t(16000 * std::sin(2 * M_PI * 440 * double(f) / kRate));
      for (int ch = 0; ch < 2; ++ch) std::memcpy(t.data() + f * kFrameBytes + size_t(ch) * 2, &v, 2);
    }
    return t;
  }();
  testFile recorded;
  testProcess::options toFile;
  toFile.stdoutFile = recorded.path();
  testProcess recorder(paCommand("parec", (card + ".monitor").c_str()), toFile);
  ASSERT_TRUE(recorder.started());
  rig.pump(500);
  const int played = rig.during([&] { return playIntoSink(card.c_str(), tone); });
  ASSERT_EQ(played, 0) << "pacat failed";
  // playIntoSink ends with half a second of silence after the tone: what comes after that is only
  // what circulates.
  rig.pump(300);
  const size_t mark = fileBytes(recorded.path()).size();
  rig.pump(1000);
  recorder.signal(SIGTERM);
  recorder.waitStatus(3000);
  const std::vector<char> all = fileBytes(recorded.path());
  ASSERT_GT(all.size(), mark);
  const std::vector<char> tail(all.begin() + ptrdiff_t(mark), all.end());
  EXPECT_LT(peakOf(tail), 100) << "the tone goes round: the program records its own output";
  EXPECT_FALSE(rig.form().waveIn0->active()) << "the capture of an output-only card records its own output";
}

// A chosen card whose sink goes away (its headset unplugged): its playback is not moved to another
// card; the program waits for the card, says so, and goes on on the same card when it is back.
TEST(LoopOnPulse, ACardWhoseSinkGoesPausesAndGoesOnOnTheSameCard) {
  REQUIRE_TEST_PULSE();
  const std::string card = uniqueTestName("headset");
  const std::string description = "Headset " + card;
  loadedModules modules;
  ASSERT_TRUE(modules.load(cardSourceModule(card + "_in", "src.monitor", description, 32)));
  ASSERT_TRUE(loadSink(nullSinkModule(card, description, 32)));
  recoveryRig rig({"SoundCardName=" + description});
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, 10000)) << "the card did not open";
  auto ourSinks = [] {
    std::vector<std::string> sinks;
    for (const auto& row : shortList("sink-inputs"))
      if (row.size() > 1) sinks.push_back(nameOfIndex("sinks", row[1]));
    return sinks;
  };

  ASSERT_TRUE(rig.during([&] { return unloadSink(card); }));
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.form().TrayIcon1->look() == tonvell::TrayLook::waiting; }, 3000))
      << "no waiting look";
  EXPECT_NE(rig.form().stateText().indexOf(QString::fromStdString(description)), -1)
      << rig.form().stateText().toStdString();
  rig.pump(1500);
  EXPECT_TRUE(rig.during(ourSinks).empty()) << "playback went on another card";
  EXPECT_FALSE(rig.form().waveOut0->active()) << "playback went on another card";

  ASSERT_TRUE(rig.during([&] { return loadSink(nullSinkModule(card, description, 32)); }));
  const auto back = clock_type::now();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.working(); }, kOpenBoundMs)) << "it did not go on";
  rig.pump(20);
  std::printf(
      "[ figures  ] the card's playback reopened %.0f ms after its sink was back (negative: before the "
      "load command returned)\n",
      msBetween(back, rig.workingAgainAt()));
  EXPECT_EQ(rig.form().TrayIcon1->look(), tonvell::TrayLook::passing);
  bool onTheCard = false;
  for (const std::string& s : rig.during(ourSinks)) onTheCard = onTheCard || s == card;
  EXPECT_TRUE(onTheCard) << "the playback is not on the chosen card";
  rig.during([&] { return unloadSink(card); });
}

}  // namespace
