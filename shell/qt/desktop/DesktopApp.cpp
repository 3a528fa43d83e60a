/*
 * Builds the desktop program, joins its parts and takes them down again. Ports holds what the core
 * runs on, the delegate is launched with it, and Views draws the screen that the launch made; each
 * stage refers to the ones before it, so they are built in that order and destroyed in reverse.
 * From then on the screen's change observer calls redraw(), which updates the window and then the
 * views. Lifecycle, sleep and quit signals go the other way, from the desktop to the delegate.
 * Arguments come in through openArgument(), those of later starts included.
 */
#include "shell/qt/desktop/DesktopApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>
#include <utility>

#include "app/MainAppDelegate.h"
#include "app/Players.h"
#include "app/QuitQuestion.h"
#include "app/SettingsScreens.h"
#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "browser/WebViewController.h"
#include "conversion/FfmpegMediaConverter.h"
#include "conversion/FfmpegMediaTools.h"
#include "files/FileInfo.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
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
#include "shell/qt/upload/QtPhotoChooser.h"
#include "shell/qt/upload/UploadArea.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/window/AppMenu.h"
#include "shell/qt/window/ControlsView.h"
#include "shell/qt/window/DesktopPorts.h"
#include "shell/qt/window/MainWindow.h"
#include "shell/qt/window/ModalLayer.h"
#include "shell/qt/window/QtRunLoop.h"
#include "shell/qt/window/QtUI.h"
#include "shell/qt/window/TapAndHoldEvents.h"

namespace md {
namespace {

// How long the other tabs' pages wait at most for the shown tab's first page.
constexpr int kHeldLoadsMaxMs = 3'000;

}  // namespace

// What the core is given, in the order each needs the ones before it.
struct DesktopApp::Ports {
    // Members are initialised in the order of their declaration and not of this list, so a new
    // member that takes another must be declared below it: cookies needs clock, and ui needs
    // window, badge and idle. The media store's test captures this and uses mediaTools, which is
    // declared earlier. services stands last because it is put together from the members above it.
    Ports(XdgPaths& paths, const Options& options)
        : paths(paths),
          settings(paths.config() + "/" + keys::kSettingsFileName),
          profile(registered(settings), hostTrust,
                  QString::fromStdString(paths.caches() + "/WebEngine")),
          cookies(clock),
          loader(loop, cookies, hostTrust),
          sessionBus(QDBusConnection::sessionBus()),
          systemBus(QDBusConnection::systemBus()),
          badge(sessionBus),
          idle(sessionBus),
          ui(&window, badge, idle),
          sleepInhibitor(systemBus),
          screens(window, QtScreens::externalChoice(options.externalScreen, settings)),
          browserData(profile, cookies),
          webViews(profile, window.pageArea()),
          mediaStore(loop, paths.videos(),
                     [this](const std::string& path) { return mediaTools.isPlayableVideo(path); }),
          credentials(paths.library(), paths.library() + "/" + keys::kPrivateFolderName + "/" +
                                           keys::kPasscodeFileName),
          photoChooser(&window),
          services{loop,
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
                   credentials.privateFile,
                   /*drawsUploadPickers=*/true,
                   &photoChooser} {
        profile.serveOwnPages(QString::fromStdString(paths.resources()));
        // profile is built before cookies, so the two can be joined only here, once both exist.
        profile.mirrorCookiesInto(&cookies);
    }

    // Returns its argument so that the registration fits into the initialiser list: it runs after
    // settings is built and before profile is given it.
    static JsonSettingsStore& registered(JsonSettingsStore& settings) {
        AppSettings::registerBrowserIdentity(settings);
        return settings;
    }

    XdgPaths& paths;
    JsonSettingsStore settings;
    HostTrust hostTrust;
    QtWebProfile profile;
    QtRunLoop loop;
    SystemClock clock;
    CookieStore cookies;
    CurlUrlLoader loader;
    // Declared ahead of ui, screens, webViews and photoChooser, which are given the window or its
    // page area when they are built.
    MainWindow window;
    const QDBusConnection sessionBus;
    const QDBusConnection systemBus;
    LauncherBadge badge;
    IdleInhibitor idle;
    QtUI ui;
    SleepInhibitor sleepInhibitor;
    DesktopAudioSession audio;
    QtQueuePlayerFactory queuePlayers;
    QtVideoPlayerFactory videoPlayers;
    QtScreens screens;
    DesktopRemoteControlEvents remote;
    QtBrowserData browserData;
    QtWebViewFactory webViews;
    DesktopFileOpener fileOpener;
    FfmpegMediaTools mediaTools;
    ProcMountTable mountTable;
    VideosFolderStore mediaStore;
    FfmpegMediaConverter converter;
    DesktopApplication application;
    ProcReachability reachability;
    CredentialStores credentials;
    QtPhotoChooser photoChooser;
    AppServices services;
};

// The views that draw the launched screen and the desktop's hooks into it; they go before it.
struct DesktopApp::Views {
    // Needs a delegate that has finished launching, since its view controller is dereferenced at
    // once. instance may be null, and then no later start is listened to.
    Views(Ports& ports, MainAppDelegate& delegate, const Options& options, SingleInstance* instance)
        : screen(*delegate.viewController()),
          controls(screen),
          appMenu(screen, ports.window),
          modalLayer(screen, ports.window.contentArea()),
          browserScreens(screen, modalLayer.body()),
          uploadArea(screen, ports.window),
          pageError(screen, ports.window.pageArea()),
          playersArea(screen, ports.window, modalLayer.body()),
          mpris(screen.players().music(), ports.sessionBus),
          playerRun(screen, options.debugLog, options.playsOnce),
          cover(screen.settingsScreens().passcode(), ports.window),
          tapAndHold(ports.loop, screen.tapAndHold()),
          filesArea(std::make_unique<FilesArea>(screen)),
          notifications(ports.sessionBus),
          transferNotices(screen, notifications,
                          [&window = ports.window] { return window.isActiveWindow(); }),
          lifecycle(&ports.window, ports.sessionBus, ports.systemBus) {
        MainWindow& window = ports.window;
        window.setControls(&controls, &controls.linksList());
        controls.addMenuButton(appMenu.button());
        QObject::connect(&controls, &ControlsView::notice, &window, &MainWindow::showNotice);
        // The modal screens share the layer's one column; each shows itself when it is on top.
        QWidget& modalBody = modalLayer.body();
        if (!modalBody.layout()) new QVBoxLayout(&modalBody);
        // The modal body owns the panes as their parent widget; the pointer kept here must not be
        // deleted.
        settingsPanes =
            new SettingsPanes(screen.settingsScreens(), ports.profile.engineProfile(), &modalBody);
        modalBody.layout()->addWidget(settingsPanes);
        // redraw() has not run yet, so the lock state and the settings panes are brought in line
        // by hand.
        showLayers();
        QObject::connect(&ports.ui, &QtUI::networkActivityIndicatorChanged, &controls,
                         &ControlsView::setNetworkBusy);
        window.setFilesArea(filesArea.get());
        // Closing the window cuts the running downloads off: the user says so first.
        window.setCloseGuard([this, &ports] {
            // This is the second pass: the user's answer has set the flag and closed the window
            // again, and now the guard lets it go without asking.
            if (quitConfirmed) return true;
            std::optional<Choice> question =
                QuitQuestion::ask(screen.activedownloads(), [this, &ports] {
                    // The flag has to be set before close(), because closing runs this guard
                    // again.
                    quitConfirmed = true;
                    ports.window.close();
                });
            // With no question to ask the window closes at once. Otherwise this close is refused,
            // and the answer to the question starts a new one.
            if (!question) return true;
            ports.ui.show(std::move(*question));
            return false;
        });

        // Qt reports a bare state change; the lifecycle object turns it into the four signals
        // connected below, which the delegate understands.
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &lifecycle,
                         &DesktopLifecycle::applicationStateChanged);
        QObject::connect(&lifecycle, &DesktopLifecycle::resignActive, &scope,
                         [&delegate] { delegate.applicationWillResignActive(); });
        QObject::connect(&lifecycle, &DesktopLifecycle::enterBackground, &scope,
                         [&delegate] { delegate.applicationDidEnterBackground(); });
        QObject::connect(&lifecycle, &DesktopLifecycle::enterForeground, &scope,
                         [&delegate] { delegate.applicationWillEnterForeground(); });
        QObject::connect(&lifecycle, &DesktopLifecycle::becomeActive, &scope,
                         [&delegate] { delegate.applicationDidBecomeActive(); });
        QObject::connect(&ports.sleepInhibitor, &SleepInhibitor::machineSleeping, &scope,
                         [&delegate] { delegate.systemWillSleep(); });
        // Leaves through quit(), so aboutToQuit still fires and the delegate gets its
        // applicationWillTerminate().
        QObject::connect(&termination, &TerminationSignals::requested, qApp,
                         [] { QApplication::quit(); });
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &scope,
                         [&delegate] { delegate.applicationWillTerminate(); });
        if (instance) {
            instance->setWindow(&window);
            QObject::connect(instance, &SingleInstance::argumentsReceived, &scope,
                             [this](const QStringList& received) {
                                 // DesktopApp sets open after this constructor has returned.
                                 // Calling an empty std::function throws, so it must be set before
                                 // any arguments arrive.
                                 for (const QString& argument : received) open(argument);
                             });
        }
    }

    // The lock ranks above the modal stack: while it is up, the cover is raised, the controls are
    // disabled and the settings panes stay hidden even with settings on top. Unlocked, the one
    // panes widget serves the settings, help and passcode screens and is told which of them is on
    // top.
    void showLayers() {
        const bool locked = screen.settingsScreens().lockCoverUp();
        cover.setUp(locked);
        // No shortcut reaches behind the cover.
        controls.setEnabled(!locked);
        const ModalStack& modal = screen.modal();
        const std::string top = modal.empty() ? std::string() : modal.screens().back();
        const bool settingsOnTop = top == ModalStack::kSettings || top == ModalStack::kHelp ||
                                   top == ModalStack::kSetPasscode;
        settingsPanes->setVisible(settingsOnTop && !locked);
        if (settingsOnTop && !locked) settingsPanes->show(top);
    }

    // showLayers() runs last, so the lock has the final word after the controls and the modal
    // layer have been refreshed. filesArea is tested because ~DesktopApp() drops it ahead of the
    // other views.
    void redraw() {
        controls.refresh();
        if (filesArea) filesArea->refresh();
        modalLayer.refresh();
        browserScreens.refresh();
        uploadArea.refresh();
        pageError.refresh();
        playersArea.refresh();
        mpris.refresh();
        playerRun.refresh();
        showLayers();
    }

    // Set by the owner: hands an argument of a later start over.
    std::function<void(const QString&)> open;

    // Comes from the delegate, so Views has to be destroyed before it.
    MainViewController& screen;
    // The context of every connection that reaches the delegate: they end before it does.
    QObject scope;
    ControlsView controls;
    AppMenu appMenu;
    ModalLayer modalLayer;
    BrowserScreens browserScreens;
    UploadArea uploadArea;
    PageErrorView pageError;
    PlayersArea playersArea;
    MprisService mpris;
    PlayerRun playerRun;
    SettingsPanes* settingsPanes = nullptr;
    // Over the whole window, before its first frame when the start is locked.
    PasscodeCover cover;
    TapAndHoldEvents tapAndHold;
    // The window holds on to the pane; it goes before the screen its views draw.
    std::unique_ptr<FilesArea> filesArea;
    DesktopNotifications notifications;
    TransferNotices transferNotices;
    // Stays true once set: from then on the window closes without a question.
    bool quitConfirmed = false;
    DesktopLifecycle lifecycle;
    TerminationSignals termination;
};

// The order of the steps counts. The view hook is set before the launch, so that pages made during
// it pass through the hook too. Only after the launch is there a screen for Views to draw, and the
// change observer comes last because redraw() reaches through views_.
DesktopApp::DesktopApp(XdgPaths& paths, const Options& options, SingleInstance* instance)
    : ports_(std::make_unique<Ports>(paths, options)),
      delegate_(std::make_unique<MainAppDelegate>(paths, ports_->settings, ports_->ui)) {
    Ports& ports = *ports_;
    ports.webViews.setViewReady([this](int tab, QtWebView& view) {
        // The screen is looked up at each use and may be null, as a view can be made before the
        // delegate has one.
        view.setContextMenuHandler([this](ViewPoint point, ViewHandle page) {
            if (MainViewController* screen = delegate_->viewController())
                screen->tapAndHold().post({point.x, point.y, page});
        });
        auto* engineView = qobject_cast<QWebEngineView*>(view.widget());
        // Tabs count from 1 and the records from 0, so tab 1 is stored at index 0. A view with a
        // number outside the range still has its menu handler, but no record of its loads.
        if (!engineView || tab < 1 || tab > MainViewController::kTabCount) return;
        QObject::connect(engineView, &QWebEngineView::loadFinished, engineView,
                         [this, engineView, tab](bool ok) {
                             MainViewController* screen = delegate_->viewController();
                             // A failed load has no address of its own; it asked for one.
                             lastLoads_.at(tab - 1) = EngineLoad{
                                 ok, engineView->page()->requestedUrl(),
                                 screen ? screen->loadCount(tab) : 0, engineView->title()};
                         });
    });
    // The restored tabs' pages wait for the shown one's: each page starts an engine process.
    // The files pane shows no page to wait for.
    if (!options.showsFiles) ports.webViews.holdLoads();
    delegate_->didFinishLaunching(ports.services);
    MainViewController& screen = *delegate_->viewController();
    // Which tab is shown is known only after the launch, so its page is let go here while the
    // others wait on.
    ports.webViews.releaseLoadsOf(screen.tab());
    views_ = std::make_unique<Views>(ports, *delegate_, options, instance);
    views_->open = [this](const QString& argument) { openArgument(argument); };
    // The other pages start at whichever comes first, this limit of 3000 ms or the end of the
    // shown page's load. A failed load counts as well, since loadFinished fires either way. Both
    // are tied to scope, so neither fires after views_ is gone.
    QTimer::singleShot(kHeldLoadsMaxMs, &views_->scope,
                       [&webViews = ports.webViews] { webViews.releaseLoads(); });
    if (auto* shown = qobject_cast<QWebEngineView*>(ports.webViews.pageOf(screen.tab()))) {
        QObject::connect(
            shown, &QWebEngineView::loadFinished, &views_->scope,
            [&webViews = ports.webViews] { webViews.releaseLoads(); }, Qt::SingleShotConnection);
    }
    screen.setChangeObserver([this] { redraw(); });
}

// Callbacks are cleared before the objects they reach. The observer goes first, since screen()
// itself reads views_; the close guard captures the Views object, so it is cleared before that is
// destroyed. Views draws the delegate's screen and therefore goes before the delegate. ports_ is
// left to the destruction of the members, because the delegate was given its settings and ui.
DesktopApp::~DesktopApp() {
    screen().setChangeObserver({});
    views_->filesArea.reset();
    ports_->window.setCloseGuard({});
    ports_->webViews.setViewReady({});
    views_.reset();
    delegate_.reset();
}

// Usable only while views_ exists, so not in the constructor before Views is made.
MainViewController& DesktopApp::screen() { return views_->screen; }
MainWindow& DesktopApp::window() { return ports_->window; }
ControlsView& DesktopApp::controls() { return views_->controls; }
QtWebViewFactory& DesktopApp::webViews() { return ports_->webViews; }
PlayerRun& DesktopApp::playerRun() { return views_->playerRun; }
QtUI& DesktopApp::ui() { return ports_->ui; }

// tab counts from 1. The result is empty until a load of that tab has finished, and at() throws on
// a number outside the records instead of reading past them.
const std::optional<DesktopApp::EngineLoad>& DesktopApp::lastLoad(int tab) const {
    return lastLoads_.at(tab - 1);
}

// Looks at the tabs from 1 up, the shown one included, and stops at the first that is busy. A
// valid tab is busy while its web view is loading, and also while its load count is 0, which takes
// in a tab that has no web view yet.
bool DesktopApp::otherTabsLoading() {
    for (int tag = 1; tag <= MainViewController::kTabCount; ++tag) {
        const WebViewController* tab = screen().getWebViewController(tag);
        if (tab && tab->isValid() &&
            (screen().loadCount(tag) == 0 || (tab->webView() && tab->webView()->isLoading())))
            return true;
    }
    return false;
}

// The window gets its page and files state first, then the views are redrawn, and afterRedraw_, if
// set, runs when both are done. A tab number outside 1 to kTabCount leaves the window's page as it
// was.
void DesktopApp::redraw() {
    MainViewController& shown = screen();
    if (shown.tab() >= 1 && shown.tab() <= MainViewController::kTabCount)
        ports_->window.showPage(ports_->webViews.pageOf(shown.tab()));
    ports_->window.showFiles(shown.isShowingFiles());
    views_->redraw();
    if (afterRedraw_) afterRedraw_();
}

// The page is set here too, since redraw() runs only on a change and none may have come since the
// launch.
void DesktopApp::show() {
    ports_->window.show();
    ports_->window.showPage(ports_->webViews.pageOf(screen().tab()));
}

// The folder is set before the mode changes, so that whatever the switch draws can already read
// it.
void DesktopApp::showFilesOf(const std::string& folder) {
    delegate_->currentDir().set(folder);
    screen().updateUI(MainViewController::kFilesMode);
}

// Goes to the file's folder before playing: /videos/trip/a.mp4 gives /videos/trip. A bare name
// such as a.mp4 has an empty parent path, so callers should pass a full one.
void DesktopApp::play(const std::string& file) {
    delegate_->currentDir().set(std::filesystem::path(file).parent_path().string());
    screen().updateUI(MainViewController::kFilesMode);
    screen().playFile(FileInfo::fileInfoFor(file));
}

// Returns true only when a page load was started in the current tab; what goes to the delegate
// gives false. Absolute paths are tested first because they carry no scheme, and become encoded
// file URLs, with a space written as %20.
bool DesktopApp::openArgument(const QString& argument) {
    MainViewController& shown = screen();
    if (QDir::isAbsolutePath(argument)) {
        delegate_->handleOpenURL(QUrl::fromLocalFile(argument).toEncoded().toStdString());
        return false;
    }
    const QUrl url(argument);
    const QString scheme = url.scheme().toLower();
    // The core downloads plain web addresses handed over by other programs; on its own command
    // line a person means to see the page.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty()) {
        UrlRequest request;
        // The argument is passed on as it was given, not as QUrl would write it.
        request.url = argument.toStdString();
        shown.loadInCurrentTab(request);
        return true;
    }
    // Takes the other schemes, and also http or https without a host.
    delegate_->handleOpenURL(argument.toStdString());
    return false;
}

}  // namespace md
