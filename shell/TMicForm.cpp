#include "TMicForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "audioLog.h"
#include "cardList.h"
#include "failureReason.h"
#include "formControls.h"
#include "cardChoice.h"
#include "iniFile.h"
#include "monitorControls.h"
#include "settingsLocation.h"
#include "tonvellVersion.h"
#include "trayIconHost.h"

// The icon and logo live in a resource compiled into a static library: pull it in explicitly.
static void loadShellResources() { Q_INIT_RESOURCE(tonvell); }

namespace tonvell {
namespace {

constexpr uint32_t kSamplesPerSec = kDefaultSampleRate;
constexpr int kBalloonTimeoutMs = 10000;
// Name of the dynamic property that addItem writes and menuTag reads; both must use the same key.
const char* const kTagProperty = "Tag";

// Texts of the about page and of the start balloon.
const QString kWebLink = QStringLiteral("https://tonvell.example.org/");
const QString kMailLink = QStringLiteral("mailto:tonvell@example.org");
const QString kUpdateLink = QStringLiteral("https://tonvell.example.org/download/");

// The menu owns the action, so the pointer stays valid as long as the menu. For the items routed
// to ID_SetClick the tag is the index of the page to show.
QAction* addItem(QMenu* menu, const QString& caption, int tag = 0, bool checkable = false) {
  QAction* item = menu->addAction(caption);
  item->setProperty(kTagProperty, tag);
  item->setCheckable(checkable);
  return item;
}

QAction* addSeparator(QMenu* menu) { return menu->addSeparator(); }

// The families are tried in order until one is installed. The size is in pixels, like the fixed
// rectangles of the controls, so the text does not outgrow them at a higher screen dpi.
QFont formFont() {
  QFont font;
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  return font;
}

}  // namespace

// Yields 0, the settings page, for a null sender and also for an object without the property,
// since an invalid variant converts to 0.
int menuTag(const QObject* item) { return item == nullptr ? 0 : item->property(kTagProperty).toInt(); }

TMicForm::TMicForm(MicFormServices services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
  loadShellResources();
  // A tool window stays off the taskbar; it keeps above other windows while shown as the dialog.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QStringLiteral("Tonvell"));
  setWindowIcon(QIcon(QStringLiteral(":/tonvell/tonvell.png")));
  setFont(formFont());
  loadComponents();
  // The dialog keeps its size unless a language's texts need more room: then it grows to fit them.
  setFixedSize(QSize(kClientWidth, kClientHeight).expandedTo(sizeHint()));
  createRecovery();
  FormCreate();
}

TMicForm::~TMicForm() {
  // No notice from the service or a device reaches the window any more; a call already posted dies
  // with the window.
  if (services_.watchWaveService) services_.watchWaveService(nullptr);
  // These handlers hold plain pointers to the recovery objects, so they are detached before those
  // are freed below.
  waveIn0->setOnFailed(nullptr);
  waveOut0->setOnFailed(nullptr);
  // The icon leaves the tray first; the attempts to reopen stop; the capture component stops before
  // the playback component it writes into goes away.
  TrayIcon1.reset();
  // The recovery objects go before their timers and devices, to which they were given references.
  captureRecovery_.reset();
  playbackRecovery_.reset();
  captureTimer_.reset();
  playbackTimer_.reset();
  backNotice_.reset();
  waveIn0.reset();
  Monitor.reset();  // after the capture has stopped: its data handler feeds the guard
  waveOut0.reset();
  // Last, because the tray icon and the monitor were both handed a plain pointer to this menu.
  PopupMenu1.reset();
}

void TMicForm::loadComponents() {
  buildMenu();
  TrayIcon1 = std::make_unique<TrayIconHost>(PopupMenu1.get(), QIcon(QStringLiteral(":/tonvell/tonvell.png")),
                                             services_.trayAvailable);

  waveIn0 = services_.createWaveIn();
  waveIn0->set_pcm_samplesPerSec(kSamplesPerSec);
  waveIn0->setCalcVolume(true);
  waveIn0->setOnDataAvailable(
      [this](PipeComponentPort& sender, const void* data, uint32_t len) { waveIn0DataAvailable(sender, data, len); });

  waveOut0 = services_.createWaveOut();
  waveOut0->set_pcm_samplesPerSec(kSamplesPerSec);
  waveOut0->setAutoActivate(false);
  waveOut0->setActive(true);
  Dropouts = std::make_unique<DropoutTally>(*waveIn0, *waveOut0, [this] { updateTrayState(); });

  MonitorControls::Hooks hooks;
  hooks.capture = waveIn0.get();
  hooks.playback = waveOut0.get();
  hooks.settingsPath = services_.settingsPath;
  hooks.showLevel = [this](int step, const QString& line) {
    if (TrayIcon1) TrayIcon1->setLevel(step, line);
  };
  hooks.notify = [this](const QString& text) {
    if (TrayIcon1)
      TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), text, QSystemTrayIcon::Warning, kBalloonTimeoutMs);
  };
  Monitor = std::make_unique<MonitorControls>(PopupMenu1.get(), ID_Line05, std::move(hooks), kSamplesPerSec, 2);
  connect(TrayIcon1.get(), &TrayIconHost::primaryActivated, this, &TMicForm::TrayIconClick);

  // Laid out, not placed: the pages on top, OK and Cancel under them at the right, each as large as
  // its text needs in the language shown.
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, kClientWidth - 395, 10);
  form->setSpacing(12);
  PageControl1 = new QTabWidget(this);
  form->addWidget(PageControl1, 1);
  buildSettingsPage();
  buildAboutPage();

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(21);
  buttons->addStretch(1);
  BitBtnOk = new QPushButton(tr("确定"), this);
  BitBtnCancel = new QPushButton(tr("取消"), this);
  // A card plugged in brings several notices at once (its sink, its source, the card): one look.
  cardListRefresh_ = new QTimer(this);
  cardListRefresh_->setSingleShot(true);
  cardListRefresh_->setInterval(200);
  connect(cardListRefresh_, &QTimer::timeout, this, &TMicForm::refreshCardList);
  connect(CB_SndList, &QComboBox::activated, this, [this] { keptCardName_.clear(); });
  for (QPushButton* b : {BitBtnOk, BitBtnCancel}) {
    b->setMinimumSize(75, 25);
    buttons->addWidget(b);
  }
  form->addLayout(buttons);
  connect(BitBtnOk, &QPushButton::clicked, this, [this] { BitBtnOkClick(BitBtnOk); });
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { BitBtnCancelClick(BitBtnCancel); });
}

void TMicForm::createRecovery() {
  auto timer = [this]() -> std::unique_ptr<RecoveryTimer> {
    if (services_.createRecoveryTimer) return services_.createRecoveryTimer();
    return std::make_unique<QtRecoveryTimer>();
  };
  captureTimer_ = timer();
  playbackTimer_ = timer();
  backNotice_ = timer();
  backNotice_->setOnTimeout([this] { announceBack(); });
  captureRecovery_ = std::make_unique<DeviceRecovery>("capture", *waveIn0, *captureTimer_, DeviceRecovery::Clock{},
                                                      services_.recoveryBackoff);
  playbackRecovery_ = std::make_unique<DeviceRecovery>("playback", *waveOut0, *playbackTimer_, DeviceRecovery::Clock{},
                                                       services_.recoveryBackoff);
  for (DeviceRecovery* r : {captureRecovery_.get(), playbackRecovery_.get()}) {
    r->setListener([this, r](DeviceRecovery::Event e) { onRecoveryEvent(*r, e); });
    r->setBeforeRetry([this] { return followChosenCard(); });
  }

  // A device reports its failure on its own thread: take note there, act here.
  auto failed = [this](DeviceRecovery* r) {
    return [this, r](PipeComponentPort&, MMRESULT) {
      QMetaObject::invokeMethod(
          this, [r] { r->deviceFailed(); }, Qt::QueuedConnection);
    };
  };
  waveIn0->setOnFailed(failed(captureRecovery_.get()));
  waveOut0->setOnFailed(failed(playbackRecovery_.get()));
  if (services_.watchWaveService)
    services_.watchWaveService(
        [this] { QMetaObject::invokeMethod(this, &TMicForm::waveServiceChanged, Qt::QueuedConnection); });
}

// Creates the items and then connects them. Submenus and actions belong to the popup menu, so
// freeing PopupMenu1 frees them too.
void TMicForm::buildMenu() {
  PopupMenu1 = std::make_unique<QMenu>();
  QMenu* m = PopupMenu1.get();
  ID_Open = addItem(m, tr("打开设备"), 0, true);
  ID_Close = addItem(m, tr("关闭设备"), 0, true);
  ID_Line04 = addSeparator(m);
  ID_Volume = m->addMenu(tr("音量调节"));
  ID_MainVol = addItem(ID_Volume, tr("主音量"));
  ID_RecVol = addItem(ID_Volume, tr("录音量"));
  ID_Line05 = addSeparator(m);
  ID_SelectOut = m->addMenu(tr("线路选择"));
  ID_MicIn = addItem(ID_SelectOut, tr("麦克输入"), 0, true);
  ID_LineIn = addItem(ID_SelectOut, tr("线路输入"), 0, true);
  ID_Line01 = addSeparator(m);
  // The last argument here and for ID_About is the page index that ID_SetClick reads back: 0 for
  // settings, 1 for about.
  ID_Set = addItem(m, tr("设置..."), 0);
  ID_Line02 = addSeparator(m);
  ID_About = addItem(m, tr("关于..."), 1);
  ID_Line03 = addSeparator(m);
  ID_Exit = addItem(m, tr("退出"), 0);

  // Qt flips a checkable item before it reports the click; the handlers alone decide the marks, so
  // undo the flip first (a handler that ends early, as on a mixer exception, leaves them as they were).
  auto route = [this](QAction* item, void (TMicForm::*handler)(QObject*)) {
    // Example: ID_Open is marked and gets clicked. Qt clears the mark and reports checked = false,
    // so setChecked(true) restores it before the handler runs. setChecked does not emit triggered,
    // so this does not call itself.
    connect(item, &QAction::triggered, this, [this, item, handler](bool checked) {
      if (item->isCheckable()) item->setChecked(!checked);
      (this->*handler)(item);
    });
  };
  route(ID_Open, &TMicForm::ID_OpenClick);
  route(ID_Close, &TMicForm::ID_CloseClick);
  route(ID_MainVol, &TMicForm::ID_MainVolClick);
  route(ID_RecVol, &TMicForm::ID_RecVolClick);
  route(ID_MicIn, &TMicForm::ID_MicInClick);
  route(ID_LineIn, &TMicForm::ID_LineInClick);
  // Both items share one handler; their tags decide which page appears.
  route(ID_Set, &TMicForm::ID_SetClick);
  route(ID_About, &TMicForm::ID_SetClick);
  route(ID_Exit, &TMicForm::ID_ExitClick);
}

void TMicForm::buildSettingsPage() {
  TabSheet1 = new QWidget();
  PageControl1->addTab(TabSheet1, tr("设置"));
  auto* page = new QVBoxLayout(TabSheet1);
  page->setContentsMargins(40, 16, 40, 8);
  page->setSpacing(6);
  CB_OpenDevice = new QCheckBox(tr("启动程序打开设备"), TabSheet1);
  RG_SelectDevice = new TRadioGroup(tr("启动程序缺省选择输入"), {tr("麦克风输入"), tr("线路输入")}, TabSheet1);
  auto* items = new QVBoxLayout(RG_SelectDevice);
  items->addWidget(RG_SelectDevice->item(0));
  items->addWidget(RG_SelectDevice->item(1));
  RG_SelectDevice->setMinimumWidth(185);
  RG_SelectDevice->setItemIndex(0);
  Label8 = new QLabel(tr("选择声卡设备"), TabSheet1);
  CB_SndList = new QComboBox(TabSheet1);
  CB_SndList->setEditable(false);
  CB_SndList->setMinimumWidth(273);
  CB_SndList->setPlaceholderText(tr("系统默认设备"));
  // The low-latency mode, once a check box, is now one of three: its item keeps the old caption.
  Label_Latency = new QLabel(tr("延迟"), TabSheet1);
  CB_LowLatency = new QComboBox(TabSheet1);
  CB_LowLatency->addItem(tr("标准"), int(LatencyMode::standard));
  CB_LowLatency->addItem(tr("低延迟模式"), int(LatencyMode::low));
  CB_LowLatency->addItem(tr("最低延迟"), int(LatencyMode::lowest));
  Label_SampleRate = new QLabel(tr("音质"), TabSheet1);
  CB_SampleRate = new QComboBox(TabSheet1);
  CB_SampleRate->addItem(tr("标准（22050 Hz）"), 22050u);
  CB_SampleRate->addItem(tr("CD 音质（44100 Hz）"), 44100u);
  CB_SampleRate->addItem(tr("高音质（48000 Hz）"), 48000u);
  CB_SampleRate->addItem(tr("设备原有采样率（不转换）"), kDeviceOwnRate);
  page->addWidget(CB_OpenDevice);
  page->addWidget(RG_SelectDevice, 0, Qt::AlignLeft);
  page->addWidget(Label8);
  page->addWidget(CB_SndList, 0, Qt::AlignLeft);
  auto* choices = new QGridLayout();
  choices->addWidget(Label_Latency, 0, 0);
  choices->addWidget(CB_LowLatency, 0, 1, Qt::AlignLeft);
  choices->addWidget(Label_SampleRate, 1, 0);
  choices->addWidget(CB_SampleRate, 1, 1, Qt::AlignLeft);
  choices->setColumnStretch(2, 1);
  page->addLayout(choices);
  page->addStretch(1);
}

void TMicForm::buildAboutPage() {
  TabSheet2 = new QWidget();
  PageControl1->addTab(TabSheet2, tr("关于"));
  ImageLogo = new QLabel(TabSheet2);
  ImageLogo->setGeometry(31, 6, 32, 32);
  ImageLogo->setPixmap(QIcon(QStringLiteral(":/tonvell/tonvell.png")).pixmap(32, 32));
  ImageLogo->setScaledContents(true);
  ImageLogo->setAttribute(Qt::WA_TranslucentBackground);
  LabelApp = new QLabel(QStringLiteral("Tonvell"), TabSheet2);
  LabelApp->setGeometry(69, 7, 286, 14);
  LabelCompany = new QLabel(tr("Tonvell 项目"), TabSheet2);
  LabelCompany->setGeometry(68, 27, 291, 13);
  // The version the program was built as, at the right end of the name's line.
  auto* labelVersion = new QLabel(tr("版本 %1").arg(QStringLiteral(TONVELL_VERSION)), TabSheet2);
  labelVersion->setObjectName(QStringLiteral("LabelVersion"));
  labelVersion->setGeometry(255, 7, 100, 14);
  labelVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  GroupBox1 = new QGroupBox(tr("相关信息"), TabSheet2);
  GroupBox1->setGeometry(30, 44, 345, 158);
  Label3 = new TLinkLabel(tr("主页：tonvell.example.org"), kWebLink, GroupBox1);
  Label3->move(32, 23);
  Label4 = new TLinkLabel(tr("邮件：tonvell@example.org"), kMailLink, GroupBox1);
  Label4->move(32, 55);
  Label2 = new TLinkLabel(tr("检查软件更新"), kUpdateLink, GroupBox1);
  Label2->move(32, 87);
  Label5 = new QLabel(tr("电话：暂无"), GroupBox1);
  Label5->move(32, 114);
  Label1 = new QLabel(tr("即时通讯：暂无"), GroupBox1);
  Label1->move(32, 136);
  for (TLinkLabel* link : {Label3, Label4, Label2}) {
    link->adjustSize();
    connect(link, &TLinkLabel::clicked, this, &TMicForm::Label3Click);
  }
  Label5->adjustSize();
  Label1->adjustSize();
}

void TMicForm::FormCreate() {
  ExitFlag = -1;
  ShownPage = -1;
  setGeometryState(kHiddenGeometry);
  CB_SndList->clear();
  for (const std::string& name : splitCardList(services_.mixer->GetSoundCardList()))
    CB_SndList->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  readSettings();
  const uint32_t chunks = chosenChunksPerSecond();
  for (PipeComponentPort* c : {waveIn0.get(), waveOut0.get()}) {
    c->setChunksPerSecond(chunks);
    c->setChunkFollowsServerPeriod(chunkFollowsServerPeriod(chosenLatency()));
  }
  const int32_t device = CB_SndList->currentIndex();
  applied_ = {device, CB_SndList->currentText(), chunks, chosenRateSetting()};
  qCInfo(lcAudio, "sound card %d (%s), %u chunks per second", device, qUtf8Printable(inputDeviceName()), chunks);
  waveIn0->setDeviceId(device);
  waveOut0->setActive(false);
  waveOut0->setDeviceId(device);
  applySampleRate();
  starting_ = true;
  playbackRecovery_->open();
  if (CB_OpenDevice->isChecked())
    ID_OpenClick(ID_Open);
  else
    ID_CloseClick(ID_Close);
  if (settingsProblem_.isEmpty() && RG_SelectDevice->itemIndex() == 0) ID_MicInClick(ID_MicIn);
  if (settingsProblem_.isEmpty() && RG_SelectDevice->itemIndex() == 1) ID_LineInClick(ID_LineIn);
  starting_ = false;
  updateTrayState();
  if (!settingsProblem_.isEmpty()) {
    TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), settingsProblem_, QSystemTrayIcon::Warning,
                               kBalloonTimeoutMs);
    return;
  }
  // One balloon at start: the publisher's line, or why there is no sound.
  for (DeviceRecovery* r : {captureRecovery_.get(), playbackRecovery_.get()}) {
    if (r->state() == DeviceRecovery::State::failing) {
      showFailure(*r, DeviceRecovery::Event::openFailed);
      return;
    }
  }
  TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), tr("Tonvell 由 Tonvell 项目发布"), QSystemTrayIcon::Information,
                             kBalloonTimeoutMs);
}

bool TMicForm::anyFailing() const {
  return captureRecovery_->state() == DeviceRecovery::State::failing ||
         playbackRecovery_->state() == DeviceRecovery::State::failing;
}

QString TMicForm::inputDeviceName() const {
  const QString chosen = chosenCardName();
  return chosen.isEmpty() ? tr("默认设备") : chosen;
}

QString TMicForm::chosenCardName() const {
  // A chosen card that went away is no longer in the list, but still the choice.
  return CB_SndList->currentIndex() < 0 ? keptCardName_ : CB_SndList->currentText();
}

QString TMicForm::failureText(const DeviceRecovery& which, DeviceRecovery::Event event) const {
  const bool capture = &which == captureRecovery_.get();
  QString reason = failureReason(which.lastError(), which.lastErrorText());
  if (reason.isEmpty()) reason = tr("原因不明");
  if (event == DeviceRecovery::Event::lost)
    return (capture ? tr("录音设备已断开：%1") : tr("放音设备已断开：%1")).arg(reason);
  return (capture ? tr("无法打开录音设备：%1") : tr("无法打开放音设备：%1")).arg(reason);
}

bool TMicForm::waitingForCard() const {
  if (chosenCardName().isEmpty()) return false;
  // A capture refused because it would record our own output waits for nothing: the card is there,
  // it has no input to pass.
  for (const DeviceRecovery* r : {captureRecovery_.get(), playbackRecovery_.get()})
    if (r->state() == DeviceRecovery::State::failing && r->lastError() != MMSYSERR_ALLOCATED) return true;
  return false;
}

QString TMicForm::stateText() const {
  // A chosen card is never replaced by another one: while it is away, sound waits for it.
  if (waitingForCard()) return tr("正在等待声卡“%1”").arg(chosenCardName());
  for (const DeviceRecovery* r : {captureRecovery_.get(), playbackRecovery_.get()})
    if (r->state() == DeviceRecovery::State::failing)
      return tr("没有声音：%1").arg(failureText(*r, DeviceRecovery::Event::openFailed));
  if (captureRecovery_->state() == DeviceRecovery::State::closed) return tr("已关闭");
  return tr("正在传送声音");
}

void TMicForm::updateTrayState() {
  const TrayLook look = waitingForCard()                                             ? TrayLook::waiting
                        : anyFailing()                                               ? TrayLook::failing
                        : captureRecovery_->state() == DeviceRecovery::State::closed ? TrayLook::closed
                                                                                     : TrayLook::passing;
  QString tip =
      QStringLiteral("Tonvell\n") + tr("输入：%1").arg(inputDeviceName()) + QStringLiteral("\n") + stateText();
  if (Dropouts) {
    Dropouts->setRunning(captureRecovery_->state() == DeviceRecovery::State::working,
                         captureRecovery_->state() != DeviceRecovery::State::closed);
    if (Dropouts->total() > 0) tip += QStringLiteral("\n") + tr("自启动以来断音 %1 次").arg(Dropouts->total());
  }
  TrayIcon1->setLook(look, tip);
  Monitor->setCaptureOpen(captureRecovery_->state() == DeviceRecovery::State::working);
}

// Sets the flag that silences further loss balloons and permits the later notice that sound is
// back.
void TMicForm::showFailure(const DeviceRecovery& which, DeviceRecovery::Event event) {
  failureAnnounced_ = true;
  TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), failureText(which, event), QSystemTrayIcon::Warning,
                             kBalloonTimeoutMs);
}

// Example: the sound server goes down and both devices are lost. The first loss shows a balloon
// and sets failureAnnounced_, the second stays silent. When one device returns the other is still
// failing, so nothing starts; when the second returns, the timer starts and announceBack tells
// once.
void TMicForm::onRecoveryEvent(DeviceRecovery& which, DeviceRecovery::Event event) {
  using Event = DeviceRecovery::Event;
  // Comes before the starting_ test so that the icon and tooltip are right during startup as well.
  updateTrayState();
  if (starting_) return;  // the start balloon tells
  switch (event) {
    case Event::openFailed:  // the user asked: always an answer
      showFailure(which, event);
      break;
    case Event::lost:  // one balloon however many devices go with the server
      if (!failureAnnounced_) showFailure(which, event);
      break;
    case Event::back:
      // The delay lets a device that returns and fails again pass without a notice: the new
      // failure stops the timer at the end of this method.
      if (failureAnnounced_ && !anyFailing()) backNotice_->start(kBackNoticeDelayMs);
      break;
    case Event::opened:
    case Event::closed:
      // An open or close that leaves nothing failing ends the episode quietly: the pending notice
      // is cancelled and the next loss may show a balloon again.
      if (!anyFailing()) {
        backNotice_->stop();
        failureAnnounced_ = false;
      }
      break;
  }
  if (anyFailing()) backNotice_->stop();
}

// Checks the state again when the timer runs out, since it may have changed during the delay.
// Clearing the flag makes the notice appear once per announced failure.
void TMicForm::announceBack() {
  if (!failureAnnounced_ || anyFailing()) return;
  failureAnnounced_ = false;
  TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), tr("声音已恢复"), QSystemTrayIcon::Information,
                             kBalloonTimeoutMs);
}

void TMicForm::waveServiceChanged() {
  playbackRecovery_->serviceChanged();
  captureRecovery_->serviceChanged();
  cardListRefresh_->start();  // a card may have come or gone
}

bool TMicForm::followChosenCard() {
  if (chosenCardName().isEmpty() || !anyFailing()) return true;
  // Card numbers move when cards come and go: the chosen card is found again by its name, so that an
  // attempt never opens whichever card has its old number now (also once the card has left the list,
  // as all cards do while the sound server is away). Away, it is waited for.
  const std::string chosen = chosenCardName().toStdString();
  const std::vector<std::string> cards = splitCardList(services_.mixer->GetSoundCardList());
  const auto found = std::find(cards.begin(), cards.end(), chosen);
  if (found == cards.end()) {
    qCInfo(lcAudio, "the chosen card (%s) is away; waiting for it", chosen.c_str());
    return false;
  }
  const auto number = static_cast<int32_t>(found - cards.begin());
  for (auto [recovery, component] :
       {std::pair{captureRecovery_.get(), waveIn0.get()}, std::pair{playbackRecovery_.get(), waveOut0.get()}}) {
    if (recovery->state() != DeviceRecovery::State::failing || component->deviceId() == number) continue;
    qCInfo(lcAudio, "the chosen card is number %d now (was %d)", number, component->deviceId());
    component->setDeviceId(number);
  }
  return true;
}

void TMicForm::showAlreadyRunning() {
  TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), tr("Tonvell 已在运行") + QStringLiteral("\n") + stateText(),
                             QSystemTrayIcon::Information, kBalloonTimeoutMs);
}

void TMicForm::runCommand(InstanceCommand command) {
  switch (command) {
    case InstanceCommand::show:
      showAlreadyRunning();
      break;
    case InstanceCommand::toggle:
      TrayIconClick();
      break;
    case InstanceCommand::open:
      ID_OpenClick(ID_Open);
      break;
    case InstanceCommand::close:
      ID_CloseClick(ID_Close);
      break;
    case InstanceCommand::mute:
      Monitor->setMuted(true);
      break;
    case InstanceCommand::unmute:
      Monitor->setMuted(false);
      break;
  }
}

void TMicForm::readSettings() {
  const TIniFile ini(services_.settingsPath);
  CB_OpenDevice->setChecked(ini.ReadBool(kSettingsSection, "OpenDevice", true));
  RG_SelectDevice->setItemIndex(ini.ReadInteger(kSettingsSection, "SelectDevice", 0));
  // The stored name wins over the number: cards renumber when USB devices come and go.
  std::vector<std::string> cards;
  for (int i = 0; i < CB_SndList->count(); ++i) cards.push_back(CB_SndList->itemText(i).toStdString());
  CB_SndList->setCurrentIndex(chooseSoundCard(cards, ini.ReadString(kSettingsSection, "SoundCardName", ""),
                                              ini.ReadInteger(kSettingsSection, "SoundCardID", -1))
                                  .index);
  setComboItemIndex(CB_LowLatency, int(latencyModeFrom(ini.ReadInteger(kSettingsSection, "LowLatency", 0))));
  setComboItemIndex(CB_SampleRate, CB_SampleRate->findData(sampleRateSettingFrom(
                                       ini.ReadInteger(kSettingsSection, "SampleRate", kDefaultSampleRate))));
  int error = 0;
  if (!ini.Readable(&error)) {
    // The file may well say that the device stays closed: nothing is opened or switched on a guess,
    // and the file is kept (its writes refuse) until the user mends it.
    settingsProblem_ = tr("无法读取设置文件 %1（%2）：设备保持关闭，设置文件不会被改写")
                           .arg(QString::fromStdString(ini.FileName()), systemErrorReason(error));
    qCWarning(lcAudio, "%s", qUtf8Printable(settingsProblem_));
    CB_OpenDevice->setChecked(false);
  }
}

// Every captured buffer passes here: the monitor sees it first, then it is written on. While
// playback is inactive the buffer still reaches the monitor but is otherwise dropped, not queued.
void TMicForm::waveIn0DataAvailable(PipeComponentPort& sender, const void* data, uint32_t len) {
  Monitor->inspect(data, len);
  if (waveOut0->active()) waveOut0->write(data, len);
}

void TMicForm::ID_OpenClick(QObject* sender) {
  // The marks follow what the user asked for; the icon and the tooltip say whether it works.
  captureRecovery_->open();
  ID_Close->setChecked(false);
  ID_Open->setChecked(true);
}

// Goes by the mark, not by the device state. A click while capture is failing therefore closes it
// instead of asking for another open.
void TMicForm::TrayIconClick() {
  if (ID_Open->isChecked())
    ID_CloseClick(ID_Close);
  else
    ID_OpenClick(ID_Open);
}

// Closes capture alone; playback stays as it is, so its recovery continues.
void TMicForm::ID_CloseClick(QObject* sender) {
  captureRecovery_->close();
  ID_Close->setChecked(true);
  ID_Open->setChecked(false);
}

void TMicForm::ID_MicInClick(QObject* sender) { selectInput(kSourceMicrophone); }

void TMicForm::ID_LineInClick(QObject* sender) { selectInput(kSourceLine); }

void TMicForm::selectInput(int32_t source) {
  bool selected = false;
  try {
    selected = services_.mixer->SetMixerSource(0, source, 0, 0);
  } catch (...) {
    // A mixer that raises has selected nothing either.
  }
  if (selected) selectedInput_ = source;
  // The marks show the input that records, also when the menu's own toggle said otherwise.
  ID_MicIn->setChecked(selectedInput_ == kSourceMicrophone);
  ID_LineIn->setChecked(selectedInput_ == kSourceLine);
  if (selected) return;
  const QString text = source == kSourceMicrophone ? tr("声卡没有可选的麦克输入，仍从当前的输入录音")
                                                   : tr("声卡没有可选的线路输入，仍从当前的输入录音");
  qCInfo(lcAudio, "%s", qUtf8Printable(text));
  // At start the stored choice is only logged: the start balloon is the one notification then.
  if (!starting_)
    TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), text, QSystemTrayIcon::Warning, kBalloonTimeoutMs);
}

// ExitFlag starts at -1, so an ordinary close is refused and the window is hidden instead. Once it
// is positive, CanClose keeps the caller's value.
void TMicForm::FormCloseQuery(QObject* sender, bool& CanClose) {
  if (ExitFlag > 0) return;
  CanClose = false;
  setGeometryState(kHiddenGeometry);
}

// CanClose starts as true because FormCloseQuery only ever clears it. OK, Cancel and the title bar
// button all arrive here through close().
void TMicForm::closeEvent(QCloseEvent* event) {
  bool CanClose = true;
  FormCloseQuery(this, CanClose);
  if (CanClose)
    event->accept();
  else
    event->ignore();
}

void TMicForm::ID_ExitClick(QObject* sender) {
  // Has to be set before close(); otherwise FormCloseQuery would just hide the window.
  ExitFlag = 1;
  close();
  emit exitRequested();
}

void TMicForm::ID_SetClick(QObject* sender) {
  for (int i = PageControl1->count() - 1; i >= 0; --i) PageControl1->setTabVisible(i, false);
  const int index = menuTag(sender);
  PageControl1->setTabVisible(index, true);
  PageControl1->setCurrentIndex(index);
  ShownPage = index;
  if (index == 0) refreshCardList();
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  WindowGeometry g = centredDialog(screen.width(), screen.height());
  g.left += screen.x();
  g.top += screen.y();
  setGeometryState(g);
}

void TMicForm::BitBtnOkClick(QObject* sender) {
  if (ShownPage == 0) {
    TIniFile ini(services_.settingsPath);
    const bool saved = ini.WriteBool(kSettingsSection, "OpenDevice", CB_OpenDevice->isChecked()) &&
                       ini.WriteInteger(kSettingsSection, "SelectDevice", RG_SelectDevice->itemIndex()) &&
                       ini.WriteInteger(kSettingsSection, "SoundCardID",
                                        keptCardName_.isEmpty() ? CB_SndList->currentIndex() : applied_.device) &&
                       ini.WriteInteger(kSettingsSection, "LowLatency", int(chosenLatency())) &&
                       ini.WriteInteger(kSettingsSection, "SampleRate", int(chosenRateSetting())) &&
                       ini.WriteString(kSettingsSection, "SoundCardName",
                                       !keptCardName_.isEmpty()         ? keptCardName_.toStdString()
                                       : CB_SndList->currentIndex() < 0 ? ""
                                                                        : CB_SndList->currentText().toStdString());
    if (!saved) {
      // The dialog stays shown; the keys after the failed one are not written.
      services_.desktop->showError(this, tr("无法写入 %1").arg(QString::fromUtf8(kSettingsFileName)));
      return;
    }
    applyDeviceSettings();
  }
  close();
}

void TMicForm::BitBtnCancelClick(QObject* sender) { close(); }

uint32_t TMicForm::chosenChunksPerSecond() const { return chunksPerSecondFor(chosenLatency()); }

LatencyMode TMicForm::chosenLatency() const { return latencyModeFrom(CB_LowLatency->currentData().toInt()); }

uint32_t TMicForm::chosenRateSetting() const {
  return CB_SampleRate->currentIndex() < 0 ? kDefaultSampleRate : CB_SampleRate->currentData().toUInt();
}

void TMicForm::applySampleRate() {
  const uint32_t setting = chosenRateSetting();
  const LatencyMode mode = chosenLatency();
  // Only the device's own rate asks the card (or the sound server) about it.
  const bool ownRate = setting == kDeviceOwnRate || mode == LatencyMode::lowest;
  const uint32_t rate = effectiveSampleRate(setting, mode, ownRate ? waveIn0->deviceSampleRate() : 0);
  waveIn0->set_pcm_samplesPerSec(rate);
  waveOut0->set_pcm_samplesPerSec(rate);
  Monitor->setSampleRate(rate);
  qCInfo(lcAudio, "sample rate %u Hz", rate);
}

void TMicForm::refreshCardList() {
  QStringList fresh;
  for (const std::string& name : splitCardList(services_.mixer->GetSoundCardList()))
    fresh << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  QStringList shown;
  for (int i = 0; i < CB_SndList->count(); ++i) shown << CB_SndList->itemText(i);
  if (fresh == shown) return;
  // The choice follows its card by name: numbers change as cards come and go. A chosen card that went
  // away is kept in mind (OK stores it unchanged) and chosen again when it comes back, unless the user
  // picks another meanwhile.
  QString chosen = chosenCardName();
  CB_SndList->clear();
  CB_SndList->addItems(fresh);
  setComboItemIndex(CB_SndList, chosen.isEmpty() ? -1 : int(fresh.indexOf(chosen)));
  keptCardName_ = CB_SndList->currentIndex() < 0 ? chosen : QString();
  qCInfo(lcAudio, "sound cards now: %s", qUtf8Printable(fresh.join(QStringLiteral(", "))));
  updateTrayState();
}

void TMicForm::applyDeviceSettings() {
  const AppliedDevices wanted{CB_SndList->currentIndex(), CB_SndList->currentText(), chosenChunksPerSecond(),
                              chosenRateSetting()};
  // A card chosen before and away now stays what the devices use until it is back.
  if (!keptCardName_.isEmpty() || wanted == applied_) return;
  applied_ = wanted;
  qCInfo(lcAudio, "reopening on sound card %d (%s), %u chunks per second", wanted.device,
         qUtf8Printable(inputDeviceName()), wanted.chunks);
  // The capture stops first: it writes into the playback. Both then open as the user wants them.
  const bool captureWanted = captureRecovery_->wanted();
  captureRecovery_->close();
  playbackRecovery_->close();
  for (PipeComponentPort* c : {waveIn0.get(), waveOut0.get()}) {
    c->setChunksPerSecond(wanted.chunks);
    c->setChunkFollowsServerPeriod(chunkFollowsServerPeriod(chosenLatency()));
    c->setDeviceId(wanted.device);
  }
  applySampleRate();
  playbackRecovery_->open();
  if (captureWanted) captureRecovery_->open();
  updateTrayState();
}

void TMicForm::startVolumeControl(VolumeView view) {
  DesktopPort& desktop = *services_.desktop;
  auto call =
      volumeCommandFor(view, [&](const std::string& p) { return desktop.isInstalled(QString::fromStdString(p)); });
  QString problem;
  if (!call) {
    problem = tr("没有找到音量调节程序：请安装 pavucontrol（或 alsa-utils 和一个终端程序，例如 xterm）");
  } else {
    QStringList arguments;
    for (const std::string& a : call->arguments) arguments << QString::fromStdString(a);
    const QString program = QString::fromStdString(call->program);
    if (!desktop.startDetached(program, arguments)) problem = tr("无法启动音量调节程序 %1").arg(program);
  }
  if (!problem.isEmpty())
    TrayIcon1->ShowBalloonHint(QStringLiteral("Tonvell"), problem, QSystemTrayIcon::Warning, kBalloonTimeoutMs);
}

void TMicForm::ID_MainVolClick(QObject* sender) { startVolumeControl(VolumeView::Playback); }

void TMicForm::ID_RecVolClick(QObject* sender) { startVolumeControl(VolumeView::Recording); }

void TMicForm::Label3Click(QObject* sender) {
  // The cast gives null for a sender of another type, and the click is then ignored.
  if (auto* label = qobject_cast<TLinkLabel*>(sender)) services_.desktop->openUrl(QUrl(label->hint()));
}

// The single place where the window is shown or hidden. The geometry is stored first, so geometry_
// records the hidden state too.
void TMicForm::setGeometryState(const WindowGeometry& g) {
  geometry_ = g;
  if (!isShown(g)) {
    hide();
    return;
  }
  // The placement is that of the frame; the client area keeps the dialog's fixed size.
  move(g.left, g.top);
  // Choosing a page while the dialog is already open just moves it back to its place.
  if (!isVisible()) show();
}

}  // namespace tonvell
