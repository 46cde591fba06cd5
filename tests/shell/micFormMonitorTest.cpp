// The window's monitor features: the left click on the tray, the card chosen by name, the monitor
// volume and mute, the feedback guard and the level meter in the tray icon.
#include "TMicForm.h"
#include "monitorControls.h"
#include "monitorVolumePopup.h"
#include "rowName.h"
#include "shellFakes.h"
#include "trayIconHost.h"
#include "translationSetup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace shelltest;
using tonvell::TMicForm;

namespace {

// Drives the main window over fake pipes, a fake mixer and a fake desktop, and checks what the
// user would see, hear and find stored. A test first writes any settings it needs, then calls
// start(), which builds the window and captures pointers to the two fake pipes. From there it acts
// through tray clicks, menu actions, sliders or delivered sound blocks. It reads the outcome from
// the playback pipe's volume, the tray icon's state and the text of the settings file. Settings
// written after start() would come too late for the tests of stored values, and in_ and out_ are
// null before it.
class MicFormMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    // Whatever an earlier run left under the same id is removed first, so each test begins without
    // a settings file.
    dir_ = fs::temp_directory_path() / ("tonvell-monitor-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Tonvellset.ini").string();
    mixer_ = std::make_shared<FakeMixer>(log_);
    desktop_ = std::make_shared<FakeDesktop>();
  }
  void TearDown() override {
    // The window goes first, while the folder with its settings file and the fakes it uses still
    // exist. The pipe pointers dangle from here on.
    form_.reset();
    fs::remove_all(dir_);
  }

  // Binary mode here and in settingsText() keeps line ends as they are, so tests can compare the
  // whole file with the exact text they expect.
  void writeSettings(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string settingsText() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Builds the window on the fakes. The factories hand each pipe over to their caller and keep a
  // plain pointer in in_ or out_, through which a test plays the device's part: failing, counting
  // dropouts, delivering sound.
  TMicForm& start() {
    tonvell::MicFormServices s;
    s.createWaveIn = [this] {
      auto p = std::make_unique<FakePipe>("waveIn0", log_);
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
    s.trayAvailable = [] { return true; };
    s.createRecoveryTimer = [] { return std::make_unique<FakeRecoveryTimer>(); };
    form_ = std::make_unique<TMicForm>(std::move(s));
    return *form_;
  }

  // Delivers `ms` of stereo blocks of one sample value, as the capture thread would.
  void deliver(int16_t value, uint32_t ms) {
    // 22050 frames/s * 0.040 s = 882 frames, times two channels. Only whole blocks are delivered,
    // so a duration that is no multiple of 40 ms is rounded up: 100 ms would give three blocks,
    // 120 ms.
    std::vector<int16_t> block(882 * 2, value);  // 40 ms at 22050 Hz
    for (uint32_t done = 0; done < ms; done += 40) in_->deliver(block.data(), uint32_t(block.size() * 2));
  }

  fs::path dir_;
  std::string path_;
  EventLog log_;
  std::shared_ptr<FakeMixer> mixer_;
  std::shared_ptr<FakeDesktop> desktop_;
  std::unique_ptr<TMicForm> form_;
  // Not owned: set by the factories in start() and valid only as long as the pipe that was handed
  // over lives.
  FakePipe* in_ = nullptr;
  FakePipe* out_ = nullptr;
};

TEST_F(MicFormMonitorTest, LeftClickTogglesTheCaptureLikeTheMenuItems) {
  TMicForm& f = start();
  ASSERT_TRUE(in_->active());
  QSystemTrayIcon* tray = f.TrayIcon1->trayIcon();
  emit tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(in_->active());
  EXPECT_TRUE(f.ID_Close->isChecked());
  EXPECT_FALSE(f.ID_Open->isChecked());
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::closed);
  emit tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(in_->active());
  EXPECT_TRUE(f.ID_Open->isChecked());
  EXPECT_FALSE(f.ID_Close->isChecked());
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::passing);
  // The right click (context) and the middle button keep to the menu: no toggle.
  emit tray->activated(QSystemTrayIcon::Context);
  emit tray->activated(QSystemTrayIcon::MiddleClick);
  EXPECT_TRUE(in_->active());
  // One open at the start and one from the second left click; a toggle by the other buttons would
  // have changed the count or left the capture closed.
  EXPECT_EQ(in_->opens, 2);
}

TEST_F(MicFormMonitorTest, LeftClickOnAFailingCaptureClosesItAsTheCloseItemWould) {
  writeSettings("[Common]\nOpenDevice=1\n");
  TMicForm& f = start();
  // Opens are refused before the failure is reported, so an attempt to reopen cannot bring the
  // capture back before the click.
  in_->setOpens(false);
  in_->fail(4, "gone");
  QCoreApplication::processEvents();
  emit f.TrayIcon1->trayIcon()->activated(QSystemTrayIcon::Trigger);  // the user asked for it open: close
  EXPECT_TRUE(f.ID_Close->isChecked());
  EXPECT_EQ(f.TrayIcon1->look(), tonvell::TrayLook::closed);
}

struct CardNameCase {
  const char* name;
  const char* settings;
  // Index in the card list, counted from 0; -1 stands for the system default, with no entry
  // selected.
  int expectedCard;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture already has.
class StartCardByName : public MicFormMonitorTest, public ::testing::WithParamInterface<CardNameCase> {};

TEST_P(StartCardByName, NameWinsThenNumberThenDefaultAndStartWritesNothing) {
  // Gives the indexes the table relies on: Card A is 0, Card B is 1, USB Headset is 2.
  mixer_->cards = "Card A\r\nCard B\r\nUSB Headset\r\n";
  writeSettings(GetParam().settings);
  TMicForm& f = start();
  EXPECT_EQ(f.CB_SndList->currentIndex(), GetParam().expectedCard);
  EXPECT_EQ(in_->deviceId(), GetParam().expectedCard);
  EXPECT_EQ(out_->deviceId(), GetParam().expectedCard);
  EXPECT_EQ(settingsText(), GetParam().settings) << "the number is written back only by OK";
}

// With three cards, "USB Headset" is found at 2 although the stored number says 0. "Old Dock" is
// not in the list, so its number decides: 1 is a valid index, while 7 is past the end and gives
// -1.
INSTANTIATE_TEST_SUITE_P(
    Table, StartCardByName,
    ::testing::Values(
        CardNameCase{"NameWinsOverAStaleNumber", "[Common]\nSoundCardID=0\nSoundCardName=USB Headset\n", 2},
        CardNameCase{"VanishedNameFallsBackToTheNumber", "[Common]\nSoundCardID=1\nSoundCardName=Old Dock\n", 1},
        CardNameCase{"VanishedNameAndNumberGiveTheDefault", "[Common]\nSoundCardID=7\nSoundCardName=Old Dock\n", -1},
        CardNameCase{"EmptyNameUsesTheNumber", "[Common]\nSoundCardID=1\nSoundCardName=\n", 1},
        CardNameCase{"NameAloneIsEnough", "[Common]\nSoundCardName=Card B\n", 1}),
    rowName);

TEST_F(MicFormMonitorTest, CardListShowsThePlaceholderForTheDefaultAndOkStoresTheName) {
  TMicForm& f = start();
  EXPECT_EQ(f.CB_SndList->currentIndex(), -1);
  EXPECT_EQ(f.CB_SndList->placeholderText(), QStringLiteral("系统默认设备"));
  f.ID_Set->trigger();
  f.CB_SndList->setCurrentIndex(1);
  f.BitBtnOk->click();
  EXPECT_NE(settingsText().find("SoundCardID=1\n"), std::string::npos) << settingsText();
  EXPECT_NE(settingsText().find("SoundCardName=Card B\n"), std::string::npos) << settingsText();
  f.ID_Set->trigger();
  f.CB_SndList->setCurrentIndex(-1);  // back to the system default: the name goes too
  f.BitBtnOk->click();
  EXPECT_NE(settingsText().find("SoundCardName=\n"), std::string::npos) << settingsText();
}

TEST_F(MicFormMonitorTest, StoredVolumeReachesPlaybackAndTheSliderStoresItsValue) {
  writeSettings("[Common]\nMonitorVolume=40\n");
  TMicForm& f = start();
  EXPECT_EQ(out_->volumePercent.load(), 40u);
  EXPECT_EQ(f.Monitor->volumeAction()->volume(), 40);
  QSlider* slider = f.Monitor->volumeAction()->slider();
  // Holding the slider down makes setValue() count as part of a drag. Letting go below ends the
  // drag, which is the moment the value is written to the file.
  slider->setSliderDown(true);
  slider->setValue(70);
  EXPECT_EQ(out_->volumePercent.load(), 70u) << "the volume follows the drag";
  EXPECT_EQ(settingsText(), "[Common]\nMonitorVolume=40\n") << "stored only when let go";
  slider->setSliderDown(false);
  EXPECT_EQ(settingsText(), "[Common]\nMonitorVolume=70\n");
}

// A tray that exports the menu as texts (a StatusNotifierItem host) shows "监听音量" as a plain item
// and triggers it when clicked: the volume then comes in a popup that works like the menu's slider.
TEST_F(MicFormMonitorTest, TheVolumeItemClickedOpensAPopupThatSetsStoresAndMutes) {
  writeSettings("[Common]\nMonitorVolume=40\n");
  TMicForm& f = start();
  // The popup is made on demand: there is none until the volume item is triggered.
  EXPECT_EQ(f.Monitor->volumePopup(), nullptr);
  f.Monitor->volumeAction()->trigger();
  tonvell::MonitorVolumePopup* popup = f.Monitor->volumePopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->slider()->value(), 40);

  popup->slider()->setSliderDown(true);
  popup->slider()->setValue(25);
  EXPECT_EQ(out_->volumePercent.load(), 25u) << "the volume follows the drag";
  EXPECT_EQ(f.Monitor->volumeAction()->volume(), 25) << "the menu's slider follows";
  EXPECT_EQ(settingsText(), "[Common]\nMonitorVolume=40\n") << "stored only when let go";
  popup->slider()->setSliderDown(false);
  EXPECT_EQ(settingsText(), "[Common]\nMonitorVolume=25\n");

  popup->muteBox()->click();
  EXPECT_TRUE(f.Monitor->muted());
  EXPECT_TRUE(f.Monitor->muteAction()->isChecked());
  // Muting sends 0 to playback but leaves the chosen 25 in place, which is what comes back on
  // unmuting.
  EXPECT_EQ(out_->volumePercent.load(), 0u);
  f.Monitor->muteAction()->trigger();  // unmuted from the menu: the popup follows
  EXPECT_FALSE(popup->muteBox()->isChecked());
  EXPECT_EQ(out_->volumePercent.load(), 25u);
  f.Monitor->volumeAction()->slider()->setValue(60);
  EXPECT_EQ(popup->slider()->value(), 60);
}

TEST_F(MicFormMonitorTest, MuteSilencesTheMonitorAndUnmuteRestoresTheVolume) {
  writeSettings("[Common]\nMonitorVolume=60\n");
  TMicForm& f = start();
  QAction* mute = f.Monitor->muteAction();
  mute->trigger();
  EXPECT_TRUE(mute->isChecked());
  EXPECT_EQ(out_->volumePercent.load(), 0u);
  // The slider is not held down here, so the new value is stored at once, as the file shows at the
  // end. Playback gets the 80 only when the mute is lifted.
  f.Monitor->volumeAction()->slider()->setValue(80);  // a volume change while muted stays muted
  EXPECT_EQ(out_->volumePercent.load(), 0u);
  mute->trigger();
  EXPECT_FALSE(mute->isChecked());
  EXPECT_EQ(out_->volumePercent.load(), 80u);
  EXPECT_EQ(settingsText(), "[Common]\nMonitorVolume=80\n") << "mute itself is not stored";
}

// The guard goes by the amount of sound, not by the clock. 800 ms is 20 blocks or 17640 frames,
// short of the 22050 in a second; 400 ms more makes 26460 and mutes.
TEST_F(MicFormMonitorTest, FeedbackMutesOnceWithOneNotificationAndUnmuteWatchesAgain) {
  TMicForm& f = start();
  // Balloons are compared with the count after the start, so one shown while starting would not
  // upset the test.
  const int balloons = f.TrayIcon1->balloonCount();
  deliver(-32768, 800);
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.Monitor->muted()) << "muted before a second had passed";
  deliver(-32768, 400);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.Monitor->muted());
  EXPECT_TRUE(f.Monitor->muteAction()->isChecked());
  EXPECT_EQ(out_->volumePercent.load(), 0u);
  ASSERT_EQ(f.TrayIcon1->balloonCount(), balloons + 1);
  EXPECT_TRUE(f.TrayIcon1->lastBalloonText().contains(QStringLiteral("静音")));
  EXPECT_EQ(f.TrayIcon1->lastBalloonIcon(), QSystemTrayIcon::Warning);
  deliver(-32768, 3000);  // the howl goes on: no second notification
  QCoreApplication::processEvents();
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 1);
  EXPECT_GT(out_->written.load(), 0u) << "playback is still fed (with silence) while muted";

  f.Monitor->muteAction()->trigger();  // the user unmutes; the howl is still there
  EXPECT_EQ(out_->volumePercent.load(), 100u);
  // 1200 ms is more than a second by itself, so the second mute does not depend on sound heard
  // before the unmute.
  deliver(-32768, 1200);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.Monitor->muted());
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons + 2);
}

TEST_F(MicFormMonitorTest, LoudNormalSoundNeverMutes) {
  TMicForm& f = start();
  const int balloons = f.TrayIcon1->balloonCount();
  deliver(20000, 5000);  // -4 dBFS for five seconds
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.Monitor->muted());
  EXPECT_EQ(out_->volumePercent.load(), 100u);
  EXPECT_EQ(f.TrayIcon1->balloonCount(), balloons);
}

TEST_F(MicFormMonitorTest, TooltipCountsTheDropoutsOfBothDevicesSinceStartAcrossReopens) {
  TMicForm& f = start();
  EXPECT_EQ(f.TrayIcon1->toolTip(), QStringLiteral("Tonvell\n输入：默认设备\n正在传送声音")) << "none yet: no line";
  // The first look gives 2 + 1 = 3. After the reopen the capture reads 1, less than before, and
  // this counts as one new dropout: 3 + 1 = 4. Adding up the current readings would give only 1 +
  // 1 = 2.
  in_->dropouts = 2;
  out_->dropouts = 1;
  f.Dropouts->look();
  EXPECT_EQ(f.TrayIcon1->toolTip(), QStringLiteral("Tonvell\n输入：默认设备\n正在传送声音\n自启动以来断音 3 次"));
  f.ID_Close->trigger();
  f.ID_Open->trigger();  // the capture device's count starts again at its open
  in_->dropouts = 1;
  f.Dropouts->look();
  EXPECT_EQ(f.Dropouts->total(), 4u);
  EXPECT_TRUE(f.TrayIcon1->toolTip().endsWith(QStringLiteral("自启动以来断音 4 次")))
      << f.TrayIcon1->toolTip().toStdString();
}

// The playback runs out of sound while the user has the capture closed: no dropout of the listener's.
// A loss of the device is one.
TEST_F(MicFormMonitorTest, TooltipCountsNoDropoutWhileTheUserHasTheDeviceClosed) {
  TMicForm& f = start();
  out_->dropouts = 1;
  f.Dropouts->look();
  f.ID_Close->trigger();
  // The rise from 1 to 3 falls in the closed time and is left out, so the total stays 1. The 3
  // becomes the new starting point, and the later reading of 4 adds just one.
  out_->dropouts = 3;  // the queue ran dry, and the service's own buffer did
  f.ID_Open->trigger();
  f.Dropouts->look();
  EXPECT_EQ(f.Dropouts->total(), 1u) << f.TrayIcon1->toolTip().toStdString();
  out_->dropouts = 4;  // while it passes sound again: counted
  f.Dropouts->look();
  EXPECT_EQ(f.Dropouts->total(), 2u);
  EXPECT_TRUE(f.TrayIcon1->toolTip().endsWith(QStringLiteral("自启动以来断音 2 次")))
      << f.TrayIcon1->toolTip().toStdString();
}

TEST_F(MicFormMonitorTest, LevelBarAndTooltipLevelFollowTheCaptureAndStopWhenItCloses) {
  TMicForm& f = start();
  // 20 * log10(1036 / 32768) is about -30.
  in_->levelReading = 1036;  // -30 dBFS
  // Polled by hand, so the test need not wait for the display's next look.
  f.Monitor->levelDisplay().poll();
  EXPECT_TRUE(f.Monitor->levelDisplay().running());
  EXPECT_EQ(f.TrayIcon1->levelStep(), 6);
  EXPECT_TRUE(f.TrayIcon1->shownToolTip().endsWith(QStringLiteral("正在传送声音\n输入电平：-30 dBFS")))
      << f.TrayIcon1->shownToolTip().toStdString();
  EXPECT_EQ(f.TrayIcon1->toolTip(), QStringLiteral("Tonvell\n输入：默认设备\n正在传送声音"));
  f.ID_Close->trigger();
  EXPECT_FALSE(f.Monitor->levelDisplay().running()) << "no looks while the capture is closed";
  // -1 means that the icon carries no level bar. The tooltip loses its level line as well, so the
  // shown text equals the plain one again.
  EXPECT_EQ(f.TrayIcon1->levelStep(), -1);
  EXPECT_EQ(f.TrayIcon1->shownToolTip(), f.TrayIcon1->toolTip());
  f.ID_Open->trigger();
  EXPECT_TRUE(f.Monitor->levelDisplay().running());
  EXPECT_EQ(f.TrayIcon1->levelStep(), 6);
}

TEST_F(MicFormMonitorTest, EnglishLocaleShowsTheMenuAndSettingsInEnglish) {
  ASSERT_TRUE(tonvell::installTranslation(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US"))));
  // Takes the translators off the application when the test body ends, even if an assertion leaves
  // it early; otherwise later tests in this process would see English texts where they expect
  // Chinese ones.
  struct Remove {
    ~Remove() {
      for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
      }
    }
  } remove;
  TMicForm& f = start();
  QStringList captions;
  // Separators have no caption, so each is written as "-" to check the grouping of the menu
  // together with its order.
  for (QAction* a : f.PopupMenu1->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(captions, (QStringList{"Open device", "Close device", "-", "Volume control", "Monitor volume", "Mute", "-",
                                   "Input selection", "-", "Settings...", "-", "About...", "-", "Exit"}));
  EXPECT_EQ(f.CB_SndList->placeholderText(), QStringLiteral("System default device"));
  EXPECT_EQ(f.TrayIcon1->toolTip(), QStringLiteral("Tonvell\nInput: default device\nPassing sound through"));
}

}  // namespace
