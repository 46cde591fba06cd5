/*
 * Tracks whether the desktop has a place for a tray icon, by two independent routes. On D-Bus it
 * asks the StatusNotifierWatcher whether a host is registered, once while blocking in the
 * constructor and then asynchronously when the watcher or its hosts change. On X11 a timer polls
 * the owner of the tray selection. Each route keeps its own flag, and changed() is emitted when a
 * later look flips one.
 */
#include "trayHostWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <xcb/xcb.h>

namespace tonvell {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int kFirstLookMs = 1000;  // a local bus answers at once; a hung one must not hold the start
// X11 announces a new tray to windows that listen on the root window, which Qt's own windows may not;
// asking the selection's owner is one small round trip.
constexpr int kXEmbedLookMs = 2000;

QDBusMessage hostQuestion() {
  QDBusMessage m = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  m << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  m.setAutoStartService(false);  // ask the watcher that runs; starting one is the panel's business
  return m;
}

// An error, a timeout or an empty reply counts as no host, so a missing watcher needs no case of
// its own.
bool hostAnswer(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

// Null without a QGuiApplication or when Qt runs on another platform than X11; the selection is
// then not polled.
xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 == nullptr ? nullptr : x11->connection();
}

}  // namespace

TrayHostWatch::TrayHostWatch(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  if (bus_.isConnected()) {
    auto* service = new QDBusServiceWatcher(
        kWatcherService, bus_, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    // A watcher that has just appeared may have no host yet, so its arrival leads to a question,
    // not straight to true.
    connect(service, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatch::askWatcher);
    connect(service, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setStatusNotifierHost(false); });
    // One host may leave while another stays, so both signals ask for the current state again.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
      bus_.connect(kWatcherService, kWatcherPath, kWatcherInterface, QString::fromLatin1(signal), this,
                   SLOT(askWatcher()));
    // Asked after the subscriptions are made, so a host that registers in between is still
    // noticed.
    statusNotifierHost_ = hostAnswer(bus_.call(hostQuestion(), QDBus::Block, kFirstLookMs));
  }
  if (x11Connection() != nullptr) {
    lookAtXEmbed();
    xembedLook_ = new QTimer(this);
    connect(xembedLook_, &QTimer::timeout, this, &TrayHostWatch::lookAtXEmbed);
    xembedLook_->start(kXEmbedLookMs);
  }
}

void TrayHostWatch::askWatcher() {
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(hostQuestion(), kFirstLookMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    setStatusNotifierHost(hostAnswer(call->reply()));
  });
}

void TrayHostWatch::setStatusNotifierHost(bool present) {
  if (present == statusNotifierHost_) return;
  statusNotifierHost_ = present;
  emit changed();
}

void TrayHostWatch::lookAtXEmbed() {
  xcb_connection_t* c = x11Connection();
  if (c == nullptr) return;
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  // The host string is allocated only when parsing succeeds; on failure the screen stays 0. A
  // DISPLAY of ":0.1" gives screen 1 and the selection "_NET_SYSTEM_TRAY_S1".
  if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) std::free(host);
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
  bool present = false;
  if (atom != nullptr) {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    // A failed request leaves a null reply and reads as no tray.
    present = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
  }
  if (present == xembedHost_) return;
  xembedHost_ = present;
  emit changed();
}

}  // namespace tonvell
