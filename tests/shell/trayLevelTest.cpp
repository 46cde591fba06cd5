// The level meter in the tray and the monitor volume slider, on Qt's offscreen platform.
#include "monitorVolumeAction.h"
#include "trayLevelDisplay.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using tonvell::LevelMeter;
using tonvell::TrayLevelDisplay;

// White everywhere, so that any pixel the bar paints stands out, and larger than the 64 pixels the
// tests ask for, so the icon is scaled down.
QIcon plainIcon() {
  QPixmap pixmap(128, 128);
  pixmap.fill(Qt::white);
  return QIcon(pixmap);
}

// The order of the members matters: the display's callback reads rms, and both spies connect to
// the display, so each must be built after what it uses. A test sets rms and calls poll() to feed
// a level without waiting for the timer.
class TrayLevel : public ::testing::Test {
protected:
  std::atomic<uint32_t> rms{0};
  TrayLevelDisplay display{[this] { return rms.load(); }};
  QSignalSpy bars{&display, &TrayLevelDisplay::barChanged};
  QSignalSpy texts{&display, &TrayLevelDisplay::levelTextChanged};
};

TEST_F(TrayLevel, NothingRunsWhileTheCaptureIsClosed) {
  EXPECT_FALSE(display.running());
  rms = 20000;
  // A direct poll must be ignored too while closed, even with a loud level waiting; step -1 stands
  // for no bar.
  display.poll();
  EXPECT_EQ(bars.count(), 0);
  EXPECT_EQ(display.step(), -1);
  EXPECT_TRUE(display.levelText().isEmpty());
}

TEST_F(TrayLevel, OpeningDrawsOnceAndAnUnchangedLevelNeverRedraws) {
  // 20 * log10(1036 / 32768) is about -30.0, hence the text expected below.
  rms = 1036;  // -30 dBFS
  display.setCaptureOpen(true);
  EXPECT_TRUE(display.running());
  ASSERT_EQ(bars.count(), 1);
  // takeFirst also empties the spy, so the later count of 0 covers just the polls that follow.
  EXPECT_EQ(bars.takeFirst().at(0).toInt(), 6);
  ASSERT_EQ(texts.count(), 1);
  EXPECT_EQ(texts.takeFirst().at(0).toString(), QStringLiteral("输入电平：-30 dBFS"));
  // No event loop runs here, so these direct polls are the only looks after the opening one.
  for (int i = 0; i < 100; ++i) display.poll();
  EXPECT_EQ(bars.count(), 0);
  EXPECT_EQ(texts.count(), 0);
  EXPECT_EQ(display.redraws(), 1);
}

TEST_F(TrayLevel, ALouderSignalRedrawsAndClosingClearsTheBarAndStopsTheTimer) {
  display.setCaptureOpen(true);
  // Opening has already reported the bar for level 0; dropping that leaves the louder level's
  // signal alone to be counted.
  bars.clear();
  rms = 32767;
  display.poll();
  ASSERT_EQ(bars.count(), 1);
  EXPECT_EQ(bars.takeFirst().at(0).toInt(), LevelMeter::kSteps);
  display.setCaptureOpen(false);
  EXPECT_FALSE(display.running());
  ASSERT_EQ(bars.count(), 1);
  EXPECT_EQ(bars.takeFirst().at(0).toInt(), -1);
  // texts was not cleared after opening, so the closing text is the last entry and not the first.
  EXPECT_TRUE(texts.last().at(0).toString().isEmpty());
}

TEST_F(TrayLevel, TimerLooksAtMostTenTimesASecond) {
  int looks = 0;
  TrayLevelDisplay counting([&] {
    ++looks;
    // Odd looks give 100 and even ones 30000, so two looks in a row never see the same level and
    // the limit on redraws is not met merely by an unchanged bar.
    return uint32_t(looks % 2 ? 100 : 30000);  // a level that changes at every look
  });
  QSignalSpy redraws(&counting, &TrayLevelDisplay::barChanged);
  counting.setCaptureOpen(true);
  // qWait runs the event loop, without which the timer could not fire.
  QTest::qWait(1000);
  counting.setCaptureOpen(false);
  // 1000 ms / 100 ms gives 10 looks, the opening one makes 11, and one is spare.
  EXPECT_LE(looks, 12);  // the first look at opening, then one per 100 ms (a coarse timer may slip)
  // Low enough for a loaded machine, yet above the single opening look, so the timer must have
  // fired.
  EXPECT_GE(looks, 3);
  // At most one redraw per look, plus the one that clears the bar on closing.
  EXPECT_LE(redraws.count(), looks + 1);
}

TEST(TrayLevelIcon, BarLightsFromTheBottomUpToTheLevel) {
  const QImage half = tonvell::trayLevelIcon(plainIcon(), 6).pixmap(64, 64).toImage();
  // Stops the test before pixels are read at positions a smaller image would not have.
  ASSERT_EQ(half.size(), QSize(64, 64));
  const int x = 64 - 64 / 10;  // the middle of the bar
  // Integer division makes x = 64 - 6 = 58. Rows count downwards, so 60 lies near the bottom and 2
  // near the top.
  const QColor bottom = half.pixelColor(x, 60);
  EXPECT_GT(bottom.green(), bottom.red()) << "the lower half is lit green";
  const QColor top = half.pixelColor(x, 2);
  EXPECT_LT(top.lightness(), 120) << "above the level only the dark track";
  const QColor left = half.pixelColor(10, 32);
  EXPECT_EQ(left, QColor(Qt::white)) << "the icon itself is untouched left of the bar";

  const QImage full = tonvell::trayLevelIcon(plainIcon(), LevelMeter::kSteps).pixmap(64, 64).toImage();
  const QColor peak = full.pixelColor(x, 2);
  EXPECT_GT(peak.red(), 200);
  EXPECT_LT(peak.green(), 100) << "the top segment is red";

  const QImage none = tonvell::trayLevelIcon(plainIcon(), -1).pixmap(64, 64).toImage();
  EXPECT_EQ(none.pixelColor(x, 60), QColor(Qt::white)) << "no bar while the capture is closed";
}

TEST(MonitorVolumeAction, UserChangesAreReportedAndProgramChangesAreNot) {
  tonvell::MonitorVolumeAction action;
  QSignalSpy changed(&action, &tonvell::MonitorVolumeAction::volumeChanged);
  QSignalSpy committed(&action, &tonvell::MonitorVolumeAction::volumeCommitted);
  EXPECT_EQ(action.volume(), 100);
  // 150 is above the range and leaves the volume at 100. The 40 that follows moves the value and
  // the figure, yet neither signal may fire for a change made by the program.
  action.setVolume(150);
  EXPECT_EQ(action.volume(), 100);
  action.setVolume(40);
  EXPECT_EQ(action.volume(), 40);
  EXPECT_EQ(action.figure()->text(), QStringLiteral("40 %"));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(committed.count(), 0);

  // A drag: every value as it goes, stored once when let go.
  action.slider()->setSliderDown(true);
  // The slider is marked as held down first, so these values count as parts of a drag: each is
  // reported, but none is committed until the release, which commits only the last, 60.
  action.slider()->setValue(50);
  action.slider()->setValue(60);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(committed.count(), 0);
  action.slider()->setSliderDown(false);
  ASSERT_EQ(committed.count(), 1);
  EXPECT_EQ(committed.takeFirst().at(0).toInt(), 60);

  // A key step is final at once.
  action.slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  ASSERT_EQ(committed.count(), 1);
  // One single step down from 60 gives 55. The drag's commit was already taken from the spy, so
  // the count of one belongs to the key step.
  EXPECT_EQ(committed.takeFirst().at(0).toInt(), 55);
  EXPECT_EQ(action.figure()->text(), QStringLiteral("55 %"));
}

}  // namespace
