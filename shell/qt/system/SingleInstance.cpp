#include "shell/qt/system/SingleInstance.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cerrno>
#include <cstdio>

namespace md {
namespace {

constexpr quint32 kMagic = 0x4d444631;  // "MDF1": the hand-over message, version 1
constexpr qint64 kMaxMessage = 1 << 20;
constexpr int kReadTimeoutMs = 5000;
constexpr char kAck = 'k';

// Whether the process at the other end of the connected socket runs as this user.
bool peerIsUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::getuid();
}

// Whether the socket at `path` is missing or the user's own; one of another user's is reported.
bool ownedByUser(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return errno == ENOENT;
    if (info.st_uid == ::getuid()) return true;
    std::fprintf(stderr, "melodrift-desktop: %s belongs to another user; starting on its own\n",
                 qPrintable(path));
    return false;
}

}  // namespace

QString SingleInstance::runtimeFolder() {
    const uid_t user = ::getuid();
    auto ownPrivateFolder = [user](const QByteArray& path) {
        struct stat info {};
        return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
               info.st_uid == user && (info.st_mode & 077) == 0;
    };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && ownPrivateFolder(runtime)) return QString::fromLocal8Bit(runtime);
    // Named for the user, so another user can make it first: then it is not ours and not used.
    const passwd* entry = ::getpwuid(user);
    const QByteArray folder =
        QByteArrayLiteral("/tmp/melodrift-") +
        (entry && entry->pw_name ? QByteArray(entry->pw_name) : QByteArray::number(user));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return {};
    return ownPrivateFolder(folder) ? QString::fromLocal8Bit(folder) : QString();
}

QString SingleInstance::serverName(const QString& configFolder) {
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) {
        std::fprintf(stderr,
                     "melodrift-desktop: no private folder for the single-instance socket (a "
                     "folder of that name belongs to someone else); starting on its own\n");
        return {};
    }
    const QByteArray config = QDir::cleanPath(QDir(configFolder).absolutePath()).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(config, QCryptographicHash::Sha256).toHex();
    return folder + QStringLiteral("/melodrift-") + QString::fromLatin1(digest.left(24));
}

QString SingleInstance::resolveArgument(const QString& argument, const QString& workingFolder) {
    // "C:"-like one-letter schemes do not occur here; a scheme of two letters or more is an
    // address.
    const QUrl url(argument);
    if (url.isValid() && url.scheme().size() > 1 && !argument.startsWith(QLatin1Char('/'))) {
        return argument;
    }
    if (QDir::isAbsolutePath(argument)) return QDir::cleanPath(argument);
    const QFileInfo file(QDir(workingFolder), argument);
    if (file.exists()) return QDir::cleanPath(file.absoluteFilePath());
    return argument;
}

bool SingleInstance::forward(const QString& name, const QStringList& arguments,
                             const QString& workingFolder, int timeoutMs) {
    if (name.isEmpty() || !ownedByUser(name)) return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // The arguments and the working folder go to no other user, whoever made the socket.
    if (!peerIsUser(socket)) {
        std::fprintf(stderr, "melodrift-desktop: %s answers as another user; starting on its own\n",
                     qPrintable(name));
        return false;
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << kMagic << workingFolder << static_cast<quint32>(arguments.size());
        for (const QString& argument : arguments) out << argument;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    char ack = 0;
    return socket.getChar(&ack) && ack == kAck;
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::listen() {
    // Listening with access options replaces whatever socket has the name, a live one too, so
    // an instance that answers must be found first.
    if (name_.isEmpty() || !ownedByUser(name_)) return false;
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(1000)) return false;
    if (server_->listen(name_)) return true;
    if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
    // Nobody answered: the socket was left behind by an instance that crashed.
    QLocalServer::removeServer(name_);
    return server_->listen(name_);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // A caller that never finishes its message does not keep the connection forever.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    if (socket->bytesAvailable() > kMaxMessage) {
        socket->abort();
        return;
    }
    QDataStream in(socket);
    in.startTransaction();
    quint32 magic = 0;
    QString workingFolder;
    quint32 count = 0;
    in >> magic;
    if (in.status() == QDataStream::Ok && magic != kMagic) {
        socket->abort();
        return;
    }
    in >> workingFolder >> count;
    // Every argument takes at least its 4-byte length, so a count beyond the message is a lie
    // (and would be a huge allocation).
    if (in.status() == QDataStream::Ok && count > kMaxMessage / 4) {
        socket->abort();
        return;
    }
    QStringList arguments;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString argument;
        in >> argument;
        arguments << argument;
    }
    if (!in.commitTransaction()) return;  // the rest has not arrived yet

    socket->putChar(kAck);
    socket->flush();
    socket->disconnectFromServer();

    QStringList resolved;
    resolved.reserve(arguments.size());
    for (const QString& argument : arguments) resolved << resolveArgument(argument, workingFolder);
    if (window_ != nullptr) {
        if (window_->isMinimized()) window_->showNormal();
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    emit argumentsReceived(resolved);
}

}  // namespace md
