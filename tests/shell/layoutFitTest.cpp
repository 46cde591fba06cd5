// The settings page and the status window fit their texts in both languages: no caption is cut and
// none reaches past the window.
#include "TMicForm.h"
#include "shellFakes.h"
#include "translationSetup.h"
#include "trayIconHost.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace shelltest;

namespace {

struct LanguageCase {
  const char* name;
  const char* locale;
};

// Builds the real form on fake devices, once per language, and measures its widgets after layout.
class LayoutFit : public ::testing::TestWithParam<LanguageCase> {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tonvell-layout-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // Installed before start() builds the form, so that the captions are created in the language
    // under test.
    tonvell::installTranslation(*QCoreApplication::instance(), QLocale(QString::fromLatin1(GetParam().locale)));
  }
  void TearDown() override {
    // The form goes first: removing a translator sends language changes to living widgets, and the
    // settings directory must outlast the form that was given a path in it.
    form_.reset();
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
    fs::remove_all(dir_);
  }
  // Creates the form with fake services in place of sound devices, mixer, desktop and timer. The
  // tray argument decides whether the form believes a tray exists; without one, the fallback
  // window is available.
  tonvell::TMicForm& start(bool tray) {
    tonvell::MicFormServices s;
    s.createWaveIn = [this] { return std::make_unique<FakePipe>("waveIn0", log_); };
    s.createWaveOut = [this] { return std::make_unique<FakePipe>("waveOut0", log_); };
    auto mixer = std::make_shared<FakeMixer>(log_);
    // The long card name puts the width of the settings page under strain.
    mixer->cards = "HDA Intel PCH\r\nLogitech USB Headset H390 with a long name\r\n";
    s.mixer = mixer;
    s.desktop = std::make_shared<FakeDesktop>();
    s.settingsPath = (dir_ / "Tonvellset.ini").string();
    s.trayAvailable = [tray] { return tray; };
    s.createRecoveryTimer = [] { return std::make_unique<FakeRecoveryTimer>(); };
    form_ = std::make_unique<tonvell::TMicForm>(std::move(s));
    return *form_;
  }

  // Every caption under `top` is at least as large as its text needs and lies inside `top`.
  static void expectFits(QWidget* top) {
    // Lets pending layout and resize events run, since sizes read earlier could be stale.
    QCoreApplication::processEvents();
    for (QWidget* w : top->findChildren<QWidget*>()) {
      // Asks about visibility relative to top, so hidden pages are skipped even if top itself is
      // not on screen.
      if (!w->isVisibleTo(top)) continue;
      const bool captioned = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QGroupBox*>(w) || qobject_cast<QComboBox*>(w);
      if (!captioned) continue;
      QString text;
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
      if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
      if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
      SCOPED_TRACE(text.toStdString());
      // A wrapping label has no single right size: its height depends on the width it got. It is
      // therefore asked for the height at its present width, and for its minimum width only.
      const QSize need =
          w->hasHeightForWidth() ? QSize(w->minimumSizeHint().width(), w->heightForWidth(w->width())) : w->sizeHint();
      EXPECT_GE(w->width(), need.width()) << "cut at the right";
      EXPECT_GE(w->height(), need.height()) << "cut at the bottom";
      // A widget's position is relative to its parent, so it is mapped to top first. In a top 400
      // wide, a caption at x 300 with width 120 ends at 420 and fails.
      const QRect inTop(w->mapTo(top, QPoint(0, 0)), w->size());
      EXPECT_TRUE(top->rect().contains(inTop)) << "reaches past the window";
    }
  }

  fs::path dir_;
  EventLog log_;
  std::unique_ptr<tonvell::TMicForm> form_;
};

TEST_P(LayoutFit, TheSettingsPageShowsEveryCaptionWhole) {
  tonvell::TMicForm& f = start(true);
  f.ID_Set->trigger();
  expectFits(&f);
  // A dialog that widened itself would pass the fit check too, so the width is held to the
  // constant.
  EXPECT_EQ(f.width(), tonvell::kClientWidth) << "the dialog grew although its texts fit";
}

TEST_P(LayoutFit, TheStatusWindowShowsEveryLineWhole) {
  tonvell::TMicForm& f = start(false);
  tonvell::TrayFallbackWindow* window = f.TrayIcon1->fallbackWindow();
  // Stops here on null, because expectFits uses the pointer without a check.
  ASSERT_NE(window, nullptr);
  expectFits(window);
  // A long notification later: the window grows to it.
  f.TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), QString(QStringLiteral("没有声音 ")).repeated(20),
                               QSystemTrayIcon::Warning, 1000);
  expectFits(window);
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutFit,
                         ::testing::Values(LanguageCase{"chinese", "zh_CN"}, LanguageCase{"english", "en_US"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
