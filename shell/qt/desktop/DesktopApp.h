#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/MainViewController.h"

class QDBusConnection;

namespace md {

class ControlsView;
class MainAppDelegate;
class MainWindow;
class PlayerRun;
class QtUI;
class QtWebViewFactory;
class SingleInstance;
class XdgPaths;

// The running desktop application: its ports, the core's delegate, the window and the views
// that draw the core, wired together in the order each needs the others. Main thread only; one
// per process, made after the QApplication and gone before it.
class DesktopApp {
  public:
    struct Options {
        // "--external-screen[=NAME]": movies may take over a second screen (an empty name: any).
        std::optional<QString> externalScreen;
        // "--debug-log": says what plays on stderr.
        bool debugLog = false;
        // "--play" with "--quit-when-done".
        bool playsOnce = false;
        // The files pane is shown first: the restored tabs' pages load at once, none is waited for.
        bool showsFiles = false;
    };

    // The engine's word on a tab's last finished load, which says whether it worked (the core
    // only hears of the end) and which page it was.
    struct EngineLoad {
        bool ok = false;
        QUrl requested;
        // The tab's count of ended loads then: the core hears of the end after the engine.
        int coreLoads = 0;
        QString title;
    };

    // `instance`, when given, hands over the arguments of later starts; it must outlive this.
    DesktopApp(XdgPaths& paths, const Options& options, SingleInstance* instance);
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    MainViewController& screen();
    MainWindow& window();
    ControlsView& controls();
    QtWebViewFactory& webViews();
    PlayerRun& playerRun();
    QtUI& ui();
    const std::optional<EngineLoad>& lastLoad(int tab) const;
    // Any tab that never finished a page or loads one now.
    bool otherTabsLoading();

    // Called after each redraw of the screen's views (the scripted runs watch the screen).
    void setAfterRedraw(std::function<void()> afterRedraw) {
        afterRedraw_ = std::move(afterRedraw);
    }

    // Shows the window with the current tab's page.
    void show();
    // The files pane on `folder`, a folder inside the documents folder.
    void showFilesOf(const std::string& folder);
    // Plays `file` as a click on its row would, its folder becoming the current one.
    void play(const std::string& file);
    // Hands one argument, already resolved against the caller's folder, to the application as
    // another program would. Returns whether it opened a web page in the current tab.
    bool openArgument(const QString& argument);

  private:
    struct Ports;
    struct Views;

    void redraw();

    std::unique_ptr<Ports> ports_;
    std::unique_ptr<MainAppDelegate> delegate_;
    std::array<std::optional<EngineLoad>, MainViewController::kTabCount> lastLoads_;
    // Go before the delegate: they draw its screen.
    std::unique_ptr<Views> views_;
    std::function<void()> afterRedraw_;
};

}  // namespace md
