// One running application per configuration folder: a later start hands its arguments to the
// first over a socket only the user can open, and the first resolves them against the caller's
// folder and raises its window.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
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
    const QByteArray path = QDir(QDir::tempPath()).filePath(name).toLocal8Bit();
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

}  // namespace
}  // namespace md::test
