// The desktop application starts without a display, shows a page through its web view and
// presents the browser identity of a fresh installation.
#include <gtest/gtest.h>

#include <QProcess>

#include "base/BuildSettings.h"
#include "tests/qt/PageServer.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/TempDir.h"

namespace md::test {
namespace {

TEST(DesktopAppTest, StartsHeadlessAndShowsAPage) {
    PageServer server;
    server.page("/start", "<html><head><title>Desktop Page</title></head><body>hi</body></html>");
    ASSERT_TRUE(server.start());
    TempDir home;

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MELODRIFT_HOME"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(MELODRIFT_DESKTOP_BIN),
              {QString::fromStdString(server.url("/start")), QStringLiteral("--quit-after-load")});
    ASSERT_TRUE(app.waitForStarted(10'000));
    // The server answers on its own thread; the event loop only has to wait for the exit.
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, 90'000))
        << app.readAllStandardError().toStdString();

    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    EXPECT_EQ(app.readAllStandardOutput().trimmed().toStdString(), "Desktop Page");
    ASSERT_FALSE(server.seen("/start").empty());
    EXPECT_EQ(server.seen("/start").front().header("User-Agent"), build::kDefaultUserAgent);
}

}  // namespace
}  // namespace md::test
