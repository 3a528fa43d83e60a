// The desktop application starts without a display, shows a page through its web view and
// presents the browser identity of a fresh installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <QImage>
#include <QProcess>
#include <nlohmann/json.hpp>

#include "base/BuildSettings.h"
#include "tests/qt/PageServer.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/TempDir.h"

namespace md::test {
namespace {

// Runs the desktop application headless with a fresh documents folder in `home` until it exits.
void runDesktop(QProcess& app, const TempDir& home, const QStringList& arguments,
                const QString& program = QStringLiteral(MELODRIFT_DESKTOP_BIN)) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MELODRIFT_HOME"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    app.start(program, arguments);
    ASSERT_TRUE(app.waitForStarted(10'000));
    // The server answers on its own thread; the event loop only has to wait for the exit.
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, 90'000))
        << app.readAllStandardError().toStdString();
}

// The options that only print work anywhere: without a display, and with none of Qt's platform
// named.
TEST(DesktopAppTest, HelpAndVersionPrintWithoutADisplay) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    struct Case {
        const char* option;
        const char* printed;
    };
    const Case cases[] = {{"--help", "--dump-state"},
                          {"-h", "Usage: melodrift-desktop"},
                          {"--version", "melodrift-desktop 0."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(MELODRIFT_DESKTOP_BIN), {QString::fromLatin1(c.option)});
        ASSERT_TRUE(app.waitForFinished(30'000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
        EXPECT_NE(app.readAllStandardOutput().toStdString().find(c.printed), std::string::npos);
    }
}

TEST(DesktopAppTest, StartsHeadlessAndShowsAPage) {
    PageServer server;
    server.page("/start", "<html><head><title>Desktop Page</title></head><body>hi</body></html>");
    ASSERT_TRUE(server.start());
    TempDir home;

    QProcess app;
    ASSERT_NO_FATAL_FAILURE(runDesktop(
        app, home,
        {QString::fromStdString(server.url("/start")), QStringLiteral("--quit-after-load")}));

    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    EXPECT_EQ(app.readAllStandardOutput().trimmed().toStdString(), "Desktop Page");
    ASSERT_FALSE(server.seen("/start").empty());
    // A fresh start presents the engine's own desktop identity, not the built-in one it stores.
    const std::string agent = server.seen("/start").front().header("User-Agent");
    EXPECT_NE(agent, build::kDefaultUserAgent);
    EXPECT_NE(agent.find("Chrome/"), std::string::npos) << agent;
}

// A run that quits after its page keeps every tab a later start restores: the current tab with
// the page it was given, the others with theirs.
TEST(DesktopAppTest, QuitAfterLoadLeavesEveryTabsPageToRestore) {
    PageServer server;
    for (const char* path : {"/first", "/second", "/given"})
        server.page(path, "<html><head><title>Page</title></head><body>page</body></html>");
    ASSERT_TRUE(server.start());
    TempDir home;
    const nlohmann::json saved = {{"tab order", {"1", "2"}},
                                  {"saved url 1", server.url("/first")},
                                  {"saved url 2", server.url("/second")}};
    home.write("config/settings.json", saved.dump());

    QProcess app;
    ASSERT_NO_FATAL_FAILURE(runDesktop(
        app, home,
        {QString::fromStdString(server.url("/given")), QStringLiteral("--quit-after-load")}));

    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    const nlohmann::json settings =
        nlohmann::json::parse(TempDir::read(home / "config/settings.json"));
    EXPECT_EQ(settings.value("saved url 1", ""), server.url("/given")) << settings.dump();
    EXPECT_EQ(settings.value("saved url 2", ""), server.url("/second")) << settings.dump();
}

// The running core opens the address in the current tab, scans the page and writes what the main
// screen shows.
TEST(DesktopAppTest, DumpStateShowsTheTabWithItsTitleAndLinks) {
    PageServer server;
    server.page("/page.html",
                "<html><head><title>Two Songs</title></head><body>"
                "<a href=\"/media/first.mp3\">first</a> <a href=\"/media/second.mp4\">second</a>"
                "</body></html>");
    ASSERT_TRUE(server.start());
    TempDir home;
    const std::string out = home / "state.json";
    const std::string picture = home / "window.png";

    QProcess app;
    ASSERT_NO_FATAL_FAILURE(
        runDesktop(app, home,
                   {QStringLiteral("--dump-state"), QString::fromStdString(out),
                    QStringLiteral("--screenshot"), QString::fromStdString(picture),
                    QString::fromStdString(server.url("/page.html"))}));

    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    const nlohmann::json state = nlohmann::json::parse(TempDir::read(out));
    const int current = state.at("currentTab").get<int>();
    const nlohmann::json& tab = state.at("tabs").at(current - 1);
    EXPECT_EQ(tab.at("address"), server.url("/page.html"));
    EXPECT_EQ(tab.at("title"), "Two Songs");
    EXPECT_EQ(tab.at("links"), nlohmann::json::array({server.url("/media/first.mp3"),
                                                      server.url("/media/second.mp4")}));
    // Nothing was downloaded: the address was shown, not fetched as a file.
    EXPECT_TRUE(server.seen("/media/first.mp3").empty());
    // The picture is of the whole window, taken at the same moment.
    const QImage shot(QString::fromStdString(picture));
    EXPECT_GE(shot.width(), 800);
    EXPECT_GE(shot.height(), 600);
}

// --files opens the pane on a folder of the documents folder and writes what it shows without
// waiting for any page; a folder outside the documents folder is refused before anything starts.
TEST(DesktopAppTest, FilesOpensThePaneOnAFolderOfTheDocuments) {
    TempDir home;
    const std::string music = home / "Documents/Music";
    home.write("Documents/Music/song.mp3", "not really a song");
    home.write("Documents/Music/Live/take.mp3", "nor this");
    const std::string out = home / "state.json";
    const std::string picture = home / "pane.png";

    QProcess app;
    ASSERT_NO_FATAL_FAILURE(
        runDesktop(app, home,
                   {QStringLiteral("--files"), QStringLiteral("Music"),
                    QStringLiteral("--dump-state"), QString::fromStdString(out),
                    QStringLiteral("--screenshot"), QString::fromStdString(picture)}));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    const nlohmann::json state = nlohmann::json::parse(TempDir::read(out));
    EXPECT_EQ(state.at("mode"), 6);
    const nlohmann::json& files = state.at("files");
    EXPECT_EQ(files.at("folder"), music);
    std::vector<std::string> titles;
    for (const nlohmann::json& row : files.at("rows")) titles.push_back(row.at("title"));
    EXPECT_NE(std::find(titles.begin(), titles.end(), "song.mp3"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Live"), titles.end());
    EXPECT_FALSE(QImage(QString::fromStdString(picture)).isNull());

    for (const char* outside : {"..", "/tmp", "missing"}) {
        SCOPED_TRACE(outside);
        QProcess refused;
        ASSERT_NO_FATAL_FAILURE(runDesktop(
            refused, home,
            {QStringLiteral("--files"), QString::fromUtf8(outside), QStringLiteral("--dump-state"),
             QString::fromStdString(home / "refused.json")}));
        EXPECT_EQ(refused.exitCode(), 2);
        EXPECT_FALSE(std::filesystem::exists(home / "refused.json"));
    }
}

// A folder whose name is not UTF-8 cannot be named through Qt's decoded arguments: the pane
// would open on the folder named by the decoded text, so the name is refused, with the reason.
TEST(DesktopAppTest, FilesRefusesAFolderNameThatIsNotUtf8) {
    TempDir home;
    std::filesystem::create_directories(home / "Documents/Bad\xff");
    // What Qt decodes the byte to: the folder a wrong reading would open.
    home.write("Documents/Bad\xef\xbf\xbd/decoy.mp3", "the wrong folder");
    const std::string out = home / "state.json";
    QProcess app;
    // Through the shell: QProcess hands its arguments over as UTF-8.
    ASSERT_NO_FATAL_FAILURE(runDesktop(
        app, home,
        {QStringLiteral("-c"),
         QStringLiteral("exec \"$0\" --files \"$(printf 'Bad\\377')\" --dump-state \"$1\""),
         QStringLiteral(MELODRIFT_DESKTOP_BIN), QString::fromStdString(out)},
        QStringLiteral("/bin/sh")));
    EXPECT_EQ(app.exitCode(), 2);
    EXPECT_NE(app.readAllStandardError().toStdString().find("not valid UTF-8"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace md::test
