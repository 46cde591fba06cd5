// The silence gate, driven block by block with a clock of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "unaSilenceGate.h"

namespace {

uint32_t fakeNow = 0;
uint32_t fakeTick() { return fakeNow; }

class SilenceGate : public ::testing::Test {
protected:
  void SetUp() override {
    fakeNow = 1000;
    gate.setClock(&fakeTick);
    gate.mode = unasdm_VC;
    gate.minActiveTime = 100;
    gate.reset(22050, 16, 2, true);
    gate.onThreshold.set([this](unaMsAcmStreamDevice*, bool& passThrough) {
      reports.push_back(passThrough);
      passThrough = passThrough || letSilencePass;
    });
  }

  // One block at time `at` whose two channels measured `left` and `right`.
  bool block(uint32_t at, uint32_t left, uint32_t right = 0, uint32_t minLevel = 500, bool calc = true) {
    fakeNow = at;
    volume[0] = left;
    volume[1] = right;
    return gate.verdict(nullptr, nullptr, 3528, 2, calc, minLevel, volume);
  }

  unaSilenceGate gate;
  std::atomic<uint32_t> volume[256] = {};
  std::vector<bool> reports;
  bool letSilencePass = false;
};

}  // namespace

TEST_F(SilenceGate, VolumeComparisonSequence) {
  EXPECT_TRUE(block(1000, 600));  // first block after open: always reported
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_TRUE(block(1040, 100, 499));  // quiet: the hang timer starts, the block passes
  EXPECT_TRUE(block(1080, 0));         // within 100 ms of the timer: unexamined
  EXPECT_TRUE(block(1140, 0));         // exactly 100 ms: still unexamined
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_FALSE(gate.isSilent());
  EXPECT_FALSE(block(1141, 0));  // the first quiet block after the hang time: silent, refused
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
  EXPECT_TRUE(gate.isSilent());
  EXPECT_FALSE(block(1181, 10));     // still silent, no new report
  EXPECT_TRUE(block(1221, 0, 500));  // one channel at the level: sound at once, reported
  EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

TEST_F(SilenceGate, FirstQuietBlockIsReportedSilent) {
  EXPECT_FALSE(block(1000, 10));
  EXPECT_EQ(reports, std::vector<bool>{false});
  EXPECT_FALSE(block(1040, 10));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SilenceGate, HandlerMayLetTheReportingBlockPass) {
  letSilencePass = true;
  EXPECT_TRUE(block(1000, 10)) << "the handler's answer decides the reporting block";
  EXPECT_FALSE(block(1040, 10)) << "later blocks follow the state";
}

TEST_F(SilenceGate, LoudBlockAfterTheHangTimeDoesNotStopTheTimer) {
  block(1000, 600);
  block(1040, 0);                 // timer starts
  EXPECT_TRUE(block(1300, 600));  // loud, after the hang time: examined, sound stays, timer keeps running
  EXPECT_FALSE(block(5000, 0));   // the next quiet block, however late, is silent at once
  EXPECT_TRUE(gate.isSilent());
}

TEST_F(SilenceGate, DisabledDetectionPassesEverythingAndReportsTheEndOfSilenceOnce) {
  block(1000, 10);  // reported silent
  ASSERT_EQ(reports, std::vector<bool>{false});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(block(1040 + 40 * i, 0, 0, /*minLevel*/ 0));
  EXPECT_EQ(reports, (std::vector<bool>{false, true})) << "one report, passThrough true";
  EXPECT_FALSE(gate.isSilent());
  EXPECT_TRUE(block(1200, 0, 0, 500, /*calc*/ false)) << "no measurement: detection off";
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SilenceGate, WithoutHandlerTheStateDecidesAndTheReportWaits) {
  gate.onThreshold.set(nullptr);
  EXPECT_FALSE(block(1000, 10));
  EXPECT_TRUE(block(1040, 900));
  gate.onThreshold.set([this](unaMsAcmStreamDevice*, bool& passThrough) { reports.push_back(passThrough); });
  EXPECT_TRUE(block(1080, 900));
  EXPECT_EQ(reports, std::vector<bool>{true}) << "the pending first report is made once a handler is set";
}

TEST_F(SilenceGate, ModeNoneAndUnknownModesPassEverything) {
  for (uint32_t mode : {uint32_t(unasdm_none), 7u}) {
    gate.mode = mode;
    EXPECT_TRUE(block(1000, 0));
    EXPECT_FALSE(gate.isSilent());
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(SilenceGate, TickWrapAroundIsHarmless) {
  block(0xFFFFFFF0u, 600);
  block(0xFFFFFFF8u, 0);  // timer starts just before the wrap
  EXPECT_TRUE(block(0x00000040u, 0)) << "72 ms later across the wrap: still within the hang time";
  EXPECT_FALSE(block(0x00000080u, 0));
}

TEST(SilenceGateDsp, ToneIsSoundSilenceIsSilent) {
  unaSilenceGate gate;
  gate.mode = unasdm_DSP;
  gate.reset(22050, 16, 1, true);
  std::vector<bool> reports;
  gate.onThreshold.set([&](unaMsAcmStreamDevice*, bool& passThrough) { reports.push_back(passThrough); });
  std::atomic<uint32_t> volume[256] = {};
  std::vector<int16_t> silence(882, 0), tone(882);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(16000 * std::sin(2 * M_PI * 440 * double(i) / 22050));
  EXPECT_FALSE(gate.verdict(nullptr, silence.data(), 1764, 1, false, 0, volume));
  EXPECT_FALSE(gate.verdict(nullptr, silence.data(), 1764, 1, false, 0, volume));
  EXPECT_TRUE(gate.verdict(nullptr, tone.data(), 1764, 1, false, 0, volume));
  EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}
