// melodrift-desktop: the desktop application.
//
//   melodrift-desktop [ADDRESS] [--quit-after-load]
//
// ADDRESS opens in the first tab. --quit-after-load prints the page's title once it has loaded
// and quits (status 0; 1 when the load failed or took more than a minute), which is how a
// machine without a display checks that the window and its web view work.

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "platform/HostTrust.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/XdgPaths.h"
#include "shell/qt/MainWindow.h"
#include "shell/qt/QtWebProfile.h"

int main(int argc, char** argv) {
    md::QtWebProfile::registerSchemes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("melodrift"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("Page to open."));
    const QCommandLineOption quitAfterLoad(QStringLiteral("quit-after-load"),
                                           QStringLiteral("Print the title and quit."));
    parser.addOption(quitAfterLoad);
    parser.process(app);

    md::XdgPaths paths;
    md::JsonSettingsStore settings(paths.config() + "/" + md::keys::kSettingsFileName);
    md::AppSettings::registerBrowserIdentity(settings);
    md::HostTrust hostTrust;
    md::QtWebProfile profile(settings, hostTrust,
                             QString::fromStdString(paths.caches() + "/WebEngine"));
    profile.serveOwnPages(QString::fromStdString(paths.resources()));

    int status = 0;
    {
        md::MainWindow window(profile);
        if (parser.isSet(quitAfterLoad)) {
            QObject::connect(&window, &md::MainWindow::pageLoaded, &app,
                             [&status](int, bool ok, const QString& title) {
                                 std::printf("%s\n", qPrintable(title));
                                 status = ok ? 0 : 1;
                                 QApplication::quit();
                             });
            QTimer::singleShot(60'000, &app, [&status] {
                status = 1;
                QApplication::quit();
            });
        }
        window.show();
        const QStringList addresses = parser.positionalArguments();
        if (!addresses.isEmpty()) {
            window.open(0, QUrl::fromUserInput(addresses.first()).toEncoded().toStdString());
        }
        const int loopStatus = app.exec();
        if (!parser.isSet(quitAfterLoad)) status = loopStatus;
    }
    return status;
}
