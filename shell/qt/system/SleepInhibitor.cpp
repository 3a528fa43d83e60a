#include "shell/qt/system/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <limits>

namespace md {
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {
    if (bus_.isConnected()) {
        bus_.connect(kLogind, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)));
    }
}

SleepInhibitor::Id SleepInhibitor::begin(std::function<void()> expiry) {
    const Id id = nextId_++;
    tasks_.emplace(id, std::move(expiry));
    acquire();
    return id;
}

void SleepInhibitor::end(Id id) {
    tasks_.erase(id);
    releaseIfIdle();
}

double SleepInhibitor::timeRemaining() const {
    return sleeping_ ? 0.0 : std::numeric_limits<double>::max();
}

void SleepInhibitor::acquire() {
    if (!bus_.isConnected() || lock_.isValid() || pending_) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, kManagerPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Melodrift")
         << QStringLiteral("Downloads are running") << QStringLiteral("delay");
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // The reply keeps its own copy of the descriptor until the watcher is gone.
        w->deleteLater();
        pending_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (!reply.isError()) lock_ = reply.value();
        releaseIfIdle();
    });
}

void SleepInhibitor::releaseIfIdle() {
    // Closing the descriptor is how logind learns that the inhibitor is gone.
    if (tasks_.empty()) lock_ = QDBusUnixFileDescriptor();
}

void SleepInhibitor::prepareForSleep(bool starting) {
    sleeping_ = starting;
    if (!starting) {
        // Back from sleep: tasks opened or still open need the machine awake again.
        if (!tasks_.empty()) acquire();
        return;
    }
    emit machineSleeping();
    // Handlers end their own tasks; take them all first so each runs once.
    auto expiring = std::move(tasks_);
    tasks_.clear();
    for (auto& [id, expiry] : expiring) {
        if (expiry) expiry();
    }
    lock_ = QDBusUnixFileDescriptor();
}

}  // namespace md
