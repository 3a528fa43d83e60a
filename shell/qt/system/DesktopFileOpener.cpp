#include "shell/qt/system/DesktopFileOpener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <QVariantMap>

namespace md {

namespace {

QString localPath(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace

DesktopFileOpener::DesktopFileOpener(QDBusConnection bus) : bus_(std::move(bus)) {}

bool DesktopFileOpener::preview(const std::string& path) {
    struct stat info {};
    // stat, not open: opening a FIFO to look at it would wait for a writer.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(localPath(path)));
}

bool DesktopFileOpener::portalAvailable() {
    if (!bus_.isConnected()) return false;
    QDBusConnectionInterface* daemon = bus_.interface();
    if (!daemon) return false;
    const QString service = QString::fromLatin1(kPortalService);
    // The portal usually starts on its first call: an activatable name counts as present.
    return daemon->isServiceRegistered(service).value() ||
           daemon->activatableServiceNames().value().contains(service);
}

bool DesktopFileOpener::openWith(const std::string& path) {
    if (path.empty()) return false;
    // A path descriptor names the file without opening it for reading (a FIFO does not block),
    // and the check below is made on the very file that is handed over.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular || !portalAvailable()) {
        ::close(fd);
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kOpenUriInterface), QStringLiteral("OpenFile"));
    const QDBusUnixFileDescriptor handed(fd);  // holds its own copy
    ::close(fd);
    const QVariantMap options{{QStringLiteral("ask"), true}};
    call << QString() << QVariant::fromValue(handed) << options;
    // The answer is a request object whose result arrives when the user has chosen; nothing here
    // waits for it.
    return bus_.send(call);
}

}  // namespace md
