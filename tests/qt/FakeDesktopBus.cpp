#include "tests/qt/FakeDesktopBus.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>

#include "tests/qt/WebViewHarness.h"

namespace md::test {

// Nothing listens at this path, so the connection comes back unconnected and calls over it fail
// instead of reaching a real session bus.
QDBusConnection noBus() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/melodrift-bus"),
                                         QStringLiteral("md-test-no-bus"));
}

uint FakeScreenSaver::Inhibit(const QString& application, const QString& reason) {
    // The counter is shared by all instances, so a cookie is not reused within a process: the
    // first call returns 100, the next 101.
    static uint next = 100;
    ++inhibitCalls;
    lastInhibit = {application, reason};
    held.insert(next);
    return next++;
}

// Erasing a cookie that is not held changes nothing, so a second release goes unnoticed here.
void FakeScreenSaver::UnInhibit(uint cookie) { held.erase(cookie); }

FakeLogind::~FakeLogind() {
    for (const int fd : ends_) ::close(fd);
}

bool FakeLogind::held() const {
    for (const int fd : ends_) {
        // With a timeout of 0 poll only looks. It returns 0 while the write end is open somewhere;
        // once the last copy is closed it reports the hang-up, even though only POLLIN was asked
        // for.
        pollfd watch{fd, POLLIN, 0};
        // Nothing is ever written, so readable means end-of-file: the holder let go.
        if (::poll(&watch, 1, 0) == 0) return true;
    }
    return false;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who,
                                            const QString& why, const QString& mode) {
    ++inhibitCalls;
    lastInhibit = {what, who, why, mode};
    int fds[2];
    // Close-on-exec keeps started programs from inheriting the ends; a stray copy of the write end
    // would leave held() true after the holder let go. If no pipe can be made, the caller gets an
    // invalid descriptor, though the call is already counted.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    ends_.push_back(fds[0]);
    // QDBusUnixFileDescriptor duplicates the number it is given, so the original has to be closed
    // as well, or held() would never turn false.
    QDBusUnixFileDescriptor handed(fds[1]);  // a copy travels with the reply
    ::close(fds[1]);
    return handed;
}

// Every process is given the same session, the one whose path emitSessionLock sends from.
QDBusObjectPath FakeLogind::GetSessionByPID(uint) {
    return QDBusObjectPath(QString::fromLatin1(kSessionPath));
}

QDBusObjectPath FakeOpenURI::OpenFile(const QString& parentWindow,
                                      const QDBusUnixFileDescriptor& fd,
                                      const QVariantMap& options) {
    // The kernel shows an open descriptor as a link to its file: for descriptor 12,
    // /proc/self/fd/12 leads to the path. It is read during the call, while the descriptor is sure
    // to be open.
    const QString link = QStringLiteral("/proc/self/fd/%1").arg(fd.fileDescriptor());
    openFileCalls.push_back({parentWindow, QFile::symLinkTarget(link), options});
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t"));
}

void LauncherListener::update(const QString& appUri, const QVariantMap& properties) {
    updates.push_back({appUri, properties});
}

FakeDesktopBus::FakeDesktopBus() {
    // Qt keeps connections by name for the whole process, so each bus needs names of its own: the
    // first gets md-test-client-1 and md-test-service-1. Any early return below leaves ok_ false.
    static int serial = 0;
    ++serial;
    clientName_ = QStringLiteral("md-test-client-%1").arg(serial);
    serviceName_ = QStringLiteral("md-test-service-%1").arg(serial);

    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) return;
    QByteArray address;
    // The address may arrive in pieces, so reading goes on until the line is complete, or until
    // the daemon is silent for five seconds or exits.
    while (!address.contains('\n') && daemon_.waitForReadyRead(5000)) {
        address += daemon_.readAllStandardOutput();
    }
    address = address.trimmed();
    if (address.isEmpty()) return;

    QDBusConnection fakes = QDBusConnection::connectToBus(QString::fromUtf8(address), serviceName_);
    QDBusConnection code = QDBusConnection::connectToBus(QString::fromUtf8(address), clientName_);
    if (!fakes.isConnected() || !code.isConnected()) return;

    const auto exported = QDBusConnection::ExportAllSlots;
    // The chain stops at the first failure, so ok_ means that every name, object and the signal
    // match is in place. The match leaves sender and path empty, so it hears Update from anyone.
    ok_ = fakes.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
          fakes.registerService(QStringLiteral("org.freedesktop.login1")) &&
          fakes.registerService(QStringLiteral("org.melodrift.Test")) &&
          fakes.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
          fakes.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
          fakes.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                               exported) &&
          fakes.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                               exported) &&
          fakes.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, exported) &&
          fakes.registerObject(QStringLiteral("/test"), &ping_, exported) &&
          fakes.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &openUri,
                               exported) &&
          fakes.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                        QStringLiteral("Update"), &launcher, SLOT(update(QString, QVariantMap)));
}

FakeDesktopBus::~FakeDesktopBus() {
    // Both names are dropped before the daemon stops, so Qt keeps no connection registered to a
    // dead bus.
    QDBusConnection::disconnectFromBus(clientName_);
    QDBusConnection::disconnectFromBus(serviceName_);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

QDBusConnection FakeDesktopBus::client() const { return QDBusConnection(clientName_); }

bool FakeDesktopBus::withdrawPortal() {
    // Only the name goes: the object stays registered, but calls addressed to the portal no longer
    // find an owner.
    return service().unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QDBusConnection FakeDesktopBus::service() const { return QDBusConnection(serviceName_); }

bool FakeDesktopBus::settle() {
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.melodrift.Test"), QStringLiteral("/test"),
        QStringLiteral("org.melodrift.Test"), QStringLiteral("Ping"));
    // The call must not block, because the fakes answer from this same thread's event loop. An
    // error reply finishes the watcher too; false means that none came in time.
    QDBusPendingCallWatcher watcher(client().asyncCall(ping));
    bool answered = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished,
                     [&answered] { answered = true; });
    return waitUntil([&] { return answered; }, 10'000);
}

void FakeDesktopBus::emitSignal(const QString& path, const QString& interface, const QString& name,
                                const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    // The signal leaves over the connection that also answers Ping, so a settle() called
    // afterwards gets its answer behind the signal.
    service().send(message);
}

void FakeDesktopBus::emitNotificationAction(uint id, const QString& key) {
    emitSignal(QStringLiteral("/org/freedesktop/Notifications"),
               QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"),
               {id, key});
}

uint FakeNotifications::Notify(const QString&, uint, const QString&, const QString& summary,
                               const QString& body, const QStringList& actions, const QVariantMap&,
                               int) {
    // Ids count up from 1, as 0 is no valid notification id. The id to replace is ignored, so a
    // replacement is recorded as one more notice.
    const uint id = static_cast<uint>(notices.size()) + 1;
    notices.push_back({id, summary, body, actions});
    return id;
}

void FakeDesktopBus::emitPrepareForSleep(bool starting) {
    // As in logind, true announces the coming sleep and false the wake-up after it.
    emitSignal(QStringLiteral("/org/freedesktop/login1"),
               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
               {starting});
}

void FakeDesktopBus::emitSessionLock(bool lock) {
    emitSignal(QString::fromLatin1(FakeLogind::kSessionPath),
               QStringLiteral("org.freedesktop.login1.Session"),
               lock ? QStringLiteral("Lock") : QStringLiteral("Unlock"), {});
}

void FakeDesktopBus::emitScreenSaverActive(bool active) {
    emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
               {active});
}

}  // namespace md::test
