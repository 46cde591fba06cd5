// The window on the private sound server with the program's own components and mixer: a card that
// comes while the settings page is open shows in its list, and goes from it again.
#include "TMicForm.h"
#include "programServices.h"
#include "shellFakes.h"
#include "testSoundServer.h"
#include "testTempDir.h"

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The whole shown text has to equal the name, so a card whose name merely contains it does not
// count. An empty list gives false.
bool listShows(const QComboBox* list, const QString& card) {
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i) == card) return true;
  return false;
}

TEST(MicFormOnPulse, ACardLoadedWhileTheDialogIsOpenShowsInItsListAndGoesWithIt) {
  REQUIRE_TEST_PULSE();
#ifndef TONVELL_SERVER_NOTICES
  // GTEST_SKIP returns from the test, so in such a build the rest is still compiled but does not
  // run.
  GTEST_SKIP() << "built without the sound-server backend, which tells when cards come and go";
#endif
  const testTempDir tempDir("tonvell-dialog-cards");
  // With a settings file in the test's own directory, a stored choice of the user's cannot steer
  // the window.
  const fs::path& dir = tempDir.path();
  tonvell::MicFormServices services = tonvell::programServices();
  services.settingsPath = (dir / "Tonvellset.ini").string();
  services.desktop = std::make_shared<shelltest::FakeDesktop>();
  // A fixed answer keeps the test independent of whether the desktop it runs on has a notification
  // area.
  services.trayAvailable = [] { return true; };
  {
    tonvell::TMicForm form(std::move(services));
    form.ID_Set->trigger();
    const QString card = QString::fromStdString(uniqueTestName("Late Card"));
    ASSERT_FALSE(listShows(form.CB_SndList, card));
    {
      // The block is the card's lifetime: it ends with `modules`, and the wait after it needs the
      // window to outlive it.
      loadedModules modules;
      ASSERT_TRUE(modules.load(nullSinkModule(uniqueTestName("tonvell_late"), card.toStdString(), 57)));
      EXPECT_TRUE(QTest::qWaitFor([&] { return listShows(form.CB_SndList, card); }, 10000))
          << "the new card did not come into the open dialog's list";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listShows(form.CB_SndList, card); }, 10000))
        << "the card that went stayed in the list";
    EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
  }
}

}  // namespace
