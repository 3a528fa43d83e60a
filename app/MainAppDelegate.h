#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LaterPartHooks.h"
#include "base/Hints.h"
#include "files/CurrentDirectory.h"
#include "files/DownloaderUtils.h"
#include "files/FileInfo.h"
#include "platform/BackgroundTask.h"
#include "platform/RunLoop.h"

namespace md {

class Application;
class Apprater;
class AudioSession;
class CredentialStore;
class BrowserData;
class Clock;
class FileOpener;
class HostTrust;
class MainViewController;
class MediaConverter;
class MediaStore;
class MediaTools;
class MountTable;
class Paths;
class QueuePlayerFactory;
class Reachability;
class RemoteControlEvents;
class PhotoChooser;
class Screens;
class SettingsStore;
class UI;
class UrlLoader;
class VideoPlayerFactory;
class WebViewFactory;

// The ports the running application is given by its front end, on top of the folders, the
// settings and the UI every command gets. All must outlive the delegate.
struct AppServices {
    RunLoop& loop;
    const Clock& clock;
    UrlLoader& loader;
    HostTrust& hostTrust;
    BackgroundTask& backgroundTask;
    AudioSession& audioSession;
    RemoteControlEvents& remoteControl;
    BrowserData& browserData;
    WebViewFactory& webViews;
    // Checks and puts together joined streams.
    MediaTools& mediaTools;
    // The files pane's disk footer, export store and opening of files it does not play.
    MountTable& mountTable;
    MediaStore& mediaStore;
    FileOpener& fileOpener;
    // The conversion engine of the conversion panel.
    MediaConverter& converter;
    // The players' media engines and the displays.
    QueuePlayerFactory& queuePlayers;
    VideoPlayerFactory& videoPlayers;
    Screens& screens;
    // The application as a whole (the settings' Quit, the passcode's), the routes out for the
    // rating prompt, and the passcode's two stores: the keyring and the private file (which
    // also keeps the lock-outs).
    Application& application;
    const Reachability& reachability;
    CredentialStore& keyring;
    CredentialStore& passcodeFile;
    // The front end draws the upload pickers: file fields of pages open them and submissions
    // carrying chosen files are taken over. False: file fields keep the engine's own chooser.
    bool drawsUploadPickers = false;
    // The camera and picture library of the upload picker; none: its photo rows do nothing.
    PhotoChooser* photoChooser = nullptr;
};

// The application object's delegate: owns the application-wide folders (documents, "Private",
// the current folder), the one-time hints and, once launched, the main screen; answers the
// host's lifecycle events. Main thread only. The ports it is given must outlive it.
class MainAppDelegate {
  public:
    // The background watcher's period, and the background time below which it gives up.
    static constexpr double kWatchInterval = 5.0;
    static constexpr double kMinBackgroundTime = 5.0;
    static constexpr double kPlayHandedOverFileDelay = 0.5;
    static constexpr double kReloadWebDelay = 1.0;

    // Enough for the command line, which never launches the main screen.
    MainAppDelegate(Paths& paths, SettingsStore& settings, UI& ui);
    ~MainAppDelegate();
    MainAppDelegate(const MainAppDelegate&) = delete;
    MainAppDelegate& operator=(const MainAppDelegate&) = delete;

    std::string documentsDirectory() const;
    // The "Private" folder inside the library folder, created with its parents on every call.
    std::string privateDirectory() const;
    CurrentDirectory& currentDir() { return currentDir_; }
    const CurrentDirectory& currentDir() const { return currentDir_; }
    const DownloaderUtils& downloaderUtils() const { return downloaderUtils_; }
    Hints& hints() { return *hints_; }

    Paths& paths() { return paths_; }
    SettingsStore& settings() { return settings_; }
    UI& ui() { return ui_; }
    LaterPartHooks& hooks() { return hooks_; }

    // Launch: re-allows the accepted certificate hosts, points the current folder at the
    // documents folder, creates and loads the main screen, builds the presets, sets the audio
    // session. Returns true. Call once.
    bool didFinishLaunching(AppServices& services);
    // Null before launch.
    MainViewController* viewController() { return viewController_.get(); }
    // The rating prompt; null before launch.
    Apprater* apprater() { return apprater_.get(); }

    // An address or file handed over by another program (or the command line). Returns whether
    // it was handled. "mdx:"/"mdxs:" addresses open in tab 1 when they are web addresses; a
    // file: address is copied into the documents folder; anything else is downloaded.
    bool handleOpenURL(const std::string& address);

    // Lifecycle events. The front end raises resign-active + background when the window is
    // minimised or hidden, the session is locked or the machine goes to sleep, and foreground +
    // active when it is back; focus changes alone are no lifecycle event.
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // The machine is about to sleep: downloads pause so that they can resume afterwards.
    void systemWillSleep();

    void networkBusy(bool busy);
    int networkBusyRefCount() const { return networkBusyRefCount_; }
    void clearCacheAndCookies();
    // Removes every entry directly inside `dir` (files, links, folders with their contents); the
    // folder stays. Links are removed, never followed, and a `dir` that is itself a link is left
    // alone. Failures are ignored.
    static void deleteAllInPath(const std::string& dir);
    void addFilters();
    const std::vector<std::string>& bookmarkurls() const { return bookmarkurls_; }
    void pauseDownloads();

    bool bForeground() const { return bForeground_; }
    BackgroundTask::Id bgTask() const { return bgTask_; }
    const std::optional<FileInfo>& openFile() const { return openFile_; }

  private:
    bool openSchemeAddress(const std::string& address);
    bool openHandedOverFile(const std::string& address);
    void watchBackground();
    void endBackgroundTask();

    Paths& paths_;
    SettingsStore& settings_;
    UI& ui_;
    CurrentDirectory currentDir_;
    DownloaderUtils downloaderUtils_;
    std::unique_ptr<Hints> hints_;
    LaterPartHooks hooks_;

    AppServices* services_ = nullptr;
    std::unique_ptr<MainViewController> viewController_;
    std::unique_ptr<Apprater> apprater_;
    std::vector<std::string> bookmarkurls_;
    bool bForeground_ = false;
    BackgroundTask::Id bgTask_ = BackgroundTask::kInvalid;
    // The background watcher: a repeating timer on the main loop, so it reads the screen's state
    // on the thread that changes it.
    ScopedTimer watcher_;
    ScopedTimer pendingPlay_;
    ScopedTimer pendingReload_;
    std::optional<FileInfo> openFile_;
    int networkBusyRefCount_ = 0;
};

}  // namespace md
