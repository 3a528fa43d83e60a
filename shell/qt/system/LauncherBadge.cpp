/*
 * Broadcasts the launcher count as a D-Bus signal, so no reply is expected, and sends it only when
 * the clamped value changes.
 */
#include "shell/qt/system/LauncherBadge.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>

namespace md {
namespace {

constexpr const char* kPath = "/com/canonical/unity/launcherentry/melodrift";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

LauncherBadge::LauncherBadge(QDBusConnection bus, QString desktopFile)
    : bus_(std::move(bus)), appUri_(QStringLiteral("application://") + desktopFile) {}

void LauncherBadge::setCount(int count) {
    count = std::max(count, 0);
    // The count starts at 0, so a first call with 0 or -3 sends nothing.
    if (count == count_) return;
    // Stored even without a bus, so count() still reports the latest value.
    count_ = count;
    if (!bus_.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(
        QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Update"));
    const QVariantMap properties{
        {QStringLiteral("count"), QVariant::fromValue(static_cast<qint64>(count))},
        {QStringLiteral("count-visible"), count > 0},
    };
    update << appUri_ << properties;
    bus_.send(update);
}

}  // namespace md
