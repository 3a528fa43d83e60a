/*
 * Turns the host's launch, open-address and lifecycle events into calls on the main screen and the
 * ports. The screen and the services exist only after didFinishLaunching, so handlers that can run
 * earlier test for them first. Going to the background opens a background task and, while
 * downloads run, a repeating watcher that ends the task once it is no longer needed. Becoming
 * active sets the foreground flag the watcher reads, checks the passcode and rebuilds the preset
 * bookmarks. Timers and copies call back into the screen, so the destructor stops the timers
 * before it destroys the screen.
 */
#include "app/MainAppDelegate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/MainViewController.h"
#include "app/Players.h"
#include "app/SettingsScreens.h"
#include "base/AddressScheme.h"
#include "base/AppSettings.h"
#include "base/BuildSettings.h"
#include "base/LinkAddress.h"
#include "base/SettingsKeys.h"
#include "browser/BookmarksViewController.h"
#include "browser/ServerTrust.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "platform/AudioSession.h"
#include "platform/BrowserData.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/Paths.h"
#include "platform/RemoteControlEvents.h"
#include "platform/Text.h"
#include "platform/UI.h"
#include "platform/Url.h"
#include "platform/UrlLoader.h"
#include "settings/Apprater.h"
#include "settings/StoreAddresses.h"

namespace md {
namespace {

// The colon is part of each prefix, so an "mdxs:" address cannot match the "mdx:" row and the
// order of the rows does not matter.
constexpr std::string_view kSchemes[][2] = {{"mdx:", "http:"}, {"mdxs:", "https:"}};

// Only the text is lowered, so `prefix` must already be in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == prefix;
}

// Removes everything inside the open folder `dirFd` (which it closes), never following a link.
void removeContents(int dirFd) {
    // On success the stream owns `dirFd`, which stays usable for the calls below until closedir
    // closes it. On failure the descriptor still has to be closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Without flags this removes files and also links themselves, not what they point to. It
        // fails for a folder, which then goes on to the steps below.
        if (::unlinkat(dirFd, entry->d_name, 0) == 0) continue;
        // Not removable as a file: a folder. O_NOFOLLOW refuses a link swapped in meanwhile.
        int child = ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        // The folder has to be emptied first, since AT_REMOVEDIR takes only an empty one. If
        // something inside could not be removed, the folder stays too. The call also closes
        // `child`.
        removeContents(child);
        ::unlinkat(dirFd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

}  // namespace

MainAppDelegate::MainAppDelegate(Paths& paths, SettingsStore& settings, UI& ui)
    : paths_(paths),
      settings_(settings),
      ui_(ui),
      currentDir_(paths.documents()),
      downloaderUtils_(currentDir_) {
    AppSettings::registerBrowserIdentity(settings_);
    hints_ = std::make_unique<Hints>(settings_, ui_);
}

MainAppDelegate::~MainAppDelegate() {
    // The screen's jobs and timers go before the timers and ports they use.
    watcher_.invalidate();
    pendingPlay_.invalidate();
    pendingReload_.invalidate();
    // The prompt asks the screen whether the lock cover is up.
    apprater_.reset();
    viewController_.reset();
}

std::string MainAppDelegate::documentsDirectory() const { return paths_.documents(); }

// A failure to create the folder ends up in `ec` and is dropped, so the path comes back whether or
// not the folder exists.
std::string MainAppDelegate::privateDirectory() const {
    std::string dir = paths_.library() + "/" + keys::kPrivateFolderName;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

bool MainAppDelegate::didFinishLaunching(AppServices& services) {
    services_ = &services;
    ServerTrust::allowAllHosts(settings_, services.hostTrust);
    currentDir_.set(documentsDirectory());
    viewController_ = std::make_unique<MainViewController>(*this, services);
    viewController_->viewDidLoad();
    // Has to follow the creation of the screen, because the presets are handed to its bookmarks.
    addFilters();
    services.audioSession.setCategoryPlayback();
    // Made after the screen, whose settings screens it is given. The destructor takes the two down
    // in the opposite order.
    apprater_ = std::make_unique<Apprater>(Apprater::Context{
        settings_, services.clock, services.loop, ui_, services.reachability, services.loader,
        viewController_->settingsScreens(), build::version(), build::kProductName,
        StoreAddresses::reviewPage(), build::kStorePage, build::kNetworkProbePage});
    apprater_->appLaunched();
    return true;
}

bool MainAppDelegate::handleOpenURL(const std::string& address) {
    if (!viewController_) return false;
    for (const auto& scheme : kSchemes)
        if (startsWithNoCase(address, scheme[0])) return openSchemeAddress(address);
    if (startsWithNoCase(address, "file:")) return openHandedOverFile(address);
    viewController_->downloadURL(address, std::nullopt, std::nullopt, std::nullopt);
    return true;
}

bool MainAppDelegate::openSchemeAddress(const std::string& address) {
    std::string target;
    for (const auto& scheme : kSchemes) {
        if (!startsWithNoCase(address, scheme[0])) continue;
        std::string rest = address.substr(scheme[0].size());
        // "mdx:host/a" names the same page as "mdx://host/a": an address without a scheme
        // would not load in the engine at all.
        if (!rest.empty() && rest.front() == '/')
            target = std::string(scheme[1]) + rest;
        else if (addressScheme(rest).empty() && !rest.empty())
            target = std::string(scheme[1]) + "//" + rest;
        else
            target = rest;
        break;
    }
    // Only web pages open this way: another scheme (javascript:, file:, data:…) would run
    // script in the tab's site or show local files on another program's say-so.
    std::string scheme = asciiLower(addressScheme(target));
    if (scheme.empty()) {
        // A bare "mdx:" leaves nothing after the prefix, so the target is empty and is refused
        // here.
        if (target.empty() || target.front() == '/') return false;
    } else if (scheme != "http" && scheme != "https") {
        return false;
    } else if (LinkAddress(target).host().empty()) {
        return false;
    }
    viewController_->openInFirstTab(target);
    return true;
}

bool MainAppDelegate::openHandedOverFile(const std::string& address) {
    auto url = Url::parse(address);
    if (!url) return false;
    std::string from = url->filePath();
    std::string name = std::filesystem::path(from).filename().string();
    // A path that ends in a slash has an empty file name, and "." and ".." name folders, so none
    // of them can serve as the copy's name.
    if (name.empty() || name == "." || name == "..") return false;
    // Only a regular file is taken: a named pipe or a device would hold the copy for ever.
    std::error_code ec;
    // With an error code this answers false, rather than throwing, when the path cannot be
    // examined.
    if (!std::filesystem::is_regular_file(from, ec)) return false;
    viewController_->showDownloads();
    // Copied on a worker so a large file never holds the window; the hand-over is answered now.
    // The name is looked for in the folder the copy goes to, so that nothing there is replaced.
    viewController_->fileCopies().copy(
        from, name, documentsDirectory(), [this](const FileCopyResult& result) {
            if (!result.path) {
                ui_.alert("Copy Error", "Sorry, " +
                                            std::filesystem::path(result.from).filename().string() +
                                            " could not be copied.");
                return;
            }
            viewController_->updateDownloadsTable();
            FileInfo info = FileInfo::fileInfoFor(*result.path);
            if (!settings_.getBool(keys::kPasscodeOn)) {
                // Held in a member so that the destructor can cancel it before the screen it calls
                // is gone. The listing has already been refreshed when it fires half a second
                // later.
                pendingPlay_ =
                    ScopedTimer(services_->loop,
                                services_->loop.schedule(kPlayHandedOverFileDelay, [this, info] {
                                    if (hooks_.playFile)
                                        hooks_.playFile(info);
                                    else
                                        viewController_->filesPane().playFile(info);
                                }));
            } else {
                // With the passcode on the file is not played. It is only remembered, until the
                // application next leaves the front or the foreground.
                openFile_ = info;
            }
        });
    return true;
}

void MainAppDelegate::applicationWillResignActive() {
    if (apprater_) apprater_->appWillResignActive();
    if (viewController_) viewController_->clearWeb();
    openFile_.reset();
}

void MainAppDelegate::applicationDidEnterBackground() {
    openFile_.reset();
    settings_.synchronize();
    if (settings_.getBool(keys::kClearOnClose)) clearCacheAndCookies();
    bForeground_ = false;
    if (!services_) return;
    // A task still running from an earlier stay in the background is ended before a new one.
    endBackgroundTask();
    // The callback pauses the downloads while the task is still held, and only then gives the task
    // up.
    bgTask_ = services_->backgroundTask.begin([this] {
        pauseDownloads();
        endBackgroundTask();
    });
    // The watcher needs active downloads and more than 5 seconds of background time; with exactly
    // 5 seconds left the task ends at once.
    if (services_->backgroundTask.timeRemaining() > kMinBackgroundTime && viewController_ &&
        !viewController_->activedownloads().empty()) {
        watcher_ =
            ScopedTimer(services_->loop, services_->loop.schedule(
                                             kWatchInterval, [this] { watchBackground(); }, true));
    } else {
        endBackgroundTask();
    }
}

// Runs every 5 seconds and ends the task when the application is back, the time is nearly up, or
// no download or extraction is running. The screen is used without a null test: the watcher starts
// only when there is one, and the destructor stops the watcher first.
void MainAppDelegate::watchBackground() {
    bool keepGoing = !bForeground_ &&
                     services_->backgroundTask.timeRemaining() > kMinBackgroundTime &&
                     (!viewController_->activedownloads().empty() ||
                      viewController_->unzipController().isExtracting() ||
                      (hooks_.unzipping && hooks_.unzipping()));
    if (!keepGoing) endBackgroundTask();
}

// May be called with no task open; then it only stops the watcher. Resetting the id keeps a second
// call from ending the same task twice.
void MainAppDelegate::endBackgroundTask() {
    watcher_.invalidate();
    if (bgTask_ == BackgroundTask::kInvalid) return;
    services_->backgroundTask.end(bgTask_);
    bgTask_ = BackgroundTask::kInvalid;
}

void MainAppDelegate::applicationWillEnterForeground() {
    if (apprater_) apprater_->appEnteredForeground();
}

void MainAppDelegate::applicationDidBecomeActive() {
    ui_.setBadgeNumber(0);
    if (!viewController_) return;
    // Zeroes the screen's own running count as well; otherwise the next increment would go on from
    // the old number.
    viewController_->resetApplicationBadge();
    viewController_->doPasscodeCheck(openFile_);
    // Shows again, after a second, the tabs that clearWeb hid when the application left the front.
    pendingReload_ = ScopedTimer(services_->loop, services_->loop.schedule(kReloadWebDelay, [this] {
        viewController_->reloadWeb();
    }));
    // The watcher notices this on its next tick and then ends the background task, so the task can
    // outlast the return by up to 5 seconds.
    bForeground_ = true;
    if (services_->audioSession.isOtherAudioPlaying())
        viewController_->players().music().stopForOtherAudio();
    addFilters();
    services_->remoteControl.endReceiving();
    viewController_->setFirstResponder(false);
}

void MainAppDelegate::applicationWillTerminate() {
    bookmarkurls_.clear();
    openFile_.reset();
}

void MainAppDelegate::systemWillSleep() { pauseDownloads(); }

// Counts loads that overlap: two begun and one ended leave 1, and the indicator stays on. An end
// without a begin is held at 0, so that the next begin still counts as one.
void MainAppDelegate::networkBusy(bool busy) {
    if (busy) {
        ++networkBusyRefCount_;
        ui_.setNetworkActivityIndicatorVisible(true);
        return;
    }
    if (--networkBusyRefCount_ < 0) networkBusyRefCount_ = 0;
    if (networkBusyRefCount_ == 0) ui_.setNetworkActivityIndicatorVisible(false);
}

void MainAppDelegate::clearCacheAndCookies() {
    // The web views are taken down before the data they use is deleted, and are made again at the
    // end.
    if (viewController_) viewController_->unloadWebViews();
    if (services_) {
        services_->browserData.removeCachedResponses();
        services_->browserData.deleteAllCookies();
        services_->browserData.deleteWebStorage();
        services_->loader.cookieStore().deleteAllCookies();
    }
    // The folders are emptied even before launch, when there are no services to clear.
    for (const std::string& dir :
         {paths_.temporary(), paths_.caches(), paths_.library() + "/Cookies",
          paths_.library() + "/WebKit/LocalStorage"})
        deleteAllInPath(dir);
    if (viewController_) viewController_->loadWebViews();
}

void MainAppDelegate::deleteAllInPath(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) removeContents(fd);
}

void MainAppDelegate::addFilters() {
    settings_.synchronize();
    // This runs at launch and on each activation, so the list is rebuilt from nothing; otherwise
    // the presets would pile up.
    bookmarkurls_.clear();
    for (const std::string& site : AppSettings::presetSites(settings_)) {
        std::string preset(trimmed(site));
        if (preset.empty()) continue;
        if (addressScheme(preset).empty()) preset = "http://" + preset;
        bookmarkurls_.push_back(std::move(preset));
    }
    if (viewController_) viewController_->bookmarks().updateBookmarks(bookmarkurls_);
}

void MainAppDelegate::pauseDownloads() {
    if (viewController_) viewController_->pauseDownloads();
}

}  // namespace md
