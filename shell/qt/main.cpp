// melodrift-desktop: the desktop application.
//
//   melodrift-desktop [ADDRESS|FILE]... [--quit-after-load] [--dump-state FILE] [--screenshot FILE]
//   melodrift-desktop --files [DIR] [ADDRESS|FILE]... [--dump-state FILE] [--screenshot FILE]
//
// Each argument is handed to the application as another program would hand it over: web
// addresses open in the current tab, files are copied into the documents folder, "mdx:"
// addresses open in the first tab, anything else is downloaded. A second start hands its
// arguments to the running one and exits.
//
// --quit-after-load prints the current tab's title once its first load after launch has ended
// and quits (status 0; 1 when the load failed or took more than a minute), which is how a
// machine without a display checks that the window and its web view work. With
// MELODRIFT_FIRST_PAINT set it first writes "first paint: SECONDS" to stderr, when the page
// first painted on the system's monotonic clock ("not yet" when it had not).
// --dump-state FILE waits for that load and its link scan, writes the main screen's state as
// JSON to FILE and quits (status 0; 1, with what there was written, when the load failed or
// the wait ran out after 30 seconds).
// --screenshot FILE waits the same way and writes a PNG of the whole window to FILE; with
// QT_QPA_PLATFORM=offscreen it needs no display.
// --files opens the files pane on DIR (a folder inside the documents folder, the documents
// folder itself when none is named); with --dump-state or --screenshot it writes them as soon
// as the pane has been drawn, without waiting for any page.
// --play PATH plays a file inside the documents folder as a click on its row would, its folder
// becoming the current one; --quit-when-done then quits once the queue or the movie has ended
// (status 0; 1 after ten minutes), writing --dump-state's file first. --debug-log says "now
// playing NAME" on stderr for each item. --external-screen[=NAME] lets movies take over a
// second screen (the named one, or the first that is not the window's).

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStackedWidget>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "app/Players.h"
#include "app/SettingsScreens.h"
#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "browser/LinkScanner.h"
#include "browser/WebViewController.h"
#include "conversion/FfmpegMediaConverter.h"
#include "conversion/FfmpegMediaTools.h"
#include "downloads/FileDownload.h"
#include "files/FileOperations.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/UI.h"
#include "platform/posix/CredentialStores.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/ProcMountTable.h"
#include "platform/posix/ProcReachability.h"
#include "platform/posix/SystemClock.h"
#include "platform/posix/VideosFolderStore.h"
#include "platform/posix/XdgPaths.h"
#include "shell/qt/browser/BrowserScreens.h"
#include "shell/qt/browser/PageErrorView.h"
#include "shell/qt/files/FilesArea.h"
#include "shell/qt/files/TransferNotices.h"
#include "shell/qt/players/MprisService.h"
#include "shell/qt/players/PlayerRun.h"
#include "shell/qt/players/PlayersArea.h"
#include "shell/qt/players/QtQueuePlayer.h"
#include "shell/qt/players/QtScreens.h"
#include "shell/qt/players/QtVideoPlayer.h"
#include "shell/qt/settings/PasscodeCover.h"
#include "shell/qt/settings/SettingsPanes.h"
#include "shell/qt/system/DesktopApplication.h"
#include "shell/qt/system/DesktopFileOpener.h"
#include "shell/qt/system/DesktopLifecycle.h"
#include "shell/qt/system/DesktopNotifications.h"
#include "shell/qt/system/IdleInhibitor.h"
#include "shell/qt/system/LauncherBadge.h"
#include "shell/qt/system/SingleInstance.h"
#include "shell/qt/system/SleepInhibitor.h"
#include "shell/qt/system/TerminationSignals.h"
#include "shell/qt/web/EngineProcesses.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/window/ControlsView.h"
#include "shell/qt/window/DesktopPorts.h"
#include "shell/qt/window/MainWindow.h"
#include "shell/qt/window/ModalLayer.h"
#include "shell/qt/window/QtRunLoop.h"
#include "shell/qt/window/QtUI.h"
#include "shell/qt/window/TapAndHoldEvents.h"

namespace md {
namespace {

constexpr int kQuitAfterLoadTimeoutMs = 60'000;
constexpr int kDumpStateTimeoutMs = 30'000;
// Longer than the tabs wait after a load before they scan it (video sites included).
constexpr int kScanGraceMs = 6'000;
constexpr int kFilesSettleMs = 5'000;
constexpr int kUnwindPollMs = 5;
constexpr int kFirstPaintAnswerMs = 2'000;
// How long the other tabs' pages wait at most for the shown tab's first page.
constexpr int kHeldLoadsMaxMs = 3'000;

// Hands one argument, already resolved against the caller's folder, to the application. Returns
// whether it opened a web page in the current tab.
bool openArgument(MainAppDelegate& delegate, const QString& argument) {
    MainViewController* screen = delegate.viewController();
    if (!screen) return false;
    if (QDir::isAbsolutePath(argument)) {
        delegate.handleOpenURL(QUrl::fromLocalFile(argument).toEncoded().toStdString());
        return false;
    }
    const QUrl url(argument);
    const QString scheme = url.scheme().toLower();
    // The core downloads plain web addresses handed over by other programs; on its own command
    // line a person means to see the page.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty()) {
        UrlRequest request;
        request.url = argument.toStdString();
        screen->loadInCurrentTab(request);
        return true;
    }
    delegate.handleOpenURL(argument.toStdString());
    return false;
}

// Waits for the first load of a tab to end after the arguments were handed over, and then for
// the tab's link scan, for the runs that act once and quit.
class FirstLoad {
  public:
    FirstLoad(MainViewController& screen, int tag)
        : screen_(screen), tag_(tag), baseline_(screen.loadCount(tag)) {}

    int tag() const { return tag_; }
    bool loadEnded() const {
        const WebViewController* tab = screen_.getWebViewController(tag_);
        const WebView* view = tab ? tab->webView() : nullptr;
        return screen_.loadCount(tag_) > baseline_ && view && !view->isLoading();
    }
    bool linksFound() const {
        const WebViewController* tab = screen_.getWebViewController(tag_);
        return tab && !tab->scanner().links().items().empty();
    }
    std::string title() const {
        const WebViewController* tab = screen_.getWebViewController(tag_);
        return tab ? tab->webButtonTitle() : std::string();
    }

  private:
    MainViewController& screen_;
    int tag_;
    int baseline_;
};

// Whether two addresses name the same page, "http://host" being "http://host/".
bool samePage(QUrl a, QUrl b) {
    for (QUrl* url : {&a, &b}) {
        if (url->path().isEmpty()) url->setPath(QStringLiteral("/"));
        *url = url->adjusted(QUrl::NormalizePathSegments);
    }
    return a == b;
}

// The entry a command-line option names, when it is a folder (or a file) inside the documents
// folder: the path taken as the command line takes it, then links followed, since a link inside
// the documents folder may lead out of it.
std::optional<std::string> insideDocuments(const std::string& documents, const std::string& path,
                                           bool folder) {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(documents, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec ||
        !(folder ? std::filesystem::is_directory(resolved, ec)
                 : std::filesystem::is_regular_file(resolved, ec)) ||
        !FileOperations::isInside(resolved.string(), root.string()))
        return std::nullopt;
    return resolved.string();
}

// The folder `--files` names; none named: the documents folder.
std::optional<std::string> documentsFolder(const std::string& documents, const std::string& folder,
                                           const std::string& workingFolder) {
    return insideDocuments(
        documents,
        folder.empty() ? documents : FileOperations::argumentPath(folder, documents, workingFolder),
        true);
}

// Quits once the event loop is back at its outermost level. Asked from inside the core's
// handling of a load end, a quit at once would also end the nested loop in which the core then
// waits for the page's address, and the tab would be remembered without its page.
void quitWhenUnwound() {
    QTimer::singleShot(kUnwindPollMs, qApp, [] {
        if (QThread::currentThread()->loopLevel() > 1) {
            quitWhenUnwound();
            return;
        }
        QApplication::quit();
    });
}

double monotonicSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes to stderr when the page shown first painted, in seconds on the system's monotonic clock
// (the one a benchmark starting this process reads), then calls `done`. The page keeps the
// moment on the wall clock; the two clocks are compared here. A page not painted yet says so.
void reportFirstPaint(QWebEngineView* view, std::function<void()> done) {
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [once] {
        if (!*once) return;
        std::function<void()> call = std::exchange(*once, nullptr);
        call();
    };
    if (!view) {
        finish();
        return;
    }
    view->page()->runJavaScript(
        QStringLiteral("(() => { const p = performance.getEntriesByName('first-paint')[0];"
                       " return p ? performance.timeOrigin + p.startTime : -1; })()"),
        QWebEngineScript::ApplicationWorld, [finish](const QVariant& answer) {
            const double paintedMs = answer.toDouble();
            if (paintedMs < 0) {
                std::fprintf(stderr, "melodrift-desktop: first paint: not yet\n");
            } else {
                const double age = monotonicSeconds(CLOCK_REALTIME) - paintedMs / 1000.0;
                std::fprintf(stderr, "melodrift-desktop: first paint: %.6f\n",
                             monotonicSeconds(CLOCK_MONOTONIC) - age);
            }
            finish();
        });
    // A page process that went away never answers.
    QTimer::singleShot(kFirstPaintAnswerMs, qApp, finish);
}

// The file `--play` names.
std::optional<std::string> documentsFile(const std::string& documents, const std::string& file,
                                         const std::string& workingFolder) {
    return insideDocuments(documents, FileOperations::argumentPath(file, documents, workingFolder),
                           false);
}

// Takes "--external-screen" or "--external-screen=NAME" out of the arguments: none when absent,
// an empty name for any screen.
std::optional<QString> takeExternalScreenOption(QStringList& arguments) {
    static const QString kOption = QStringLiteral("--external-screen");
    std::optional<QString> screen;
    for (auto it = arguments.begin(); it != arguments.end();) {
        if (*it == kOption) {
            screen = QString();
        } else if (it->startsWith(kOption + QLatin1Char('='))) {
            screen = it->mid(kOption.size() + 1);
        } else {
            ++it;
            continue;
        }
        it = arguments.erase(it);
    }
    return screen;
}

bool writeFile(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

// The options that only print and leave (help, version), answered before the application
// connects to a display, so that they work anywhere. Qt's own options are not known yet here and
// are let through; a status when the run ends here.
std::optional<int> printOnlyOptions(int argc, char** argv,
                                    const std::function<void(QCommandLineParser&)>& describe) {
    QCommandLineParser parser;
    describe(parser);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("help"))) {
        const QString program = QFileInfo(arguments.value(0)).fileName();
        std::fputs(
            qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), program)),
            stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QFileInfo(arguments.value(0)).fileName()),
                    MELODRIFT_VERSION);
        return 0;
    }
    return std::nullopt;
}

}  // namespace
}  // namespace md

int main(int argc, char** argv) {
    using namespace md;
    chooseEngineProcessModel();
    QtWebProfile::registerSchemes();
    QCoreApplication::setApplicationName(QStringLiteral("melodrift"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MELODRIFT_VERSION));

    const QCommandLineOption quitAfterLoad(QStringLiteral("quit-after-load"),
                                           QStringLiteral("Print the title and quit."));
    const QCommandLineOption dumpState(QStringLiteral("dump-state"),
                                       QStringLiteral("Write the screen's state and quit."),
                                       QStringLiteral("file"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Write a picture of the window and quit."),
                                        QStringLiteral("file"));
    const QCommandLineOption filesPane(QStringLiteral("files"),
                                       QStringLiteral("Open the files pane on the first argument, "
                                                      "a folder inside the documents folder."));
    const QCommandLineOption play(QStringLiteral("play"),
                                  QStringLiteral("Play a file inside the documents folder."),
                                  QStringLiteral("path"));
    const QCommandLineOption quitWhenDone(QStringLiteral("quit-when-done"),
                                          QStringLiteral("Quit once what plays has ended."));
    const QCommandLineOption debugLog(QStringLiteral("debug-log"),
                                      QStringLiteral("Say what plays on stderr."));
    auto describe = [&](QCommandLineParser& parser) {
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addPositionalArgument(QStringLiteral("address"),
                                     QStringLiteral("Pages to open, files to take in."),
                                     QStringLiteral("[ADDRESS|FILE...]"));
        parser.addOption(filesPane);
        parser.addOption(quitAfterLoad);
        parser.addOption(dumpState);
        parser.addOption(screenshot);
        parser.addOption(play);
        parser.addOption(quitWhenDone);
        parser.addOption(debugLog);
    };
    if (const std::optional<int> printed = printOnlyOptions(argc, argv, describe)) return *printed;

    QApplication app(argc, argv);
    // Its value is optional, which the parser does not know.
    QStringList commandLine = QCoreApplication::arguments();
    const std::optional<QString> externalScreen = takeExternalScreenOption(commandLine);
    QCommandLineParser parser;
    describe(parser);
    parser.process(commandLine);
    const bool showsFiles = parser.isSet(filesPane);
    const bool waitsForScan = !showsFiles && (parser.isSet(dumpState) || parser.isSet(screenshot));
    const bool writesFiles = showsFiles && (parser.isSet(dumpState) || parser.isSet(screenshot));
    const bool playsOnce = parser.isSet(play) && parser.isSet(quitWhenDone);
    const bool once = parser.isSet(quitAfterLoad) || waitsForScan || writesFiles || playsOnce;
    QStringList arguments = parser.positionalArguments();
    const QString filesFolder =
        showsFiles && !arguments.isEmpty() ? arguments.takeFirst() : QString();
    const QString workingFolder = QDir::currentPath();

    XdgPaths paths;
    std::optional<std::string> filesFolderPath;
    if (showsFiles) {
        filesFolderPath = documentsFolder(paths.documents(), filesFolder.toStdString(),
                                          workingFolder.toStdString());
        if (!filesFolderPath) {
            std::fprintf(stderr,
                         "melodrift-desktop: %s is not a folder inside the documents folder\n",
                         qPrintable(filesFolder));
            return 2;
        }
    }
    std::optional<std::string> playPath;
    if (parser.isSet(play)) {
        playPath = documentsFile(paths.documents(), parser.value(play).toStdString(),
                                 workingFolder.toStdString());
        if (!playPath) {
            std::fprintf(stderr,
                         "melodrift-desktop: %s is not a file inside the documents folder\n",
                         qPrintable(parser.value(play)));
            return 2;
        }
    }
    // The runs that act once and quit stand apart from a running application.
    std::unique_ptr<SingleInstance> instance;
    if (!once) {
        const QString name = SingleInstance::serverName(QString::fromStdString(paths.config()));
        if (SingleInstance::forward(name, arguments, workingFolder)) return 0;
        instance = std::make_unique<SingleInstance>(name);
        instance->listen();
    }

    JsonSettingsStore settings(paths.config() + "/" + keys::kSettingsFileName);
    AppSettings::registerBrowserIdentity(settings);
    HostTrust hostTrust;
    QtWebProfile profile(settings, hostTrust,
                         QString::fromStdString(paths.caches() + "/WebEngine"));
    profile.serveOwnPages(QString::fromStdString(paths.resources()));

    QtRunLoop loop;
    SystemClock clock;
    CookieStore cookies(clock);
    CurlUrlLoader loader(loop, cookies, hostTrust);
    profile.mirrorCookiesInto(&cookies);

    MainWindow window;
    const QDBusConnection sessionBus = QDBusConnection::sessionBus();
    const QDBusConnection systemBus = QDBusConnection::systemBus();
    LauncherBadge badge(sessionBus);
    IdleInhibitor idle(sessionBus);
    QtUI ui(&window, badge, idle);
    SleepInhibitor sleepInhibitor(systemBus);
    DesktopAudioSession audio;
    QtQueuePlayerFactory queuePlayers;
    QtVideoPlayerFactory videoPlayers;
    QtScreens screens(window, externalScreen);
    DesktopRemoteControlEvents remote;
    QtBrowserData browserData(profile, cookies);
    QtWebViewFactory webViews(profile, window.pageArea());
    DesktopFileOpener fileOpener;
    FfmpegMediaTools mediaTools;
    ProcMountTable mountTable;
    VideosFolderStore mediaStore(loop, paths.videos(), [&mediaTools](const std::string& path) {
        return mediaTools.isPlayableVideo(path);
    });
    FfmpegMediaConverter converter;
    DesktopApplication application;
    ProcReachability reachability;
    CredentialStores credentials(paths.library(), paths.library() + "/" + keys::kPrivateFolderName +
                                                      "/" + keys::kPasscodeFileName);
    AppServices services{loop,
                         clock,
                         loader,
                         hostTrust,
                         sleepInhibitor,
                         audio,
                         remote,
                         browserData,
                         webViews,
                         mediaTools,
                         mountTable,
                         mediaStore,
                         fileOpener,
                         converter,
                         queuePlayers,
                         videoPlayers,
                         screens,
                         application,
                         reachability,
                         credentials.keyring,
                         credentials.privateFile};

    int status = 0;
    // Each tab's last finished page load in the engine, which says whether it worked (the core only
    // hears of the end) and which page it was.
    struct EngineLoad {
        bool ok = false;
        QUrl requested;
        // The tab's count of ended loads then: the core hears of the end after the engine.
        int coreLoads = 0;
        QString title;
    };
    std::array<std::optional<EngineLoad>, MainViewController::kTabCount> lastLoads;
    {
        // Declared after the ports it is given, so that it goes first.
        MainAppDelegate delegate(paths, settings, ui);
        // The context of every connection that reaches the delegate: they end before it does.
        QObject scope;
        webViews.setViewReady([&delegate, &lastLoads](int tab, QtWebView& view) {
            view.setContextMenuHandler([&delegate](ViewPoint point, ViewHandle page) {
                if (MainViewController* screen = delegate.viewController())
                    screen->tapAndHold().post({point.x, point.y, page});
            });
            auto* engineView = qobject_cast<QWebEngineView*>(view.widget());
            if (!engineView || tab < 1 || tab > MainViewController::kTabCount) return;
            QObject::connect(engineView, &QWebEngineView::loadFinished, engineView,
                             [&lastLoad = lastLoads[tab - 1], &delegate, engineView, tab](bool ok) {
                                 MainViewController* screen = delegate.viewController();
                                 // A failed load has no address of its own; it asked for one.
                                 lastLoad = EngineLoad{ok, engineView->page()->requestedUrl(),
                                                       screen ? screen->loadCount(tab) : 0,
                                                       engineView->title()};
                             });
        });
        // The restored tabs' pages wait for the shown one's: each page starts an engine process.
        // The files pane shows no page to wait for.
        if (!showsFiles) webViews.holdLoads();
        delegate.didFinishLaunching(services);
        MainViewController& screen = *delegate.viewController();
        webViews.releaseLoadsOf(screen.tab());
        QTimer::singleShot(kHeldLoadsMaxMs, &scope, [&webViews] { webViews.releaseLoads(); });
        if (auto* shown = qobject_cast<QWebEngineView*>(webViews.pageOf(screen.tab()))) {
            QObject::connect(
                shown, &QWebEngineView::loadFinished, &scope,
                [&webViews] { webViews.releaseLoads(); }, Qt::SingleShotConnection);
        }
        // Goes before the screen it draws.
        auto controls = std::make_unique<ControlsView>(screen);
        window.setControls(controls.get(), &controls->linksList());
        ModalLayer modalLayer(screen, window.contentArea());
        BrowserScreens browserScreens(screen, modalLayer.body());
        PageErrorView pageError(screen, window.pageArea());
        PlayersArea playersArea(screen, window, modalLayer.body());
        MprisService mpris(screen.players().music(), sessionBus);
        PlayerRun playerRun(screen, parser.isSet(debugLog), playsOnce);
        // The modal screens share the layer's one column; each shows itself when it is on top.
        QWidget& modalBody = modalLayer.body();
        if (!modalBody.layout()) new QVBoxLayout(&modalBody);
        auto* settingsPanes =
            new SettingsPanes(screen.settingsScreens(), profile.engineProfile(), &modalBody);
        modalBody.layout()->addWidget(settingsPanes);
        // Over the whole window, before its first frame when the start is locked.
        PasscodeCover cover(screen.settingsScreens().passcode(), window);
        auto showLayers = [&] {
            const bool locked = screen.settingsScreens().lockCoverUp();
            cover.setUp(locked);
            // No shortcut reaches behind the cover.
            controls->setEnabled(!locked);
            const ModalStack& modal = screen.modal();
            const std::string top = modal.empty() ? std::string() : modal.screens().back();
            const bool settingsOnTop = top == ModalStack::kSettings || top == ModalStack::kHelp ||
                                       top == ModalStack::kSetPasscode;
            settingsPanes->setVisible(settingsOnTop && !locked);
            if (settingsOnTop && !locked) settingsPanes->show(top);
        };
        showLayers();
        QObject::connect(&ui, &QtUI::networkActivityIndicatorChanged, controls.get(),
                         &ControlsView::setNetworkBusy);
        TapAndHoldEvents tapAndHold(loop, screen.tapAndHold());
        // Goes before the screen: its views hold on to the pane.
        auto filesArea = std::make_unique<FilesArea>(screen);
        window.setFilesArea(filesArea.get());
        DesktopNotifications notifications(sessionBus);
        TransferNotices transferNotices(screen, notifications,
                                        [&window] { return window.isActiveWindow(); });
        // Closing the window stops every download: the user says so first.
        bool quitConfirmed = false;
        window.setCloseGuard([&] {
            std::size_t running = 0;
            for (const auto& job : screen.activedownloads())
                if (!job->hasEnded()) ++running;
            if (running == 0 || quitConfirmed) return true;
            Choice choice;
            choice.title = "Quit Melodrift?";
            choice.message =
                std::to_string(running) + " downloads are still running and will stop.";
            choice.cancelButton = "Cancel";
            choice.buttons = {"Quit"};
            choice.onAnswer = [&](const ChoiceAnswer& answer) {
                if (answer.cancelled()) return;
                quitConfirmed = true;
                window.close();
            };
            ui.show(std::move(choice));
            return false;
        });

        DesktopLifecycle lifecycle(&window, sessionBus, systemBus);
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, &lifecycle,
                         &DesktopLifecycle::applicationStateChanged);
        QObject::connect(&lifecycle, &DesktopLifecycle::resignActive, &scope,
                         [&delegate] { delegate.applicationWillResignActive(); });
        QObject::connect(&lifecycle, &DesktopLifecycle::enterBackground, &scope,
                         [&delegate] { delegate.applicationDidEnterBackground(); });
        QObject::connect(&lifecycle, &DesktopLifecycle::enterForeground, &scope,
                         [&delegate] { delegate.applicationWillEnterForeground(); });
        QObject::connect(&lifecycle, &DesktopLifecycle::becomeActive, &scope,
                         [&delegate] { delegate.applicationDidBecomeActive(); });
        QObject::connect(&sleepInhibitor, &SleepInhibitor::machineSleeping, &scope,
                         [&delegate] { delegate.systemWillSleep(); });
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::requested, &app,
                         [] { QApplication::quit(); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &scope,
                         [&delegate] { delegate.applicationWillTerminate(); });
        if (instance) {
            instance->setWindow(&window);
            QObject::connect(instance.get(), &SingleInstance::argumentsReceived, &scope,
                             [&delegate](const QStringList& received) {
                                 for (const QString& argument : received)
                                     openArgument(delegate, argument);
                             });
        }

        std::optional<FirstLoad> firstLoad;
        // The web page handed over last, which the current tab shows.
        std::optional<QUrl> pageHanded;
        QTimer scanGrace;
        scanGrace.setSingleShot(true);
        QTimer tabsWait;
        tabsWait.setSingleShot(true);
        const QString statePath = parser.value(dumpState);
        auto otherTabsLoading = [&screen] {
            for (int tag = 1; tag <= MainViewController::kTabCount; ++tag) {
                const WebViewController* tab = screen.getWebViewController(tag);
                if (tab && tab->isValid() &&
                    (screen.loadCount(tag) == 0 || (tab->webView() && tab->webView()->isLoading())))
                    return true;
            }
            return false;
        };
        // Writes the state and the picture asked for; the exit status, 1 when one could not be
        // written.
        auto writeOutputs = [&](int exitStatus) {
            if (parser.isSet(dumpState) && !writeFile(statePath, screen.viewStateJson())) {
                std::fprintf(stderr, "melodrift-desktop: cannot write %s\n", qPrintable(statePath));
                exitStatus = 1;
            }
            const QString picturePath = parser.value(screenshot);
            if (parser.isSet(screenshot)) {
                controls->refresh();
                if (!window.grab().save(picturePath, "PNG")) {
                    std::fprintf(stderr, "melodrift-desktop: cannot write %s\n",
                                 qPrintable(picturePath));
                    exitStatus = 1;
                }
            }
            return exitStatus;
        };
        const bool reportsFirstPaint = !qEnvironmentVariableIsEmpty("MELODRIFT_FIRST_PAINT");
        bool titlePrinted = false;
        std::function<void(int)> finish;
        finish = [&](int exitStatus) {
            if (!firstLoad) return;
            if (parser.isSet(screenshot) && exitStatus == 0 && otherTabsLoading()) {
                // The picture shows every tab's title: the restored tabs finish first.
                if (!tabsWait.isActive()) tabsWait.start(200);
                return;
            }
            status = writeOutputs(exitStatus);
            firstLoad.reset();
            quitWhenUnwound();
        };
        QObject::connect(&scanGrace, &QTimer::timeout, &scope, [&finish] { finish(0); });
        QObject::connect(&tabsWait, &QTimer::timeout, &scope, [&finish] { finish(0); });

        screen.setChangeObserver([&] {
            if (screen.tab() >= 1 && screen.tab() <= MainViewController::kTabCount)
                window.showPage(webViews.pageOf(screen.tab()));
            window.showFiles(screen.isShowingFiles());
            controls->refresh();
            filesArea->refresh();
            modalLayer.refresh();
            browserScreens.refresh();
            pageError.refresh();
            playersArea.refresh();
            mpris.refresh();
            playerRun.refresh();
            showLayers();
            if (!firstLoad || titlePrinted || !firstLoad->loadEnded()) return;
            // The tab's first page (empty, restored or the start page) may end after the address
            // was handed over, before the engine took the new load up.
            const std::optional<EngineLoad>& lastLoad = lastLoads.at(firstLoad->tag() - 1);
            if (pageHanded && (!lastLoad || !samePage(lastLoad->requested, *pageHanded) ||
                               screen.loadCount(firstLoad->tag()) <= lastLoad->coreLoads))
                return;
            if (parser.isSet(quitAfterLoad)) {
                // The engine's title: the tab may hear of the end of an earlier page after the
                // engine finished this one, and take its title only then.
                std::printf("%s\n", pageHanded && lastLoad ? qPrintable(lastLoad->title)
                                                           : firstLoad->title().c_str());
                std::fflush(stdout);
                const int exitStatus = lastLoad && lastLoad->ok ? 0 : 1;
                if (!reportsFirstPaint) {
                    finish(exitStatus);
                    return;
                }
                titlePrinted = true;
                reportFirstPaint(qobject_cast<QWebEngineView*>(webViews.pageOf(firstLoad->tag())),
                                 [&finish, exitStatus] { finish(exitStatus); });
            } else if (lastLoad && !lastLoad->ok) {
                // A page that failed has nothing to scan.
                finish(1);
            } else if (firstLoad->linksFound()) {
                finish(0);
            } else if (!scanGrace.isActive()) {
                scanGrace.start(kScanGraceMs);
            }
        });
        QObject::connect(&playerRun, &PlayerRun::done, &scope, [&] {
            status = writeOutputs(playerRun.status());
            quitWhenUnwound();
        });
        if (once && !playsOnce) {
            QTimer::singleShot(waitsForScan ? kDumpStateTimeoutMs : kQuitAfterLoadTimeoutMs, &scope,
                               [&finish] { finish(1); });
        }

        window.show();
        window.showPage(webViews.pageOf(screen.tab()));
        if (once && !showsFiles && !playsOnce) firstLoad.emplace(screen, screen.tab());
        if (showsFiles) {
            delegate.currentDir().set(*filesFolderPath);
            screen.updateUI(MainViewController::kFilesMode);
            if (writesFiles) {
                // After the pane's first redraw, once the tabs' first pages have their titles
                // (their own pages load at once; a network page gets a few seconds).
                auto* settle = new QTimer(&scope);
                QObject::connect(settle, &QTimer::timeout, &scope,
                                 [&, settle, started = QTime::currentTime()] {
                                     if (otherTabsLoading() &&
                                         started.msecsTo(QTime::currentTime()) < kFilesSettleMs)
                                         return;
                                     settle->stop();
                                     status = writeOutputs(0);
                                     quitWhenUnwound();
                                 });
                settle->start(50);
            }
        }
        if (playPath) {
            delegate.currentDir().set(std::filesystem::path(*playPath).parent_path().string());
            screen.updateUI(MainViewController::kFilesMode);
            screen.playFile(FileInfo::fileInfoFor(*playPath));
        }
        for (const QString& argument : arguments) {
            const QString resolved = SingleInstance::resolveArgument(argument, workingFolder);
            if (openArgument(delegate, resolved)) pageHanded = QUrl(resolved);
        }

        const int loopStatus = QApplication::exec();
        if (!once) status = loopStatus;
        screen.setChangeObserver({});
        filesArea.reset();
        window.setCloseGuard({});
        webViews.setViewReady({});
    }
    return status;
}
