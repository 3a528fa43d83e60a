// One running application per configuration folder: a later start hands its arguments to the
// first over a socket only the user can open, and the first resolves them against the caller's
// folder and raises its window.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <cstring>
#include <future>

#include "shell/qt/system/SingleInstance.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/TempDir.h"

namespace md::test {
namespace {

// Forwards on a thread of its own, since the first instance answers on this thread's loop.
bool forwardFromAnotherProcess(const QString& name, const QStringList& arguments,
                               const QString& folder) {
    auto forwarded = std::async(std::launch::async, [&] {
        return SingleInstance::forward(name, arguments, folder, 10'000);
    });
    waitUntil(
        [&] { return forwarded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        20'000);
    return forwarded.get();
}

QString uniqueName(const TempDir& config) {
    return SingleInstance::serverName(QString::fromStdString(config.path()));
}

TEST(SingleInstanceTest, ASecondStartHandsItsArgumentsToTheFirstAndRaisesItsWindow) {
    TempDir config;
    TempDir caller;
    caller.write("clip.mp4", "x");
    caller.write("sub/song.mp3", "x");
    const QString folder = QString::fromStdString(caller.path());

    SingleInstance first(uniqueName(config));
    ASSERT_TRUE(first.listen());
    QWidget window;
    window.showMinimized();
    first.setWindow(&window);
    std::vector<QStringList> received;
    QObject::connect(&first, &SingleInstance::argumentsReceived,
                     [&](const QStringList& arguments) { received.push_back(arguments); });

    const QStringList arguments{QStringLiteral("http://127.0.0.1:8080/a b?c=1"),
                                QStringLiteral("mdx://example.org/page"),
                                QStringLiteral("clip.mp4"),
                                QStringLiteral("./sub/../sub/song.mp3"),
                                QStringLiteral("example.org"),
                                QStringLiteral("/absolute/movie.mov"),
                                QString::fromUtf8("ünïcode & spaces")};
    ASSERT_TRUE(forwardFromAnotherProcess(first.findChild<QLocalServer*>()->serverName(), arguments,
                                          folder));
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0],
              (QStringList{
                  QStringLiteral("http://127.0.0.1:8080/a b?c=1"),
                  QStringLiteral("mdx://example.org/page"), folder + QStringLiteral("/clip.mp4"),
                  folder + QStringLiteral("/sub/song.mp3"), QStringLiteral("example.org"),
                  QStringLiteral("/absolute/movie.mov"), QString::fromUtf8("ünïcode & spaces")}));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    // No arguments at all still reaches the first instance (it raises its window).
    ASSERT_TRUE(forwardFromAnotherProcess(uniqueName(config), {}, folder));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1].isEmpty());
}

TEST(SingleInstanceTest, TheSocketIsTheUsersAloneAndNamedByTheConfigurationFolder) {
    TempDir config;
    TempDir other;
    const QString folder = QString::fromStdString(config.path());
    EXPECT_EQ(SingleInstance::serverName(folder), SingleInstance::serverName(folder + "/"));
    EXPECT_EQ(SingleInstance::serverName(folder), SingleInstance::serverName(folder + "/x/.."));
    EXPECT_NE(SingleInstance::serverName(folder),
              SingleInstance::serverName(QString::fromStdString(other.path())));

    SingleInstance first(uniqueName(config));
    ASSERT_TRUE(first.listen());
    const QString socketPath = first.findChild<QLocalServer*>()->fullServerName();
    struct stat info {};
    ASSERT_EQ(::stat(socketPath.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;

    // A live first instance keeps its socket against another start that tries to listen.
    SingleInstance second(uniqueName(config));
    EXPECT_FALSE(second.listen());
    // And nothing runs for another folder.
    EXPECT_FALSE(SingleInstance::forward(uniqueName(other), {QStringLiteral("x")}, folder, 1000));
}

TEST(SingleInstanceTest, ASocketLeftByACrashedInstanceIsReplaced) {
    TempDir config;
    const QString name = uniqueName(config);
    const QByteArray path = name.toLocal8Bit();
    // A bound socket that nobody listens on any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    int received = 0;
    QObject::connect(&first, &SingleInstance::argumentsReceived, [&] { ++received; });
    EXPECT_TRUE(forwardFromAnotherProcess(name, {QStringLiteral("a")}, QDir::tempPath()));
    EXPECT_TRUE(waitUntil([&] { return received == 1; }));
}

TEST(SingleInstanceTest, AMalformedMessageIsDroppedAndTheNextOneStillArrives) {
    TempDir config;
    const QString name = uniqueName(config);
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    std::vector<QStringList> received;
    QObject::connect(&first, &SingleInstance::argumentsReceived,
                     [&](const QStringList& arguments) { received.push_back(arguments); });

    const QByteArray junk[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),
        // The right start, then a count of arguments far beyond the message.
        QByteArray::fromHex("4d44463100000000ffffffff"),
    };
    for (const QByteArray& message : junk) {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(message);
        socket.flush();
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_TRUE(forwardFromAnotherProcess(name, {QStringLiteral("b")}, QDir::tempPath()));
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<QStringList>{{QStringLiteral("b")}}));
}

// Sets an environment variable for the scope; unset when `value` is null.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

bool privateFolderOfUser(const QString& folder) {
    struct stat info {};
    return ::lstat(folder.toLocal8Bit().constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The socket lives in the user's runtime folder, never at a name in /tmp anyone can work out:
// $XDG_RUNTIME_DIR when it is the user's alone, else a folder of /tmp named for the user that
// nobody else may enter.
TEST(SingleInstanceTest, TheSocketIsInTheUsersPrivateRuntimeFolder) {
    TempDir config;
    TempDir runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const QString own = QString::fromStdString(runtime.path());
    const QString configFolder = QString::fromStdString(config.path());
    {
        ScopedEnvironment set("XDG_RUNTIME_DIR", runtime.path().c_str());
        EXPECT_TRUE(SingleInstance::serverName(configFolder).startsWith(own + u'/'));
        SingleInstance first(SingleInstance::serverName(configFolder));
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(first.findChild<QLocalServer*>()->fullServerName().startsWith(own + u'/'));
    }
    TempDir shared;
    ASSERT_EQ(::chmod(shared.path().c_str(), 0755), 0);
    const char* notPrivate[] = {nullptr, "", shared.path().c_str(), "/nonexistent/run"};
    for (const char* value : notPrivate) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnvironment set("XDG_RUNTIME_DIR", value);
        const QString name = SingleInstance::serverName(configFolder);
        EXPECT_TRUE(name.startsWith(QStringLiteral("/tmp/melodrift-"))) << name.toStdString();
        const QString folder = QFileInfo(name).path();
        EXPECT_TRUE(privateFolderOfUser(folder)) << folder.toStdString();
        EXPECT_EQ(folder, SingleInstance::runtimeFolder());
    }
}

// Someone else's socket is never used, whether the file says so or the process answering it
// does: the arguments and the working folder go nowhere, and the start goes on by itself.
TEST(SingleInstanceTest, ASocketOfAnotherUserIsNeverUsed) {
    if (::getuid() != 0) GTEST_SKIP() << "needs to act as another user";
    const uid_t other = 65534;
    TempDir folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    const QString byFile = QString::fromStdString(folder.path() + "/squatted");
    const QString byPeer = QString::fromStdString(folder.path() + "/answered");

    // A socket file of the other user's, with a listener of ours behind it.
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(byFile));
    ASSERT_EQ(::chown(byFile.toLocal8Bit().constData(), other, other), 0);
    int connections = 0;
    QObject::connect(&squatter, &QLocalServer::newConnection, [&] { ++connections; });
    EXPECT_FALSE(forwardFromAnotherProcess(byFile, {QStringLiteral("secret")}, QDir::tempPath()));
    SingleInstance second(byFile);
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(QFileInfo::exists(byFile));
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0);

    // A socket file of ours, answered by a process of the other user's: it hears nothing.
    int ready[2];
    int heard[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(heard), 0);
    const QByteArray path = byPeer.toLocal8Bit();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(other) != 0 || ::setuid(other) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0)
            ::_exit(3);
        (void)!::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[4096];
        ssize_t total = 0;
        for (ssize_t n; peer >= 0 && (n = ::read(peer, buffer, sizeof buffer)) > 0;) total += n;
        (void)!::write(heard[1], &total, sizeof total);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(::chown(path.constData(), ::getuid(), ::getgid()), 0);
    EXPECT_FALSE(forwardFromAnotherProcess(byPeer, {QStringLiteral("secret")}, QDir::tempPath()));
    ssize_t received = -1;
    ASSERT_EQ(::read(heard[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], heard[0], heard[1]}) ::close(fd);
}

}  // namespace
}  // namespace md::test
