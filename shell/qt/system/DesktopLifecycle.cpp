/*
 * Turns window events, Qt activation changes and D-Bus signals into four lifecycle signals through
 * one state machine. Causes for leaving the foreground go to leave(), and their ends go to
 * causeEnded(), which calls comeBack() only if the application is still active and the window can
 * be seen. Activation arrives separately through applicationStateChanged(), which also keeps the
 * flag that causeEnded() reads. Overlapping causes are not counted: state_ alone keeps a second
 * cause from sending the signals again.
 */
#include "shell/qt/system/DesktopLifecycle.h"

#include <unistd.h>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace md {
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

}  // namespace

DesktopLifecycle::DesktopLifecycle(QWidget* window, QDBusConnection sessionBus,
                                   QDBusConnection systemBus, QObject* parent)
    : QObject(parent), window_(window), systemBus_(std::move(systemBus)) {
    if (window_ != nullptr) window_->installEventFilter(this);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &DesktopLifecycle::applicationStateChanged);
    }
    if (sessionBus.isConnected()) {
        sessionBus.connect(kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                           kScreenSaver, QStringLiteral("ActiveChanged"), this,
                           SLOT(screenSaverActiveChanged(bool)));
    }
    if (systemBus_.isConnected()) {
        systemBus_.connect(kLogind, QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        watchSession(systemBus_);
    }
    // The application may have become active before anyone listened; the launch activation is
    // then sent from the loop, once the caller has connected its handlers.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        // The state is read again when the queued call runs, so an activation lost in the meantime
        // sends nothing.
        QMetaObject::invokeMethod(
            this, [this] { applicationStateChanged(QGuiApplication::applicationState()); },
            Qt::QueuedConnection);
    }
}

void DesktopLifecycle::watchSession(QDBusConnection systemBus) {
    // Lock and Unlock come from this process's own session object; other sessions on the same
    // machine lock and unlock without concern to us.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogind, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(::getpid());
    // The reply is handled from the event loop, so construction does not wait for logind. With
    // this object as parent and context, the handler cannot run after it is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        // Without a session path, Lock and Unlock stay unwatched; the other causes still work.
        if (reply.isError()) return;
        const QString path = reply.value().path();
        const QString session = QStringLiteral("org.freedesktop.login1.Session");
        systemBus_.connect(kLogind, path, session, QStringLiteral("Lock"), this,
                           SLOT(sessionLocked()));
        systemBus_.connect(kLogind, path, session, QStringLiteral("Unlock"), this,
                           SLOT(sessionUnlocked()));
    });
}

void DesktopLifecycle::applicationStateChanged(Qt::ApplicationState state) {
    // Recorded before any early return, because causeEnded() needs the current value even when no
    // signal is sent here.
    applicationActive_ = state == Qt::ApplicationActive;
    if (!applicationActive_) return;
    if (state_ == State::Launched) {
        state_ = State::Active;
        emit becomeActive();
    } else if (state_ == State::Background) {
        comeBack();
    }
}

bool DesktopLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Hide:
                leave();
                break;
            case QEvent::WindowStateChange:
                // This event also comes for changes such as maximising; causeEnded() then does
                // nothing unless the state is Background.
                if (window_->isMinimized()) {
                    leave();
                } else {
                    causeEnded();
                }
                break;
            case QEvent::Show:
                causeEnded();
                break;
            default:
                break;
        }
    }
    // The events are only observed: the base class returns false, so the window still receives
    // them.
    return QObject::eventFilter(watched, event);
}

void DesktopLifecycle::sessionLocked() { leave(); }

void DesktopLifecycle::sessionUnlocked() { causeEnded(); }

void DesktopLifecycle::screenSaverActiveChanged(bool active) {
    if (active) {
        leave();
    } else {
        causeEnded();
    }
}

void DesktopLifecycle::prepareForSleep(bool starting) {
    if (starting) {
        leave();
    } else {
        causeEnded();
    }
}

void DesktopLifecycle::leave() {
    if (state_ == State::Background) return;
    // A window hidden before the first activation goes from Launched straight to Background, so
    // only enterBackground is sent, with no resignActive for an activation that never happened.
    const bool wasActive = state_ == State::Active;
    // Set before the signals, so a handler that asks inBackground() gets true and a nested leave()
    // returns at once.
    state_ = State::Background;
    if (wasActive) emit resignActive();
    emit enterBackground();
}

void DesktopLifecycle::causeEnded() {
    // Qt sends no new activation when the window kept the focus through a lock or a sleep, so
    // the end of the cause brings the application back when it is still the active one.
    if (state_ != State::Background || !applicationActive_) return;
    // If the session is unlocked while the window is minimised, the state stays Background;
    // restoring the window calls this again.
    if (window_ != nullptr && (window_->isHidden() || window_->isMinimized())) return;
    comeBack();
}

void DesktopLifecycle::comeBack() {
    state_ = State::Active;
    emit enterForeground();
    emit becomeActive();
}

}  // namespace md
