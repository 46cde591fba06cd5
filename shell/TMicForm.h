// The main window. It stays hidden while the program lives in the tray and becomes a small
// two-page dialog (settings, about) when the menu asks for one; closing the dialog only hides it,
// and only the exit command ends the program.
#pragma once

#include <QWidget>

#include <atomic>
#include <memory>

#include "deviceRecovery.h"
#include "dropoutTally.h"
#include "dialogGeometry.h"
#include "instanceCommand.h"
#include "micFormPorts.h"
#include "soundQuality.h"
#include "volumeCommand.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

namespace tonvell {

class MonitorControls;
class TLinkLabel;
class TRadioGroup;
class TrayIconHost;

class TMicForm : public QWidget {
  Q_OBJECT
public:
  // Loads the components and runs FormCreate.
  explicit TMicForm(MicFormServices services, QWidget* parent = nullptr);
  ~TMicForm() override;

  // Handlers, in the names the window has always used.
  void FormCreate();
  void FormCloseQuery(QObject* sender, bool& CanClose);
  void waveIn0DataAvailable(PipeComponentPort& sender, const void* data, uint32_t len);
  void ID_OpenClick(QObject* sender);
  void ID_CloseClick(QObject* sender);
  void ID_MicInClick(QObject* sender);
  void ID_LineInClick(QObject* sender);
  void ID_ExitClick(QObject* sender);
  void ID_SetClick(QObject* sender);
  void BitBtnOkClick(QObject* sender);
  void BitBtnCancelClick(QObject* sender);
  void ID_MainVolClick(QObject* sender);
  void ID_RecVolClick(QObject* sender);
  void Label3Click(QObject* sender);
  // The tray's left click: opens the capture device when it is closed, closes it when it is open.
  void TrayIconClick();

  // A second start of the program asked this one to show itself: one notification with the state.
  void showAlreadyRunning();
  // A command handed over by a later start (`tonvell --toggle`): what the menu item would do.
  void runCommand(InstanceCommand command);
  // The wave service says the sound server or a device is back (on the user-interface thread).
  void waveServiceChanged();

  // Keeps each component open while it should be, and reopens it when its device fails.
  DeviceRecovery& captureRecovery() { return *captureRecovery_; }
  DeviceRecovery& playbackRecovery() { return *playbackRecovery_; }
  // The state line of the tooltip ("passing sound", "closed", or why it fails).
  QString stateText() const;
  // The window's own idea of its place: 0 x 0 at (-100, -100) while hidden.
  WindowGeometry geometryState() const { return geometry_; }
  const std::string& settingsPath() const { return services_.settingsPath; }

  // Lifecycle state.
  int32_t ExitFlag = -1;
  int32_t ShownPage = -1;

  // Components and controls (owned by the window).
  std::unique_ptr<TrayIconHost> TrayIcon1;
  std::unique_ptr<PipeComponentPort> waveIn0;
  std::unique_ptr<PipeComponentPort> waveOut0;
  std::unique_ptr<QMenu> PopupMenu1;
  // Monitor volume and mute in the menu, the feedback guard and the level meter.
  std::unique_ptr<MonitorControls> Monitor;
  std::unique_ptr<DropoutTally> Dropouts;  // since start, for the tooltip and the audio log
  QAction *ID_Open, *ID_Close, *ID_Line04, *ID_MainVol, *ID_RecVol, *ID_Line05, *ID_MicIn, *ID_LineIn, *ID_Line01,
      *ID_Set, *ID_Line02, *ID_About, *ID_Line03, *ID_Exit;
  QMenu *ID_Volume, *ID_SelectOut;
  QTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2;
  QCheckBox* CB_OpenDevice;
  // The latency mode (standard, low, lowest: LowLatency=0/1/2) and the sound quality (SampleRate).
  QLabel *Label_Latency, *Label_SampleRate;
  QComboBox *CB_LowLatency, *CB_SampleRate;
  TRadioGroup* RG_SelectDevice;
  QLabel* Label8;
  QComboBox* CB_SndList;
  QPushButton *BitBtnOk, *BitBtnCancel;
  QLabel *ImageLogo, *LabelApp, *LabelCompany, *Label5, *Label1;
  QGroupBox* GroupBox1;
  TLinkLabel *Label3, *Label4, *Label2;

signals:
  // The exit command has closed the window: the message loop should end.
  void exitRequested();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void loadComponents();
  void buildMenu();
  void buildSettingsPage();
  void buildAboutPage();
  void readSettings();
  uint32_t chosenChunksPerSecond() const;
  LatencyMode chosenLatency() const;
  uint32_t chosenRateSetting() const;
  // The rate the devices open at for the chosen setting (asks the card for its own rate where needed),
  // given to both components and to the feedback guard.
  void applySampleRate();
  // The sound cards as the mixer lists them now; the choice follows its card by name.
  void refreshCardList();
  // OK on the settings page: a changed card or latency reopens the devices at once.
  void applyDeviceSettings();
  void setGeometryState(const WindowGeometry& g);
  void startVolumeControl(VolumeView view);
  // Switches the recording input (kSourceMicrophone, kSourceLine); says so when the card has none.
  void selectInput(int32_t source);
  void createRecovery();
  void onRecoveryEvent(DeviceRecovery& which, DeviceRecovery::Event event);
  void showFailure(const DeviceRecovery& which, DeviceRecovery::Event event);
  void updateTrayState();
  void announceBack();
  bool anyFailing() const;
  // A card is chosen and a device fails for want of it: sound waits for that card.
  bool waitingForCard() const;
  // Before a retry: gives the components the chosen card's number now; false while it is away.
  bool followChosenCard();
  QString failureText(const DeviceRecovery& which, DeviceRecovery::Event event) const;
  QString inputDeviceName() const;
  // The card chosen in the settings, also while it is away; empty for the system default.
  QString chosenCardName() const;

  MicFormServices services_;
  // What the devices were last opened with.
  struct AppliedDevices {
    int32_t device = -1;
    QString cardName;
    uint32_t chunks = 0;
    uint32_t rateSetting = 0;
    bool operator==(const AppliedDevices&) const = default;
  };
  AppliedDevices applied_;
  QString keptCardName_;  // the chosen card, while it is away
  QTimer* cardListRefresh_ = nullptr;
  WindowGeometry geometry_ = kHiddenGeometry;
  std::unique_ptr<RecoveryTimer> captureTimer_, playbackTimer_;
  // Sound counts as back once it has kept working this long: a stream the server drops again at once
  // brings no "back" and no new "lost" balloon.
  static constexpr uint32_t kBackNoticeDelayMs = 1500;
  std::unique_ptr<RecoveryTimer> backNotice_;
  std::unique_ptr<DeviceRecovery> captureRecovery_, playbackRecovery_;
  bool starting_ = true;           // inside FormCreate: notifications wait for the start balloon
  bool failureAnnounced_ = false;  // a failure balloon was shown and sound has not come back since
  int32_t selectedInput_ = 0;      // the source line last selected; 0 while none was
  QString settingsProblem_;        // why the settings file could not be read; empty when it could
};

// Tag of a menu item: the dialog page it shows.
int menuTag(const QObject* item);

}  // namespace tonvell
