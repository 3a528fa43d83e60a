/*
 * Keeps what the caller wants (wanted_) apart from what the service has granted (cookie_), because
 * the Inhibit reply arrives later. request() and release() compare the two, and the reply handler
 * settles any change of mind made while the call was pending.
 */
#include "shell/qt/system/IdleInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace md {
namespace {

QDBusMessage screenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

}  // namespace

IdleInhibitor::IdleInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

IdleInhibitor::~IdleInhibitor() { release(); }

void IdleInhibitor::setInhibited(bool inhibited) {
    wanted_ = inhibited;
    if (!bus_.isConnected()) return;
    if (wanted_) {
        request();
    } else {
        release();
    }
}

void IdleInhibitor::request() {
    // One request at a time: on, off, on before the reply sends a single Inhibit, and its cookie
    // is then kept.
    if (cookie_ || pending_) return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("Melodrift") << QStringLiteral("Melodrift is busy");
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        pending_ = false;
        const QDBusPendingReply<uint> reply = *w;
        // cookie_ stays empty and pending_ is already cleared, so the next setInhibited(true) asks
        // again.
        if (reply.isError()) return;
        cookie_ = reply.value();
        // The answer may come after the core has switched the idle timer back on.
        if (!wanted_) release();
    });
}

void IdleInhibitor::release() {
    if (!cookie_) return;
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << *cookie_;
    // Cleared so that a second release(), such as the destructor's, sends nothing.
    cookie_.reset();
    bus_.send(call);
}

}  // namespace md
