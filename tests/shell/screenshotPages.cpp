// Draws the window's pages and the tray menu off screen into PNG files for docs/, with simulated
// components and a simulated card list, so the pictures do not depend on the machine's cards.
// Usage: tonvell_screenshot_pages OUTDIR
#include "TMicForm.h"
#include "monitorControls.h"
#include "monitorVolumePopup.h"
#include "shellFakes.h"
#include "translationSetup.h"
#include "trayIconHost.h"
#include "trayLevelDisplay.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QTranslator>

#include <filesystem>
#include <fstream>

using namespace shelltest;

namespace {

std::unique_ptr<tonvell::TMicForm> makeForm(EventLog& log, const std::string& settingsPath, const std::string& cards,
                                            bool tray = true) {
  auto mixer = std::make_shared<FakeMixer>(log);
  mixer->cards = cards;
  tonvell::MicFormServices s;
  s.createWaveIn = [&log] { return std::make_unique<FakePipe>("waveIn0", log); };
  s.createWaveOut = [&log] { return std::make_unique<FakePipe>("waveOut0", log); };
  s.mixer = mixer;
  s.desktop = std::make_shared<FakeDesktop>();
  s.settingsPath = settingsPath;
  s.trayAvailable = [tray] { return tray; };
  s.createRecoveryTimer = [] { return std::make_unique<FakeRecoveryTimer>(); };
  return std::make_unique<tonvell::TMicForm>(std::move(s));
}

bool saveSettingsPage(tonvell::TMicForm& form, const QString& file) {
  form.ID_Set->trigger();
  QApplication::processEvents();
  return form.grab().save(file);
}

// The status window that stands in for a missing notification area, with its start notification.
bool saveStatusWindow(tonvell::TMicForm& form, const QString& file) {
  QWidget* window = form.TrayIcon1->fallbackWindow();
  if (window == nullptr) return false;
  QApplication::processEvents();
  return window->grab().save(file);
}

bool saveVolumePopup(tonvell::TMicForm& form, const QString& file) {
  form.Monitor->showVolumePopup();
  QApplication::processEvents();
  const bool saved = form.Monitor->volumePopup()->grab().save(file);
  form.Monitor->volumePopup()->hide();
  return saved;
}

bool saveMenu(tonvell::TMicForm& form, const QString& file) {
  QMenu* menu = form.PopupMenu1.get();
  menu->popup(QPoint(0, 0));
  QApplication::processEvents();
  const bool saved = menu->grab().save(file);
  menu->hide();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "tonvell-screenshot-pages";
  std::filesystem::create_directories(work);
  const std::string cards = "HDA Intel PCH\r\nUSB Audio CODEC\r\nLogitech USB Headset H390\r\n";
  EventLog log;
  bool ok = true;

  // The settings page with no card chosen: the placeholder.
  std::filesystem::remove(work / "default.ini");
  {
    auto form = makeForm(log, (work / "default.ini").string(), cards);
    ok = saveSettingsPage(*form, out + QStringLiteral("/dialog-settings-default-card.png")) && ok;
  }
  // A card chosen by its stored name (its number has changed since).
  std::ofstream(work / "named.ini") << "[Common]\nSoundCardID=0\nSoundCardName=Logitech USB Headset H390\n";
  {
    auto form = makeForm(log, (work / "named.ini").string(), cards);
    ok = saveSettingsPage(*form, out + QStringLiteral("/dialog-settings-named-card.png")) && ok;
  }
  // Without a notification area; the volume popup of the trays that show only the menu's texts.
  std::ofstream(work / "status.ini") << "[Common]\nMonitorVolume=70\n";
  {
    auto form = makeForm(log, (work / "status.ini").string(), cards, false);
    ok = saveStatusWindow(*form, out + QStringLiteral("/status-window.png")) && ok;
    ok = saveVolumePopup(*form, out + QStringLiteral("/volume-popup.png")) && ok;
  }
  // The menu, the settings page and the status window in English, as every locale but Chinese shows them.
  tonvell::installTranslation(app, QLocale(QStringLiteral("en_US")));
  {
    std::ofstream(work / "english.ini") << "[Common]\nMonitorVolume=70\n";
    auto form = makeForm(log, (work / "english.ini").string(), cards);
    ok = saveMenu(*form, out + QStringLiteral("/tray-menu-english.png")) && ok;
    ok = saveSettingsPage(*form, out + QStringLiteral("/dialog-settings-english.png")) && ok;
  }
  {
    auto form = makeForm(log, (work / "status.ini").string(), cards, false);
    ok = saveStatusWindow(*form, out + QStringLiteral("/status-window-english.png")) && ok;
    ok = saveVolumePopup(*form, out + QStringLiteral("/volume-popup-english.png")) && ok;
  }
  std::filesystem::remove_all(work);
  return ok ? 0 : 1;
}
