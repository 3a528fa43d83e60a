/*
 * Sends notices without blocking and remembers, by the id the server returns, which folder each
 * one offers. The constructor subscribes to the server's signals and asks for its capabilities;
 * until that answer arrives, notices go out without the folder action. An entry joins folders_
 * when the Notify reply comes in and leaves it when the action is picked or the notice closes.
 */
#include "shell/qt/system/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>
#include <QVariantMap>

namespace md {
namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kFolderAction = "show-folder";

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus,
                                           std::function<void(const QString&)> openFolder,
                                           QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
    if (!openFolder_) {
        openFolder_ = [](const QString& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    }
    if (!bus_.isConnected()) return;
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    const QString interface = QString::fromLatin1(kInterface);
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QStringList> reply = *call;
                // An error reply leaves actions_ false, so notices are still sent, just without
                // the action.
                if (reply.isValid()) actions_ = reply.value().contains(QStringLiteral("actions"));
                call->deleteLater();
            });
}

void DesktopNotifications::notify(const QString& summary, const QString& body,
                                  const QString& folder) {
    if (!bus_.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // Decided once and captured below, since actions_ may change before the reply to this notice
    // arrives.
    const bool offersFolder = actions_ && !folder.isEmpty();
    // The list alternates key and label: the key comes back in ActionInvoked, the label is what
    // the user sees.
    const QStringList actions = offersFolder ? QStringList{QString::fromLatin1(kFolderAction),
                                                           QString::fromLatin1(kShowInFolder)}
                                             : QStringList();
    // The order and types must match the Notify signature: 0u replaces no earlier notice, and -1
    // leaves the expiry time to the server.
    call << QStringLiteral("Melodrift") << 0u << QStringLiteral("melodrift") << summary << body
         << actions << QVariantMap{} << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, offersFolder, folder](QDBusPendingCallWatcher* answer) {
                const QDBusPendingReply<uint> reply = *answer;
                if (offersFolder && reply.isValid()) folders_[reply.value()] = folder;
                answer->deleteLater();
            });
}

void DesktopNotifications::actionInvoked(uint id, const QString& key) {
    const auto found = folders_.find(id);
    // The signal may concern another application's notice, whose id is not in the map.
    if (found == folders_.end() || key != QLatin1String(kFolderAction)) return;
    // Copied first because erase() invalidates the iterator; with the entry gone, a repeated
    // action on the same notice opens nothing.
    const QString folder = found->second;
    folders_.erase(found);
    openFolder_(folder);
}

void DesktopNotifications::notificationClosed(uint id, uint /*reason*/) { folders_.erase(id); }

}  // namespace md
