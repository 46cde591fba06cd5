/*
 * Runs the tray window on fakes of the wave devices, mixer, desktop and recovery timers, and
 * checks what the user would see and what the devices were told. A test prepares the settings file
 * and the fakes, calls start(), triggers menu items or lets a fake fail, and then reads the event
 * log, the tray icon's state or the saved text. What the window reads while it is built must be
 * set before start(). Recovery timers fire by hand, and a failure reported by a device reaches the
 * window once events are processed. The window owns the fake devices and timers, so the fixture's
 * raw pointers to them end with it.
 */
#include "TMicForm.h"
#include "formControls.h"
#include "ordinaryFileUser.h"
#include "qtPolling.h"
#include "rowName.h"
#include "shellFakes.h"
#include "tonvellVersion.h"
#include "trayIconHost.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;
using namespace shelltest;
using namespace std::chrono_literals;
using tonvell::TMicForm;

namespace {

class MicFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's directory.
    // Within one process the tests share the path, so each one starts and ends by removing it.
    dir_ = fs::temp_directory_path() / ("tonvell-form-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // Neither directory is made here. A test that writes no settings therefore also covers a first
    // start, and a save has to create the whole path.
    path_ = (dir_ / "Tonvell" / "Tonvellset.ini").string();
    mixer_ = std::make_shared<FakeMixer>(log_);
    desktop_ = std::make_shared<FakeDesktop>();
  }
  void TearDown() override {
    // The window goes before the other members: its factories and callbacks capture `this`, and
    // its fakes still write to log_ while they are destroyed.
    form_.reset();
    fs::remove_all(dir_);
  }

  // Must come before start() to have an effect on it. Binary mode puts the given bytes into the
  // file unchanged, which the exact comparisons of saved text rely on.
  void writeSettings(const std::string& text) {
    fs::create_directories(dir_ / "Tonvell");
    std::ofstream(path_, std::ios::binary) << text;
  }
  // A missing file gives an empty string rather than an error, so tests that care about existence
  // ask fs::exists instead.
  std::string settingsText() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Builds the window on the fakes and returns a reference that is good until form_ is reset. The
  // factories fill in_ and out_ when the window calls them, so both are null before this.
  TMicForm& start(bool trayAvailable = true) {
    tonvell::MicFormServices s;
    s.createWaveIn = [this] {
      auto p = std::make_unique<FakePipe>("waveIn0", log_, captureOpens_);
      // The rate is copied when the device is created. A test that sets cardRate_ after start()
      // changes nothing for the device already made.
      p->deviceRate = cardRate_;
      // The plain pointer is taken before ownership moves to the window; afterwards it is the
      // test's sole way to reach the fake.
      in_ = p.get();
      return p;
    };
    s.createWaveOut = [this] {
      auto p = std::make_unique<FakePipe>("waveOut0", log_);
      out_ = p.get();
      return p;
    };
    s.mixer = mixer_;
    s.desktop = desktop_;
    s.settingsPath = path_;
    // trayAvailable is captured by value because the window calls this long after start() has
    // returned. trayGone_ is read afresh at each call, so a running test can take the panel away
    // and bring it back.
    s.trayAvailable = [this, trayAvailable] { return trayAvailable && !trayGone_; };
    s.createRecoveryTimer = [this] {
      auto t = std::make_unique<FakeRecoveryTimer>();
      // Tests address the timers by position, so a change in the order in which the window creates
      // them would make a test fire the wrong one without a compile error.
      timers_.push_back(t.get());
      return t;
    };
    // Keeps the window's callback so that a test can play the service. An empty function handed
    // over later clears it, which is how the exit test sees that the window unhooked itself.
    s.watchWaveService = [this](std::function<void()> notice) { serviceNotice_ = std::move(notice); };
    form_ = std::make_unique<TMicForm>(std::move(s));
    return *form_;
  }

  fs::path dir_;
  std::string path_;
  EventLog log_;
  std::shared_ptr<FakeMixer> mixer_;
  std::shared_ptr<FakeDesktop> desktop_;
  std::unique_ptr<TMicForm> form_;
  uint32_t cardRate_ = 0;  // the capture card's own rate as the service says it (0: it cannot tell)
  // Owned by the window: this pointer and out_ dangle once form_ is reset.
  FakePipe* in_ = nullptr;
  FakePipe* out_ = nullptr;
  std::vector<FakeRecoveryTimer*> timers_;  // capture's, playback's, then the "sound is back" notice's
  std::function<void()> serviceNotice_;
  // Handed to the capture fake when it is made, for a failure at start. Later changes go through
  // setOpens() on the fake itself.
  bool captureOpens_ = true;
  bool trayGone_ = false;
};

// The lines the fake mixer logs for the two input commands. They differ in the second argument
// alone: 4099 for the microphone and 4098 for the line input.
const std::string kMic = "SetMixerSource(0,4099,0,0)";
const std::string kLine = "SetMixerSource(0,4098,0,0)";

// Pins the whole event list, so an extra open or a changed order fails as well. Playback is closed
// before its device number is set and opened again after it, and it is open before the capture,
// because a buffer captured while playback is closed is dropped.
TEST_F(MicFormTest, StartsWithoutSettingsFileInTheDocumentedOrder) {
  TMicForm& f = start();
  const std::vector<std::string> expected = {
      "waveOut0.active=1",  // loading the playback component
      "waveIn0.deviceId=-1",
      "waveOut0.active=0",
      "waveOut0.deviceId=-1",
      "waveOut0.active=1",
      "waveIn0.active=1",  // OpenDevice defaults to true
      kMic,                // SelectDevice defaults to 0
  };
  EXPECT_EQ(log_.events(), expected);
  EXPECT_TRUE(in_->active());
  EXPECT_TRUE(out_->active());
  EXPECT_EQ(in_->rate, 22050u);
  EXPECT_EQ(out_->rate, 22050u);
  EXPECT_TRUE(in_->calcVolume);
  EXPECT_FALSE(out_->autoActivate);
  EXPECT_TRUE(f.ID_Open->isChecked());
  EXPECT_FALSE(f.ID_Close->isChecked());
  EXPECT_TRUE(f.ID_MicIn->isChecked());
  EXPECT_FALSE(f.ID_LineIn->isChecked());
  EXPECT_EQ(f.CB_SndList->count(), 2);
  // No entry is selected when no card is stored; the same -1 goes to both components as the device
  // number, which stands for the default device.
  EXPECT_EQ(f.CB_SndList->currentIndex(), -1);
  EXPECT_EQ(f.ExitFlag, -1);
  EXPECT_EQ(f.ShownPage, -1);
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 1);
  EXPECT_EQ(f.TrayIcon1->lastBalloonTitle(), "Tonvell");
  EXPECT_EQ(f.TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Information);
  EXPECT_EQ(f.TrayIcon1->lastBalloonTimeout(), 10000);
  EXPECT_FALSE(f.TrayIcon1->lastBalloonText().isEmpty());
  EXPECT_EQ(f.geometryState(), tonvell::kHiddenGeometry);
  EXPECT_FALSE(f.isVisible());
  EXPECT_FALSE(fs::exists(path_));  // reading never creates the file
}

// One settings file and the state expected after start. mixerCalls is the complete list in order,
// so an empty one demands that the mixer is left alone; radioIndex -1 means that no input is
// selected on the settings page.
struct StoredSettings {
  const char* name;
  const char* file;
  bool captureOpen;
  std::vector<std::string> mixerCalls;
  bool micChecked, lineChecked;
  int radioIndex;
};

// SetUp and TearDown run for each row, so a row never sees the file or window of another.
class StartSettings : public MicFormTest, public ::testing::WithParamInterface<StoredSettings> {};

TEST_P(StartSettings, SelectsDeviceAndInputFromTheFile) {
  const StoredSettings& c = GetParam();
  writeSettings(c.file);
  TMicForm& f = start();
  EXPECT_EQ(in_->active(), c.captureOpen);
  EXPECT_EQ(f.ID_Open->isChecked(), c.captureOpen);
  EXPECT_EQ(f.ID_Close->isChecked(), !c.captureOpen);
  std::vector<std::string> calls;
  for (const auto& e : log_.events())
    if (e.rfind("SetMixerSource", 0) == 0) calls.push_back(e);
  EXPECT_EQ(calls, c.mixerCalls);
  EXPECT_EQ(f.ID_MicIn->isChecked(), c.micChecked);
  EXPECT_EQ(f.ID_LineIn->isChecked(), c.lineChecked);
  EXPECT_EQ(f.RG_SelectDevice->itemIndex(), c.radioIndex);
}

// SelectDevice is clamped to -1..1: 7 becomes 1 and selects the line input, while -5 becomes -1
// and selects nothing. Text that is no number falls back to the default 0, the microphone.
// OpenDevice counts as true for 5 as for 1, and OpenDevice=0 keeps the capture closed but still
// selects the input.
INSTANTIATE_TEST_SUITE_P(
    Table, StartSettings,
    ::testing::Values(StoredSettings{"selectMinus1", "[Common]\nSelectDevice=-1\n", true, {}, false, false, -1},
                      StoredSettings{"select7", "[Common]\nSelectDevice=7\n", true, {kLine}, false, true, 1},
                      StoredSettings{"selectMinus5", "[Common]\nSelectDevice=-5\n", true, {}, false, false, -1},
                      StoredSettings{"select1", "[Common]\nSelectDevice=1\n", true, {kLine}, false, true, 1},
                      StoredSettings{"hexInOtherCase", "[COMMON]\nselectdevice = 0x1\n", true, {kLine}, false, true, 1},
                      StoredSettings{"selectJunk", "[Common]\nSelectDevice=junk\n", true, {kMic}, true, false, 0},
                      StoredSettings{"openDevice0", "[Common]\nOpenDevice=0\n", false, {kMic}, true, false, 0},
                      StoredSettings{"openDevice5", "[Common]\nOpenDevice=5\n", true, {kMic}, true, false, 0},
                      StoredSettings{"garbageFile", "\xff\xfe garbage [[[ ==\n\0\n", true, {kMic}, true, false, 0}),
    rowName);

// The card list is one string in which each name ends with CR LF; a card's number is its position,
// counted from 0. expectedDevice -1 is the default device.
struct CardCase {
  const char* name;
  const char* cards;
  const char* stored;
  int expectedDevice;
};

class StartCard : public MicFormTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(StartCard, BothComponentsUseTheListedCardOrTheDefault) {
  // Set before start(), since the window matches the stored number against the list while it is
  // built.
  mixer_->cards = GetParam().cards;
  writeSettings(std::string("[Common]\nSoundCardID=") + GetParam().stored + "\n");
  TMicForm& f = start();
  EXPECT_EQ(f.CB_SndList->currentIndex(), GetParam().expectedDevice);
  EXPECT_EQ(in_->deviceId(), GetParam().expectedDevice);
  EXPECT_EQ(out_->deviceId(), GetParam().expectedDevice);
  EXPECT_TRUE(out_->active());
}

// With two cards the valid numbers are 0 and 1, so 2 already falls back to -1 like 5 and -3. In
// "A\r\n\r\nC\r\n" the empty name keeps number 1, which makes C number 2; skipping it would open
// the wrong card.
INSTANTIATE_TEST_SUITE_P(Table, StartCard,
                         ::testing::Values(CardCase{"beyondTheList", "A\r\nB\r\n", "5", -1},
                                           CardCase{"oneBeyondTheLast", "A\r\nB\r\n", "2", -1},
                                           CardCase{"second", "A\r\nB\r\n", "1", 1},
                                           CardCase{"emptyNameCounts", "A\r\n\r\nC\r\n", "2", 2},
                                           CardCase{"negative", "A\r\nB\r\n", "-3", -1},
                                           CardCase{"hexZero", "A\r\nB\r\n", "0x0", 0},
                                           CardCase{"noCards", "", "0", -1}),
                         rowName);

TEST_F(MicFormTest, OpenTwiceKeepsOneDeviceAndCloseLeavesPlaybackAlone) {
  TMicForm& f = start();
  f.ID_Open->trigger();
  f.ID_Open->trigger();  // the user's click on a checked item toggles it before the handler runs
  EXPECT_TRUE(in_->active());
  // The single open is the one made at start. Neither click may close and reopen a device that is
  // already running.
  EXPECT_EQ(in_->opens, 1);
  EXPECT_TRUE(f.ID_Open->isChecked());
  EXPECT_FALSE(f.ID_Close->isChecked());
  f.ID_Close->trigger();
  EXPECT_FALSE(in_->active());
  EXPECT_TRUE(out_->active());
  EXPECT_TRUE(f.ID_Close->isChecked());
  EXPECT_FALSE(f.ID_Open->isChecked());
}

// Follows a capture that cannot open from the start balloon through the silent retries to the
// return of sound. Playback opens normally here, so the failure shown is the capture's alone.
TEST_F(MicFormTest, AFailedOpenChecksTheOpenItemAndTheTraySaysWhyThereIsNoSound) {
  captureOpens_ = false;
  TMicForm& f = start();
  EXPECT_FALSE(in_->active());
  EXPECT_TRUE(f.ID_Open->isChecked());  // the marks follow what the user asked for
  EXPECT_FALSE(f.ID_Close->isChecked());
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::failing);
  EXPECT_TRUE(f.TrayIcon1->toolTip().contains("error 4")) << f.TrayIcon1->toolTip().toStdString();
  EXPECT_TRUE(f.TrayIcon1->toolTip().contains("默认设备"));
  // One balloon at start, and it gives the reason instead of the publisher's line.
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 1);
  EXPECT_EQ(f.TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Warning);
  EXPECT_TRUE(f.TrayIcon1->lastBalloonText().contains("error 4"));
  EXPECT_TRUE(desktop_->errors.isEmpty());  // no message box

  // Each fire stands for one elapsed wait and one more failed attempt, which asks for the next
  // wait.
  for (int i = 0; i < 5; ++i) timers_[0]->fire();  // retries say nothing
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 1);
  // The failed start asks for 500 ms and each failed retry doubles it: 1000, 2000, 4000, 8000. The
  // fifth retry would give 16000 and is held at the limit of 10000.
  EXPECT_EQ(timers_[0]->waits, (std::vector<uint32_t>{500, 1000, 2000, 4000, 8000, 10000}));

  in_->setOpens(true);
  timers_[0]->fire();
  EXPECT_TRUE(in_->active());
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::passing);
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 1);  // once it has kept working for a moment
  // A successful reopen starts the third timer instead of showing a balloon. The notice comes when
  // that timer fires, so a device that drops out at once does not announce its return.
  ASSERT_TRUE(timers_[2]->waiting());
  timers_[2]->fire();
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 2);
  EXPECT_EQ(f.TrayIcon1->lastBalloonText(), "声音已恢复");
  EXPECT_TRUE(f.TrayIcon1->toolTip().endsWith("正在传送声音"));
}

TEST_F(MicFormTest, TheTrayShowsPassingClosedAndFailingAndNamesTheInputDevice) {
  writeSettings("[Common]\nSoundCardID=1\n");
  TMicForm& f = start();
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::passing);
  // The tooltip has three lines: the program, the input card by its name, and the state. Stored
  // card number 1 is Card B in the fake mixer's list.
  EXPECT_EQ(f.TrayIcon1->toolTip(), "Tonvell\n输入：Card B\n正在传送声音");
  f.ID_Close->trigger();
  // Playback stays open after this command, yet the look is closed and not failing: the user asked
  // for it, so it is no fault.
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::closed);
  EXPECT_EQ(f.TrayIcon1->toolTip(), "Tonvell\n输入：Card B\n已关闭");
  f.ID_Open->trigger();
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::passing);
  // The three looks have three different icons.
  const QIcon base(QStringLiteral(":/tonvell/tonvell.png"));
  // Icons cannot be compared with each other, so each one is drawn at the same size and the pixels
  // are compared.
  const QImage passing = tonvell::trayLookIcon(base, tonvell::TrayLook::passing).pixmap(32, 32).toImage();
  const QImage closed = tonvell::trayLookIcon(base, tonvell::TrayLook::closed).pixmap(32, 32).toImage();
  const QImage failing = tonvell::trayLookIcon(base, tonvell::TrayLook::failing).pixmap(32, 32).toImage();
  EXPECT_NE(passing, closed);
  EXPECT_NE(passing, failing);
  EXPECT_NE(closed, failing);
}

// A chosen card that goes away is waited for, not replaced by whichever card has its number now, and
// found again by its name when it is back, under its new number.
TEST_F(MicFormTest, AChosenCardThatGoesAwayIsWaitedForAndFoundAgainByItsName) {
  // The name alone is stored, without a number, and the window finds Card B at position 1 by
  // itself.
  writeSettings("[Common]\nSoundCardName=Card B\n");
  TMicForm& f = start();
  ASSERT_EQ(out_->deviceId(), 1);
  // The failure is reported on another thread, as a device would do it. After the join it is
  // queued for the window's thread, and processEvents() lets it be handled.
  std::thread([&] { out_->fail(9, "the sound server ended the stream"); }).join();
  QApplication::processEvents();
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::waiting);
  EXPECT_TRUE(f.TrayIcon1->toolTip().endsWith("正在等待声卡“Card B”")) << f.TrayIcon1->toolTip().toStdString();

  mixer_->cards = "Card A\r\n";  // away: number 1 is nothing now, and might be another card later
  // The count is taken before both triggers, the retry timer and the service's notice. Neither may
  // try to open anything while the name is missing from the list.
  const int opens = out_->opens;
  timers_[1]->fire();
  f.waveServiceChanged();
  EXPECT_EQ(out_->opens, opens) << "an attempt was made without the card";
  EXPECT_FALSE(out_->active());

  mixer_->cards = "Card B\r\nCard A\r\n";  // back, first in the list now
  f.waveServiceChanged();
  EXPECT_TRUE(out_->active());
  // Card B is now first, so number 0 is opened; the old number 1 would be Card A.
  EXPECT_EQ(out_->deviceId(), 0);
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::passing);
}

// The same once the card list has caught up (the card gone from it, as every card goes while the
// server is away) and another card has the chosen one's old number: still waited for by its name.
TEST_F(MicFormTest, AChosenCardGoneFromTheListIsWaitedForAndItsNumberNotOpened) {
  writeSettings("[Common]\nSoundCardName=Card B\n");
  TMicForm& f = start();
  ASSERT_EQ(out_->deviceId(), 1);
  std::thread([&] { out_->fail(9, "the sound server went away"); }).join();
  // Card C takes over number 1, so an attempt by number would succeed and play on the wrong card.
  // A check for failure alone would not notice that.
  mixer_->cards = "Card A\r\nCard C\r\n";
  f.waveServiceChanged();
  // The list is refreshed a moment after the notice, by a delayed step that needs the event loop;
  // this wait runs it.
  QTest::qWait(400);  // the list's refresh
  // A precondition of the test: from here on the window has just its remembered name to go by, as
  // the list no longer holds the card.
  ASSERT_EQ(f.CB_SndList->findText("Card B"), -1);
  const int opens = out_->opens;
  timers_[1]->fire();
  EXPECT_EQ(out_->opens, opens) << "card number 1 (Card C now) was opened";
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::waiting);
  EXPECT_NE(f.TrayIcon1->toolTip().indexOf("Card B"), -1) << f.TrayIcon1->toolTip().toStdString();

  mixer_->cards = "Card A\r\nCard C\r\nCard B\r\n";
  f.waveServiceChanged();
  // Checked with no wait after the notice: the reopening looks up the card itself and does not
  // depend on the list's delayed refresh.
  EXPECT_TRUE(out_->active());
  EXPECT_EQ(out_->deviceId(), 2);
  // The settings page catches up later than the devices, and then selects the card again by its
  // name.
  QTest::qWait(400);
  EXPECT_EQ(f.CB_SndList->currentText(), QStringLiteral("Card B"));
}

// Counts the balloons over a whole outage: one at start, one for the loss although two devices
// fail, and one for the return. Failed retries in between add none.
TEST_F(MicFormTest, TheServerGoingAwayGivesOneBalloonAndItsReturnAnother) {
  TMicForm& f = start();
  ASSERT_EQ(f.TrayIcon1->balloonCount(), 1);  // the start balloon
  // Both streams go with the server; the devices report on their own threads.
  std::thread([&] {
    in_->fail(6, "no device driver present (the sound server went away)");
    out_->fail(6, "no device driver present (the sound server went away)");
  }).join();
  // Both reports are waiting by now and are handled in one go. The capture reported first, so the
  // single balloon carries its reason.
  QApplication::processEvents();
  EXPECT_FALSE(in_->active());
  EXPECT_FALSE(out_->active());
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::failing);
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 2);
  EXPECT_EQ(f.TrayIcon1->lastBalloonText(), "录音设备已断开：声音服务器已断开");
  EXPECT_TRUE(f.TrayIcon1->toolTip().endsWith("没有声音：录音设备已断开：声音服务器已断开") ||
              f.TrayIcon1->toolTip().endsWith("没有声音：无法打开录音设备：声音服务器已断开"))
      << f.TrayIcon1->toolTip().toStdString();
  // The loss was not the user's doing, so the menu still shows the device as wanted open. That
  // wish is what the retries act on.
  EXPECT_TRUE(f.ID_Open->isChecked());

  in_->setOpens(false);
  out_->setOpens(false);
  // Two further waits run out for each device while opening still fails.
  for (int i = 0; i < 2; ++i) {
    timers_[0]->fire();
    timers_[1]->fire();
  }
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 2);

  // The server is back and says so: both reopen at once, without waiting for the timers.
  in_->setOpens(true);
  out_->setOpens(true);
  ASSERT_TRUE(serviceNotice_);
  // The notice comes on a thread of its own, and the devices are reopened on the window's thread
  // once its events run.
  std::thread(serviceNotice_).join();
  QApplication::processEvents();
  EXPECT_TRUE(in_->active());
  EXPECT_TRUE(out_->active());
  // The pending waits must be cancelled by the reopening. A timer left running would make an
  // attempt on a device that already works.
  EXPECT_FALSE(timers_[0]->waiting());
  EXPECT_FALSE(timers_[1]->waiting());
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::passing);
  // The notice timer is fired by hand here too; up to this point the count is still 2.
  timers_[2]->fire();
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 3);
  EXPECT_EQ(f.TrayIcon1->lastBalloonText(), "声音已恢复");
}

// Sound counts as back when the notice timer has run out, and not at the reopening. As each new
// drop comes before that, the outage goes on and the user is told once.
TEST_F(MicFormTest, AStreamDroppedAgainRightAfterItCameBackBringsNoNewBalloons) {
  TMicForm& f = start();
  in_->fail(9, "dropped");
  QApplication::processEvents();
  ASSERT_EQ(f.TrayIcon1->balloonCount(), 2);
  for (int i = 0; i < 4; ++i) {
    timers_[0]->fire();  // back ...
    ASSERT_TRUE(in_->active());
    in_->fail(9, "dropped");  // ... and gone again before sound counted as back
    QApplication::processEvents();
    // The drop has to cancel the notice started by the reopening just before, or "sound is back"
    // would be announced while it is gone.
    EXPECT_FALSE(timers_[2]->waiting());
  }
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 2);
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::failing);
}

TEST_F(MicFormTest, ClosingWhileRetryingStopsTheAttemptsButPlaybackGoesOnTrying) {
  TMicForm& f = start();
  in_->fail(9, "gone");
  out_->fail(9, "gone");
  QApplication::processEvents();
  // Opening has to fail from here on, so that playback stays in its retries while the capture is
  // closed by the user.
  in_->setOpens(false);
  out_->setOpens(false);
  f.ID_Close->trigger();
  EXPECT_FALSE(timers_[0]->waiting());
  EXPECT_TRUE(timers_[1]->waiting());  // playback is always wanted
  // A failing playback outweighs a capture closed on purpose: the user has to learn that there
  // would be no sound even after opening again.
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::failing);
  EXPECT_TRUE(f.ID_Close->isChecked());
  out_->setOpens(true);
  timers_[1]->fire();
  // With playback back the closed capture is the sole reason for silence. The capture itself is
  // not reopened by this.
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::closed);
  EXPECT_FALSE(in_->active());
  const int balloons = f.TrayIcon1->balloonCount();
  // The capture still refuses to open. Unlike a retry, a command given by the user gets a balloon
  // even when it fails for the same sort of reason, and the retries start again after it.
  f.ID_Open->trigger();  // the user's open that fails is answered
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 1);
  EXPECT_EQ(f.TrayIcon1->lastBalloonText(), "无法打开录音设备：设备已被占用（error 4）");
  EXPECT_TRUE(timers_[0]->waiting());
}

TEST_F(MicFormTest, AFailureReportAfterExitIsDropped) {
  start();
  // The thread uses a plain copy of the pointer and is joined before the window goes, as the fake
  // device is destroyed along with it.
  FakePipe* in = in_;
  std::thread([in] { in->fail(9, "gone"); }).join();  // posted, not yet handled
  // No events are processed between the report and this line, so the window dies with the call
  // still queued. The processEvents() after it would run that call if it were not bound to the
  // window's life.
  form_.reset();                                      // must not run the posted call on a dead window
  QApplication::processEvents();
  EXPECT_FALSE(serviceNotice_) << "the window unhooks itself from the service";
}

TEST_F(MicFormTest, ASecondStartIsAnsweredWithTheState) {
  TMicForm& f = start();
  f.showAlreadyRunning();
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 2);
  // The text is put together from a fixed first line and the same state words that the tooltip
  // ends with.
  EXPECT_EQ(f.TrayIcon1->lastBalloonText(), "Tonvell 已在运行\n正在传送声音");
}

// One stored value with the chunk length it leads to. The length is given as chunks per second: 25
// is 40 ms, 100 is 10 ms and 200 is 5 ms.
struct LowLatencyCase {
  const char* name;
  const char* file;
  int shownItem;  // 0 standard, 1 low, 2 lowest
  uint32_t chunksPerSecond;
  bool followsServerPeriod = false;  // the server's period where it tells one, else chunksPerSecond
};

class LowLatencySetting : public MicFormTest, public ::testing::WithParamInterface<LowLatencyCase> {};

TEST_P(LowLatencySetting, ChoosesTheChunkLengthOfBothComponentsAtStart) {
  writeSettings(GetParam().file);
  TMicForm& f = start();
  EXPECT_EQ(f.CB_LowLatency->currentIndex(), GetParam().shownItem);
  // Both components are checked, since capture and playback have to work with the same chunk
  // length. The values are atomics, hence load().
  EXPECT_EQ(in_->chunksPerSecond.load(), GetParam().chunksPerSecond);
  EXPECT_EQ(out_->chunksPerSecond.load(), GetParam().chunksPerSecond);
  EXPECT_EQ(in_->followsServerPeriod.load(), GetParam().followsServerPeriod);
  EXPECT_EQ(out_->followsServerPeriod.load(), GetParam().followsServerPeriod);
}

// The value 2 alone chooses the lowest latency and makes the components follow the server's
// period. 0x5 is read as 5 and counts as low, like 1, and "yes" is no number and gives the
// standard 0.
INSTANTIATE_TEST_SUITE_P(Table, LowLatencySetting,
                         ::testing::Values(LowLatencyCase{"missing", "[Common]\nOpenDevice=1\n", 0, 25},
                                           LowLatencyCase{"off", "[Common]\nLowLatency=0\n", 0, 25},
                                           LowLatencyCase{"on", "[Common]\nLowLatency=1\n", 1, 100},
                                           LowLatencyCase{"lowest", "[Common]\nLowLatency=2\n", 2, 200, true},
                                           LowLatencyCase{"anyOtherNonZeroIsLow", "[Common]\nlowlatency = 0x5\n", 1,
                                                          100},
                                           LowLatencyCase{"notANumber", "[Common]\nLowLatency=yes\n", 0, 25}),
                         rowName);

TEST_F(MicFormTest, LatencyChoiceSitsUnderTheCardListAndIsSavedWithOk) {
  TMicForm& f = start();
  ASSERT_EQ(f.CB_LowLatency->count(), 3);
  EXPECT_EQ(f.CB_LowLatency->itemText(0), "标准");
  EXPECT_EQ(f.CB_LowLatency->itemText(1), "低延迟模式");
  EXPECT_EQ(f.CB_LowLatency->itemText(2), "最低延迟");
  EXPECT_EQ(f.CB_LowLatency->parentWidget(), f.TabSheet1);
  // The positions compared next are valid once the layout has run, which happens when the dialog
  // is shown.
  f.ID_Set->trigger();  // laid out once shown
  EXPECT_GE(f.CB_LowLatency->y(), f.CB_SndList->geometry().bottom());
  EXPECT_GE(f.CB_SampleRate->y(), f.CB_LowLatency->geometry().bottom());
  f.CB_LowLatency->setCurrentIndex(1);
  // Forgets the events of the start, so that the order checked below comes from OK alone.
  log_.clear();
  f.BitBtnOk->click();
  // OK on the settings page writes the full set of keys and not just the changed one. No card is
  // chosen, hence -1 and the empty name.
  EXPECT_EQ(settingsText(),
            "[Common]\nOpenDevice=1\nSelectDevice=0\nSoundCardID=-1\nLowLatency=1\nSampleRate=22050\nSoundCardName=\n");
  // At once: the capture stops first (it writes into the playback), both open again in 10 ms chunks.
  EXPECT_EQ(in_->chunksPerSecond.load(), 100u);
  EXPECT_EQ(out_->chunksPerSecond.load(), 100u);
  const std::vector<std::string> events = log_.events();
  const auto at = [&events](const std::string& e) {
    // Gives the position of the first match, or events.size() when there is none. A missing event
    // thus sorts after the others, which is why the last one, the capture's open, is also compared
    // with the size.
    return std::find(events.begin(), events.end(), e) - events.begin();
  };
  EXPECT_LT(at("waveIn0.active=0"), at("waveOut0.active=0"));
  // Playback has to be open before the capture, or the first buffers would arrive at a closed
  // device and be lost.
  EXPECT_LT(at("waveOut0.active=1"), at("waveIn0.active=1"));
  EXPECT_LT(at("waveIn0.active=1"), long(events.size())) << "the capture was not opened again";
  EXPECT_TRUE(in_->active());
  EXPECT_TRUE(out_->active());
  log_.clear();
  f.ID_Set->trigger();
  f.BitBtnOk->click();
  // Saving compares the new choice with the one in use, and an unchanged one must not interrupt
  // the sound.
  EXPECT_TRUE(log_.events().empty()) << "nothing changed, nothing reopened";
}

// The card says it works at 44100 Hz by itself.
struct SampleRateCase {
  const char* name;
  const char* file;
  int shownItem;  // 0: 22050, 1: 44100, 2: 48000, 3: the device's own rate
  uint32_t openedRate;
};

class SampleRateSetting : public MicFormTest, public ::testing::WithParamInterface<SampleRateCase> {};

TEST_P(SampleRateSetting, ChoosesTheRateOfBothComponentsAtStart) {
  writeSettings(GetParam().file);
  // Gives the card a known rate of its own; it has to be set before the window creates the capture
  // device.
  cardRate_ = 44100;
  TMicForm& f = start();
  EXPECT_EQ(f.CB_SampleRate->currentIndex(), GetParam().shownItem);
  EXPECT_EQ(in_->rate, GetParam().openedRate);
  EXPECT_EQ(out_->rate, GetParam().openedRate);
}

// SampleRate=0 takes the card's own 44100. 12345 is not among the choices, so the first item and
// 22050 are used. With LowLatency=2 the card's rate wins at opening: the page still shows 48000,
// item 2, while both devices open at 44100.
INSTANTIATE_TEST_SUITE_P(Table, SampleRateSetting,
                         ::testing::Values(SampleRateCase{"missingIsNarrowBand", "[Common]\nOpenDevice=1\n", 0, 22050},
                                           SampleRateCase{"cd", "[Common]\nSampleRate=44100\n", 1, 44100},
                                           SampleRateCase{"fullBand", "[Common]\nSampleRate=48000\n", 2, 48000},
                                           SampleRateCase{"deviceOwnRate", "[Common]\nSampleRate=0\n", 3, 44100},
                                           SampleRateCase{"unknownRateIsTheDefault", "[Common]\nSampleRate=12345\n", 0,
                                                          22050},
                                           SampleRateCase{"lowestLatencyTakesTheDeviceRate",
                                                          "[Common]\nSampleRate=48000\nLowLatency=2\n", 2, 44100}),
                         rowName);

TEST_F(MicFormTest, SoundQualityChangedWithOkReopensBothDevicesAtTheNewRate) {
  TMicForm& f = start();
  EXPECT_EQ(f.Label_SampleRate->text(), "音质");
  ASSERT_EQ(f.CB_SampleRate->count(), 4);
  f.ID_Set->trigger();
  // The items carry their rate as unsigned data, so the entry is found by value and the test does
  // not depend on its position in the list.
  f.CB_SampleRate->setCurrentIndex(f.CB_SampleRate->findData(48000u));
  log_.clear();
  f.BitBtnOk->click();
  EXPECT_NE(settingsText().find("SampleRate=48000\n"), std::string::npos) << settingsText();
  EXPECT_EQ(in_->rate, 48000u);
  EXPECT_EQ(out_->rate, 48000u);
  const std::vector<std::string> events = log_.events();
  // The new rate alone would not prove it: a component could have the value set and still be
  // running at the old rate.
  EXPECT_NE(std::find(events.begin(), events.end(), "waveIn0.active=1"), events.end()) << "not reopened";
  EXPECT_TRUE(in_->active());
  EXPECT_TRUE(out_->active());
}

// The marks may change after the mixer has accepted the command, and not before. Qt has already
// toggled the clicked item by then, so a refusal has to put both marks back.
TEST_F(MicFormTest, InputMarksShowTheInputThatRecordsAndACardWithoutItIsTold) {
  TMicForm& f = start();
  ASSERT_TRUE(f.ID_MicIn->isChecked());
  const int balloons = f.TrayIcon1->balloonCount();
  mixer_->result = false;  // the card has no line input to select
  f.ID_LineIn->trigger();
  // The fake logs the call before it refuses, so this proves the command reached the mixer and the
  // marks were not held back for another reason.
  EXPECT_EQ(log_.events().back(), kLine);
  EXPECT_TRUE(f.ID_MicIn->isChecked()) << "the microphone still records";
  EXPECT_FALSE(f.ID_LineIn->isChecked());
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 1);
  EXPECT_EQ(f.TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Warning);
  EXPECT_TRUE(f.TrayIcon1->lastBalloonText().contains("线路输入")) << f.TrayIcon1->lastBalloonText().toStdString();
  // An exception must not leave the command's handler. It is treated like a refusal, with a
  // balloon of its own that names the microphone input.
  mixer_->throws = true;  // a raising mixer selects nothing either
  f.ID_MicIn->trigger();  // the toggle of a checked item would uncheck it
  EXPECT_TRUE(f.ID_MicIn->isChecked());
  EXPECT_FALSE(f.ID_LineIn->isChecked());
  EXPECT_TRUE(f.TrayIcon1->lastBalloonText().contains("麦克输入"));
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 2);
  mixer_->throws = false;
  mixer_->result = true;
  f.ID_LineIn->trigger();
  EXPECT_TRUE(f.ID_LineIn->isChecked());
  EXPECT_FALSE(f.ID_MicIn->isChecked());
  // A command that works is shown by its mark and needs no balloon, so the count stays at the two
  // refusals.
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 2);
  EXPECT_TRUE(desktop_->errors.isEmpty());
}

// At start no input is known to be in use yet, so after a refusal there is no earlier mark to go
// back to. The user gave no command either, which is why no warning is shown.
TEST_F(MicFormTest, AStoredInputTheCardLacksLeavesBothMarksOffAndOnlyTheStartBalloon) {
  writeSettings("[Common]\nSelectDevice=1\n");
  mixer_->result = false;
  TMicForm& f = start();
  EXPECT_FALSE(f.ID_MicIn->isChecked());
  EXPECT_FALSE(f.ID_LineIn->isChecked());
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 1);
  EXPECT_EQ(f.TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Information);
}

TEST_F(MicFormTest, CapturedBuffersGoToPlaybackOnlyWhileItIsOpen) {
  start();
  char buffer[3528] = {};
  std::thread device([&] { in_->deliver(buffer, sizeof buffer); });
  // The written bytes are checked right after the join, without processing events: the buffer has
  // to go to playback on the delivering thread, not through the window's event loop, which would
  // add delay.
  device.join();
  EXPECT_EQ(out_->written.load(), sizeof buffer);
  in_->deliver(buffer, 0);  // nothing to write
  EXPECT_EQ(out_->written.load(), sizeof buffer);
  // Closes playback behind the window's back. The capture goes on delivering, and its buffer must
  // be dropped without reaching the closed device.
  out_->setActive(false);
  in_->deliver(buffer, sizeof buffer);  // dropped
  EXPECT_EQ(out_->written.load(), sizeof buffer);
}

TEST_F(MicFormTest, MenuCaptionsTagsAndOrder) {
  TMicForm& f = start();
  QStringList captions;
  QList<int> tags;
  for (QAction* a : f.PopupMenu1->actions()) {
    // Separators become "-", so that one list comparison covers captions, order and grouping
    // together.
    captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    tags << tonvell::menuTag(a);
  }
  EXPECT_EQ(captions, (QStringList{"打开设备", "关闭设备", "-", "音量调节", "监听音量", "静音", "-", "线路选择", "-",
                                   "设置...", "-", "关于...", "-", "退出"}));
  // The tag of these two items is the number of the page that they open, 0 for the settings and 1
  // for about.
  EXPECT_EQ(tonvell::menuTag(f.ID_Set), 0);
  EXPECT_EQ(tonvell::menuTag(f.ID_About), 1);
  EXPECT_EQ(f.ID_Volume->actions(), (QList<QAction*>{f.ID_MainVol, f.ID_RecVol}));
  EXPECT_EQ(f.ID_MainVol->text(), "主音量");
  EXPECT_EQ(f.ID_RecVol->text(), "录音量");
  EXPECT_EQ(f.ID_SelectOut->actions(), (QList<QAction*>{f.ID_MicIn, f.ID_LineIn}));
  EXPECT_EQ(f.ID_MicIn->text(), "麦克输入");
  EXPECT_EQ(f.ID_LineIn->text(), "线路输入");
  EXPECT_EQ(f.PageControl1->tabText(0), "设置");
  EXPECT_EQ(f.PageControl1->tabText(1), "关于");
  EXPECT_EQ(f.BitBtnOk->text(), "确定");
  EXPECT_EQ(f.BitBtnCancel->text(), "取消");
  EXPECT_EQ(f.CB_OpenDevice->text(), "启动程序打开设备");
  EXPECT_EQ(f.RG_SelectDevice->title(), "启动程序缺省选择输入");
  EXPECT_EQ(f.RG_SelectDevice->item(0)->text(), "麦克风输入");
  EXPECT_EQ(f.RG_SelectDevice->item(1)->text(), "线路输入");
  EXPECT_TRUE(f.windowFlags().testFlag(Qt::Tool));  // no taskbar entry
  EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Goes through both pages with each of four ways to close, eight rounds on one window, so a state
// left behind by one way would show up in the next round.
TEST_F(MicFormTest, DialogShowsOnePageCentredAndEveryCloseReturnsToTheTray) {
  TMicForm& f = start();
  QSignalSpy exits(&f, &TMicForm::exitRequested);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const tonvell::WindowGeometry centred = tonvell::centredDialog(screen.width(), screen.height());

  using Close = std::function<void(TMicForm&)>;
  const std::vector<std::pair<const char*, Close>> closes = {
      {"close()", [](TMicForm& w) { w.close(); }},
      {"window manager",
       [](TMicForm& w) {
         QCloseEvent e;
         // Sent straight to the window, this event bypasses the hiding that QWidget::close() does
         // afterwards. The window's own handler has to hide it.
         QApplication::sendEvent(&w, &e);
       }},
      {"OK", [](TMicForm& w) { w.BitBtnOk->click(); }},
      {"Cancel", [](TMicForm& w) { w.BitBtnCancel->click(); }},
  };
  for (QAction* item : {f.ID_Set, f.ID_About}) {
    for (const auto& [how, close] : closes) {
      item->trigger();
      const int page = tonvell::menuTag(item);
      EXPECT_EQ(f.ShownPage, page);
      EXPECT_EQ(f.PageControl1->currentIndex(), page);
      EXPECT_TRUE(f.PageControl1->isTabVisible(page));
      // There are two pages, so 1 - page is the other one: 0 gives 1 and 1 gives 0.
      EXPECT_FALSE(f.PageControl1->isTabVisible(1 - page));
      EXPECT_EQ(f.geometryState(), centred);
      EXPECT_TRUE(f.isVisible());
      // The stored geometry is relative to the screen. The position on the desktop adds the
      // screen's origin, which is not 0,0 for each arrangement of monitors.
      EXPECT_EQ(f.pos(), QPoint(centred.left + screen.x(), centred.top + screen.y()));
      close(f);
      EXPECT_FALSE(f.isVisible()) << how;
      EXPECT_EQ(f.geometryState(), tonvell::kHiddenGeometry) << how;
    }
  }
  // Lets queued work run first, so that an exit requested with a delay would be counted too.
  QApplication::processEvents();
  EXPECT_EQ(exits.count(), 0);
  EXPECT_EQ(f.ExitFlag, -1);
}

TEST_F(MicFormTest, ExitEndsTheProgramEvenWhileTheDialogIsShownAndClosesInOrder) {
  TMicForm& f = start();
  QSignalSpy exits(&f, &TMicForm::exitRequested);
  // Puts the end of the tray icon into the same log as the devices, which makes their relative
  // order comparable.
  QObject::connect(f.TrayIcon1->trayIcon(), &QObject::destroyed, [this] { log_.add("tray destroyed"); });
  f.ID_About->trigger();
  ASSERT_TRUE(f.isVisible());
  f.ID_Exit->trigger();
  EXPECT_EQ(f.ExitFlag, 1);
  EXPECT_EQ(exits.count(), 1);
  EXPECT_FALSE(f.isVisible());
  log_.clear();
  form_.reset();
  // The icon goes first, so that no menu command can arrive while the devices are being taken
  // down. The capture goes before playback because it writes into it.
  EXPECT_EQ(log_.events(), (std::vector<std::string>{"tray destroyed", "waveIn0 destroyed", "waveOut0 destroyed"}));
}

TEST_F(MicFormTest, OkWithoutFileWritesTheThreeDefaults) {
  TMicForm& f = start();
  // Leaves the log empty for the check that saving unchanged values touches neither the devices
  // nor the mixer.
  log_.clear();
  f.ID_Set->trigger();
  f.BitBtnOk->click();
  // The directory did not exist before either, so this also proves that saving creates it.
  EXPECT_EQ(settingsText(),
            "[Common]\nOpenDevice=1\nSelectDevice=0\nSoundCardID=-1\nLowLatency=0\nSampleRate=22050\nSoundCardName=\n");
  EXPECT_TRUE(log_.events().empty());  // saving changes no device and no input
  EXPECT_FALSE(f.isVisible());
}

TEST_F(MicFormTest, AboutThenOkWritesNothing) {
  TMicForm& f = start();
  f.ID_About->trigger();
  f.BitBtnOk->click();
  // OK saves from the settings page only. On the about page it just closes the dialog, so looking
  // at it never creates a file.
  EXPECT_FALSE(fs::exists(path_));
  f.ID_Set->trigger();  // the settings page, then about again: still nothing on OK
  // Switching pages without closing the dialog counts as well: what matters at OK is the page
  // shown then, not those shown before.
  f.ID_About->trigger();
  f.BitBtnOk->click();
  EXPECT_FALSE(fs::exists(path_));
}

// Cancel hides the dialog and leaves both the file and the controls alone. The changed controls
// therefore survive to the next opening, where OK would save them.
TEST_F(MicFormTest, CancelNeitherSavesNorRestores) {
  writeSettings("; mine\n[Common]\nOpenDevice=1\nSelectDevice=0\nSoundCardID=0\n");
  TMicForm& f = start();
  f.ID_Set->trigger();
  f.CB_OpenDevice->setChecked(false);
  f.RG_SelectDevice->setItemIndex(1);
  f.CB_SndList->setCurrentIndex(1);
  f.BitBtnCancel->click();
  EXPECT_EQ(settingsText(), "; mine\n[Common]\nOpenDevice=1\nSelectDevice=0\nSoundCardID=0\n");
  f.ID_Set->trigger();
  EXPECT_FALSE(f.CB_OpenDevice->isChecked());
  EXPECT_EQ(f.RG_SelectDevice->itemIndex(), 1);
  EXPECT_EQ(f.CB_SndList->currentIndex(), 1);
  f.BitBtnOk->click();  // a later OK saves what the user left there, keeping the rest of the file
  // The comment line and the three existing keys stay in place with new values, and the keys that
  // were missing are added behind them. The card is stored by number and by name.
  EXPECT_EQ(settingsText(),
            "; "
            "mine\n[Common]\nOpenDevice=0\nSelectDevice=1\nSoundCardID=1\nLowLatency=0\nSampleRate="
            "22050\nSoundCardName=Card B\n");
  EXPECT_EQ(in_->deviceId(), 1) << "OK applies the card at once";
  EXPECT_EQ(out_->deviceId(), 1);
  EXPECT_TRUE(in_->active()) << "the capture was open and is open again, on the new card";
  EXPECT_TRUE(out_->active());
}

TEST_F(MicFormTest, TheCardListIsReadAgainWhenTheDialogOpensAndTheChoiceFollowsItsCard) {
  writeSettings("[Common]\nSoundCardID=1\nSoundCardName=Card B\n");
  TMicForm& f = start();
  ASSERT_EQ(f.CB_SndList->currentText(), "Card B");
  // Card B moves from number 1 to 2 by this. Going by the number alone would select Card A now.
  mixer_->cards = "USB Headset\r\nCard A\r\nCard B\r\n";  // plugged in while the dialog was hidden
  // No notice was sent in this test, so opening the dialog has to read the list again by itself.
  f.ID_Set->trigger();
  EXPECT_EQ(f.CB_SndList->count(), 3);
  EXPECT_EQ(f.CB_SndList->currentText(), "Card B") << "the choice follows its card, not its old number";
  EXPECT_EQ(f.CB_SndList->currentIndex(), 2);
}

// (The dialog stays hidden while these tests run the event loop: drawing it would scale images on
// Qt's own thread pool, which ThreadSanitizer cannot follow. The list is the same shown or not.)
TEST_F(MicFormTest, AServerNoticeRefreshesTheCardList) {
  TMicForm& f = start();
  mixer_->cards = "Card A\r\nCard B\r\nCard C\r\n";
  ASSERT_TRUE(serviceNotice_);
  serviceNotice_();  // from the service's thread, as a card comes
  // The refresh is delayed and needs the event loop. This macro keeps running it and looks again
  // until the count fits or 5 seconds are over.
  QTRY_COMPARE_WITH_TIMEOUT(f.CB_SndList->count(), 3, 5000);
  EXPECT_EQ(f.CB_SndList->itemText(2), "Card C");
}

// A chosen card unplugged: the list shows the default, but OK on the settings page keeps the
// stored choice and the devices as they are; the card is chosen again when it comes back.
TEST_F(MicFormTest, AChosenCardThatGoesAwayIsKeptAndChosenAgainWhenItComesBack) {
  writeSettings("[Common]\nSoundCardID=1\nSoundCardName=Card B\n");
  TMicForm& f = start();
  mixer_->cards = "Card A\r\n";
  serviceNotice_();
  QTRY_COMPARE_WITH_TIMEOUT(f.CB_SndList->count(), 1, 5000);
  // The list has no entry for the missing card and so shows none. This -1 must not be taken for a
  // choice of the default by the OK that follows.
  EXPECT_EQ(f.CB_SndList->currentIndex(), -1);
  log_.clear();
  f.ID_Set->trigger();
  f.BitBtnOk->click();
  // The stored number and name are written back as they were, although the list shows -1, because
  // the user has not chosen another card.
  EXPECT_NE(settingsText().find("SoundCardID=1\n"), std::string::npos) << settingsText();
  EXPECT_NE(settingsText().find("SoundCardName=Card B\n"), std::string::npos) << settingsText();
  EXPECT_TRUE(log_.events().empty()) << "the devices were reopened for a card that is away";

  mixer_->cards = "Card A\r\nCard B\r\n";
  serviceNotice_();
  QTRY_COMPARE_WITH_TIMEOUT(f.CB_SndList->count(), 2, 5000);
  EXPECT_EQ(f.CB_SndList->currentText(), "Card B");
}

// Makes every file larger than `bytes` unwritable for this process (works for root too).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default this signal ends the process when a write goes over the limit. Ignored, it lets
    // the write fail with an error that the program can handle, so this has to come before the
    // limit is set.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Lowering the soft limit alone leaves the hard one untouched, so an ordinary process may
    // raise it again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit is lifted before the signal's handler returns, so no write in between can end the
    // process.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

// Fails the save at two different keys and then lets it through. After each failure the file has
// to be as it was, with the user told and the dialog still open for another try.
TEST_F(MicFormTest, AFailedWriteShowsTheErrorWritesNoLaterKeyAndKeepsTheFile) {
  const std::string original = "; kept\n[Other]\nX=1\n[Common]\nOpenDevice=0\n";
  writeSettings(original);
  TMicForm& f = start();
  f.ID_Set->trigger();
  {
    // OpenDevice=0 rewrites the file at the same size; SelectDevice would make it larger.
    FileSizeLimit limit(original.size());
    f.BitBtnOk->click();
  }
  EXPECT_EQ(desktop_->errors, QStringList{"无法写入 Tonvellset.ini"});
  EXPECT_EQ(settingsText(), original);
  EXPECT_TRUE(f.isVisible());  // the dialog stays
  EXPECT_EQ(f.ShownPage, 0);
  // One entry in the directory means just the settings file: a failed write leaves no half-written
  // temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Tonvell"), fs::directory_iterator()), 1);

  f.CB_OpenDevice->setChecked(true);  // now the first key itself fails
  {
    // One byte less than the file makes even a rewrite at equal size fail. OpenDevice going from 0
    // to 1 keeps the length, so the limit of the first case would have let it pass.
    FileSizeLimit limit(original.size() - 1);
    f.BitBtnOk->click();
  }
  // The second failure is told as well; the earlier message does not silence it.
  EXPECT_EQ(desktop_->errors.size(), 2);
  EXPECT_EQ(settingsText(), original);
  f.BitBtnOk->click();  // once the disk has room again, OK saves and hides
  EXPECT_EQ(settingsText(),
            "; kept\n[Other]\nX=1\n[Common]\nOpenDevice=1\nSelectDevice=0\nSoundCardID=-1\nLowLatency=0\n"
            "SampleRate=22050\nSoundCardName=\n");
  EXPECT_FALSE(f.isVisible());
}

TEST_F(MicFormTest, AnUnreadableSettingsFileIsToldKeptAndOpensNothing) {
  const std::string original = "[Common]\nOpenDevice=0\nSelectDevice=1\n";
  writeSettings(original);
  fs::permissions(path_, fs::perms::none);
  {
    // Root may read a file whatever its mode says, so the refusal can be met as an ordinary user
    // alone. The block ends this before the mode is put back.
    ordinaryFileUser user;
    TMicForm& f = start();
    EXPECT_FALSE(in_->active()) << "the file may say OpenDevice=0";
    EXPECT_TRUE(f.ID_Close->isChecked());
    // The input is left alone for the same reason as the device: a stored choice may exist that
    // could not be read, and the default would override it.
    for (const std::string& e : log_.events()) EXPECT_EQ(e.find("SetMixerSource"), std::string::npos) << e;
    EXPECT_EQ(f.TrayIcon1->balloonCount(), 1);
    EXPECT_EQ(f.TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Warning);
    const QString said = f.TrayIcon1->lastBalloonText();
    EXPECT_TRUE(said.contains(QString::fromStdString(path_))) << said.toStdString();
    EXPECT_TRUE(said.contains("没有权限")) << said.toStdString();
    f.ID_Set->trigger();
    f.BitBtnOk->click();
    // OK must not write the defaults shown on the page over settings that were never read. It
    // reports the failure and leaves the dialog open.
    EXPECT_EQ(desktop_->errors, QStringList{"无法写入 Tonvellset.ini"});
    EXPECT_TRUE(f.isVisible());
  }
  // The test itself needs to read the file for the comparison, and the cleanup comes later.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(settingsText(), original);
}

TEST_F(MicFormTest, SavingToAReadOnlySettingsFileFailsAndKeepsIt) {
  const std::string original = "[Common]\nOpenDevice=0\n";
  writeSettings(original);
  // The directory stays writable, so a save that swaps in a new file by renaming would succeed
  // despite this mode. The test demands that the file's own mode is respected.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TMicForm& f = start();
  EXPECT_FALSE(in_->active());
  EXPECT_EQ(f.TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Information) << "a read-only file reads as any other";
  f.ID_Set->trigger();
  f.CB_OpenDevice->setChecked(true);
  f.BitBtnOk->click();
  EXPECT_EQ(desktop_->errors, QStringList{"无法写入 Tonvellset.ini"});
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(settingsText(), original);
}

TEST_F(MicFormTest, VolumeCommandsStartTheToolDetachedWhateverCardIsChosen) {
  writeSettings("[Common]\nSoundCardID=1\n");
  TMicForm& f = start();
  f.ID_MainVol->trigger();
  f.ID_RecVol->trigger();
  // The tool is started without naming a card, so the arguments are the same for Card B as for the
  // default; the tab tells playback from recording.
  EXPECT_EQ(desktop_->started, (QList<QStringList>{{"pavucontrol", "--tab=3"}, {"pavucontrol", "--tab=4"}}));
  desktop_->started.clear();
  // Without pavucontrol the fallback is alsamixer. It is a terminal program, so it needs xterm
  // around it, and the view argument takes the place of the tab.
  desktop_->installed = QStringList{"alsamixer", "xterm"};
  f.ID_MainVol->trigger();
  f.ID_RecVol->trigger();
  EXPECT_EQ(desktop_->started, (QList<QStringList>{{"xterm", "-e", "alsamixer", "--view=playback"},
                                                   {"xterm", "-e", "alsamixer", "--view=capture"}}));
}

// Separates two failures that need different advice: no usable tool is installed, or an installed
// one did not start.
TEST_F(MicFormTest, VolumeCommandsSayWhatToInstallOrWhatDidNotStart) {
  TMicForm& f = start();
  const int balloons = f.TrayIcon1->balloonCount();
  desktop_->installed = QStringList{"alsamixer"};  // no terminal to run it in
  f.ID_MainVol->trigger();
  // alsamixer is there but has no terminal to run in, so it must not be started at all. The
  // balloon names what to install instead.
  EXPECT_TRUE(desktop_->started.isEmpty());
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 1);
  EXPECT_EQ(f.TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Warning);
  EXPECT_TRUE(f.TrayIcon1->lastBalloonText().contains("pavucontrol"));
  EXPECT_TRUE(f.TrayIcon1->lastBalloonText().contains("alsa-utils"));
  desktop_->installed = QStringList{"pavucontrol"};
  desktop_->startWorks = false;
  f.ID_RecVol->trigger();
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 2);
  EXPECT_TRUE(f.TrayIcon1->lastBalloonText().contains("pavucontrol"));
  // The tool is installed, so advice to install something would mislead; the message names just
  // the tool that did not start.
  EXPECT_FALSE(f.TrayIcon1->lastBalloonText().contains("alsa-utils"));
  desktop_->startWorks = true;
  f.ID_RecVol->trigger();
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 2) << "a tool that starts needs no word";
}

TEST_F(MicFormTest, AboutLinksOpenTheirTargets) {
  TMicForm& f = start();
  f.ID_About->trigger();
  // The results are read by position, so the order of these clicks matters: Label3, Label4, then
  // Label2.
  QTest::mouseClick(f.Label3, Qt::LeftButton);
  QTest::mouseClick(f.Label4, Qt::LeftButton);
  QTest::mouseClick(f.Label2, Qt::LeftButton);
  ASSERT_EQ(desktop_->opened.size(), 3);
  // The label's hint doubles as the expected target, which keeps the address shown to the user and
  // the one opened the same.
  EXPECT_EQ(desktop_->opened[0], QUrl(f.Label3->hint()));
  EXPECT_EQ(desktop_->opened[1].scheme(), "mailto");
  EXPECT_EQ(desktop_->opened[2], QUrl(f.Label2->hint()));
  EXPECT_EQ(f.Label2->text(), "检查软件更新");
  EXPECT_FALSE(f.ImageLogo->pixmap().isNull());
  EXPECT_EQ(f.LabelApp->text(), "Tonvell");
  EXPECT_EQ(f.GroupBox1->title(), "相关信息");
}

TEST_F(MicFormTest, AboutPageShowsTheVersionOfTheBuild) {
  TMicForm& f = start();
  f.ID_About->trigger();
  // Found by its object name, so renaming the object in the window breaks this test at run time
  // and not when compiling.
  const auto* version = f.findChild<QLabel*>(QStringLiteral("LabelVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QStringLiteral("版本 " TONVELL_VERSION));
  EXPECT_TRUE(version->isVisible());
}

TEST_F(MicFormTest, WithoutNotificationAreaAStatusWindowCarriesTheMenu) {
  TMicForm& f = start(/*trayAvailable=*/false);
  tonvell::TrayFallbackWindow* window = f.TrayIcon1->fallbackWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->messageLabel()->text().startsWith("Tonvell"));  // the start notification
  EXPECT_EQ(f.TrayIcon1->balloonCount(), 1);
  QCloseEvent e;
  // The event is sent directly to learn whether the window accepts it, which a call of close()
  // would answer less plainly.
  QApplication::sendEvent(window, &e);
  EXPECT_FALSE(e.isAccepted());  // closing it would leave the program unreachable
  EXPECT_TRUE(window->isVisible());
  auto* button = window->findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  // The very same menu object as the tray's, not a copy, so marks and captions cannot drift apart
  // between the two.
  EXPECT_EQ(button->menu(), f.PopupMenu1.get());
}

TEST_F(MicFormTest, StatusWindowFollowsTheNotificationArea) {
  TMicForm& f = start();
  EXPECT_EQ(f.TrayIcon1->fallbackWindow(), nullptr);
  // The host looks for the notification area every two seconds; here every 10 ms.
  auto* watch = f.TrayIcon1->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(watch, nullptr);
  // The real interval is checked before it is shortened, so the faster test still pins the two
  // seconds.
  EXPECT_EQ(watch->interval(), 2000);
  watch->setInterval(10);
  trayGone_ = true;  // the panel went away
  // The window is made when it is first needed, hence the null check before asking whether it is
  // visible.
  const auto shown = [&] { return f.TrayIcon1->fallbackWindow() && f.TrayIcon1->fallbackWindow()->isVisible(); };
  // Events have to run between the looks: the timer cannot tick otherwise and the wait would run
  // out.
  ASSERT_TRUE(eventually(shown, 5s, 5ms, runEventsBetweenLooks{}));
  trayGone_ = false;  // and came back
  EXPECT_TRUE(eventually([&] { return !shown(); }, 5s, 5ms, runEventsBetweenLooks{}));
  EXPECT_NE(f.TrayIcon1->fallbackWindow(), nullptr) << "the window is hidden, kept for the next time";
}

TEST(RadioGroup, ClampsTheIndexItIsGiven) {
  tonvell::TRadioGroup group("g", {"a", "b"});
  // Pairs of given and read index for two items. Below -1 gives -1, above 1 gives 1. The final 0
  // shows that a group that was clamped or emptied can still be set normally.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {-1, -1}, {-5, -1}, {7, 1}, {2, 1}, {0, 0}};
  for (auto [given, read] : cases) {
    group.setItemIndex(given);
    EXPECT_EQ(group.itemIndex(), read) << given;
  }
}

}  // namespace
