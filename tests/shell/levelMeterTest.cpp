// The level meter's decisions: the bar step of a level, the tooltip figure, and that nothing is
// reported while the bar and figure stay as they are.
#include "iniFile.h"
#include "levelMeter.h"
#include "monitorVolumeSetting.h"
#include "rowName.h"
#include "testTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using tonvell::LevelMeter;

// A level in dBFS and the bar step it should light.
struct StepCase {
  const char* name;
  double dbfs;
  int expectedStep;
};

class LevelStepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(LevelStepTable, MapsSixtyDecibelsOntoTheBar) {
  EXPECT_EQ(LevelMeter::stepOf(GetParam().dbfs), GetParam().expectedStep);
}

// Twelve steps over 60 dB make 5 dB each, and a started step counts as whole: -6 lies 54 dB above
// the floor, 54 / 5 = 10.8, so step 11. Levels outside the range stay at 0 or 12.
const StepCase kSteps[] = {
    {"Silence", tonvell::kSilenceDbfs, 0},
    {"AtTheFloor", -60, 0},
    {"JustAboveTheFloorShowsOneStep", -59.9, 1},
    {"MinusThirty", -30, 6},
    {"MinusSix", -6, 11},
    {"JustBelowFullScale", -0.1, 12},
    {"FullScale", 0, 12},
    {"AboveFullScaleStaysFull", 3, 12},
};

INSTANTIATE_TEST_SUITE_P(Table, LevelStepTable, ::testing::ValuesIn(kSteps), rowName);

TEST(LevelMeter, DbfsOfRmsReadings) {
  // Zero has no logarithm, so it maps to the silence constant. The other readings are relative to
  // 32768: half of it gives 20 * log10(0.5) = -6.02.
  EXPECT_EQ(tonvell::levelDbfs(0), tonvell::kSilenceDbfs);
  EXPECT_NEAR(tonvell::levelDbfs(32768), 0.0, 1e-9);
  EXPECT_NEAR(tonvell::levelDbfs(16384), -6.02, 0.01);
  EXPECT_NEAR(tonvell::levelDbfs(1), -90.3, 0.1);
}

TEST(LevelMeter, TooltipFigureInWholeDecibels) {
  EXPECT_EQ(LevelMeter::dbfsText(-23.4), "-23 dBFS");
  EXPECT_EQ(LevelMeter::dbfsText(-23.6), "-24 dBFS");
  // Rounds to zero and must not appear as "-0".
  EXPECT_EQ(LevelMeter::dbfsText(-0.2), "0 dBFS");
  EXPECT_EQ(LevelMeter::dbfsText(tonvell::kSilenceDbfs), "-inf dBFS");
}

// The return value of update() speaks for the bar and textChanged() for the figure, and either can
// change alone. From -32 to -31 the level stays in step 6 (5.6 and 5.8 rounded up), but the figure
// is new.
TEST(LevelMeter, ReportsAChangeOnlyWhenTheBarOrFigureChanges) {
  LevelMeter meter;
  EXPECT_TRUE(meter.update(-32.0));  // the first reading always draws
  EXPECT_TRUE(meter.textChanged());
  EXPECT_FALSE(meter.update(-32.0));
  EXPECT_FALSE(meter.textChanged());
  EXPECT_FALSE(meter.update(-31.8));  // same step, same whole dB
  EXPECT_FALSE(meter.textChanged());
  EXPECT_FALSE(meter.update(-31.0));  // same step, new figure
  EXPECT_TRUE(meter.textChanged());
  EXPECT_TRUE(meter.update(-10.0));
  EXPECT_EQ(meter.step(), 10);
  meter.reset();
  EXPECT_TRUE(meter.update(-10.0));  // after a reopen the bar is drawn again
}

// The stored monitor volume.
struct VolumeCase {
  const char* name;
  const char* file;
  int32_t expected;
};

class MonitorVolumeTable : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(MonitorVolumeTable, ReadsAClampedPercentage) {
  // Process id and row name together keep rows apart when they run in parallel.
  const auto path = std::filesystem::temp_directory_path() /
                    ("tonvell-volume-" + std::to_string(::getpid()) + "-" + GetParam().name + ".ini");
  std::ofstream(path) << GetParam().file;
  EXPECT_EQ(tonvell::readMonitorVolume(tonvell::TIniFile(path.string())), GetParam().expected);
  std::filesystem::remove(path);
}

// Numbers out of range are pulled to the nearest end, 250 to 100 and -4 to 0. Text that is no
// number counts as absent and gives 100.
const VolumeCase kVolumes[] = {
    {"AbsentIsFull", "[Common]\nOpenDevice=1\n", 100},
    {"Stored", "[Common]\nMonitorVolume=35\n", 35},
    {"Zero", "[Common]\nMonitorVolume=0\n", 0},
    {"AboveHundredIsHundred", "[Common]\nMonitorVolume=250\n", 100},
    {"NegativeIsZero", "[Common]\nMonitorVolume=-4\n", 0},
    {"NotANumberIsFull", "[Common]\nMonitorVolume=loud\n", 100},
    {"OtherSectionIsIgnored", "[Other]\nMonitorVolume=20\n", 100},
};

INSTANTIATE_TEST_SUITE_P(Table, MonitorVolumeTable, ::testing::ValuesIn(kVolumes), rowName);

TEST(MonitorVolumeSetting, WritesTheClampedValueIntoCommon) {
  const testTempDir dir("tonvell-volume");
  const auto path = dir / "Tonvellset.ini";
  tonvell::TIniFile ini(path.string());
  ASSERT_TRUE(tonvell::writeMonitorVolume(ini, 140));
  // Read as a plain integer, past the clamping of readMonitorVolume, to show that 140 was already
  // stored as 100. The default -1 would reveal a missing key.
  EXPECT_EQ(ini.ReadInteger("Common", "MonitorVolume", -1), 100);
  ASSERT_TRUE(tonvell::writeMonitorVolume(ini, 42));
  EXPECT_EQ(tonvell::readMonitorVolume(ini), 42);
}

}  // namespace
