/*
 * Drives the application delegate through launch, handed-over addresses and files, changes between
 * foreground and background, and clearing of browser data. The fixture inherits the fake services
 * and passes them over in launch(), so a test sets a field of a fake, calls the delegate and reads
 * back what reached the fakes. Tests that use the main screen launch first. Delays and the
 * background watch are stepped through by advancing the loop by hand, while file copies run on a
 * worker and are waited for with copied(). Files live in a temporary home, and downloads that must
 * not end go to a local server that never replies.
 */
#include "app/MainAppDelegate.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/MainViewController.h"
#include "app/Players.h"
#include "base/SettingsKeys.h"
#include "browser/BookmarksViewController.h"
#include "browser/WebViewController.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/Url.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/XdgPaths.h"
#include "tests/support/FakeAppServices.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::FakeWebView;

// A server on 127.0.0.1 that takes connections and never answers, so a download stays running
// for as long as the test needs it.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Port 0 in the zeroed address asks the system for a free port, which getsockname() reads
        // back. Listening is enough for a client to connect, as the kernel completes the handshake
        // without accept(). If a step fails, port_ stays 0.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class AppDelegateTest : public ::testing::Test, protected test::FakeAppServices {
  protected:
    void launch() { ASSERT_TRUE(app.didFinishLaunching(services)); }
    MainViewController& screen() { return *app.viewController(); }
    // Looked up anew on each call, because clearing the browser data gives a tab another view; a
    // reference kept across that would name the old one.
    FakeWebView& view(int tab) { return *webViews.latest(tab); }
    // Handed-over files are copied on a worker: waits until the last one ended.
    bool copied() {
        return loop.waitUntil([&] { return !screen().fileCopies().isCopying(); });
    }

    std::vector<std::string> documents() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(paths.documents()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order; sorted, two listings can be compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Starts a download that stays running (its server never answers).
    void startStuckDownload() {
        screen().downloadURL(silent.url("/slow.mov"), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(screen().activedownloads().empty());
    }

    // The order of the members matters: paths needs the home folder's path, and app takes paths,
    // settings and ui. Destruction runs the other way, so app goes before what it was given, and
    // the fakes in the base class outlive them.
    test::TempDir home;
    XdgPaths paths{home.path()};
    JsonSettingsStore settings;
    test::RecordingUI ui;
    SilentServer silent;
    MainAppDelegate app{paths, settings, ui};
};

TEST_F(AppDelegateTest, LaunchAllowsHostsSetsTheFoldersPresetsAndAudio) {
    settings.setStringList(keys::kHosts, {"self-signed.example"});
    settings.setString("url-1", "https://one.example/");
    settings.setString("url-2", "  host/music  ");
    settings.setString("url-3", "   ");
    settings.setString("url-4", "localhost:8080/x");
    // Set to another folder on purpose, so that the check after launch shows that launching puts
    // it back to the documents folder.
    app.currentDir().set(home.path());
    launch();
    EXPECT_TRUE(trust.allowsAnyCertificate("self-signed.example"));
    EXPECT_EQ(app.currentDir().get(), app.documentsDirectory());
    EXPECT_TRUE(audio.playback);
    std::vector<std::string> expected{"https://one.example/", "http://host/music",
                                      "http://localhost:8080/x"};
    EXPECT_EQ(app.bookmarkurls(), expected);
    // The bookmarks screen shows them as fixed bookmarks, in order.
    std::vector<std::string> fixed;
    for (const auto& bookmark : screen().bookmarks().bookmarks()) fixed.push_back(bookmark.link);
    EXPECT_EQ(fixed, expected);
    // A fresh start shows the first tab on the start page.
    EXPECT_EQ(screen().tab(), 1);
    EXPECT_TRUE(screen().getWebViewController(1)->isValid());
    app.applicationWillTerminate();
    EXPECT_TRUE(app.bookmarkurls().empty());
}

// Only web addresses open through the application's schemes, and always in tab 1.
TEST_F(AppDelegateTest, SchemeAddressesOpenWebPagesInTabOneOnly) {
    // mdx stands for http and mdxs for https, in either letter case and with or without the
    // slashes; a full http address after the colon is taken as it stands. What follows the colon
    // may look like a scheme: localhost:8080 is a host with a port and loads, while javascript:,
    // file:, data: and about: are refused, as is an address with no host.
    struct Case {
        const char* address;
        const char* loaded;  // nullptr: refused
    } cases[] = {
        {"mdx://host/a.html", "http://host/a.html"},
        {"mdxs://host/a", "https://host/a"},
        {"MDX://host/b", "http://host/b"},
        {"mdx:host/a", "http://host/a"},
        {"mdxs:host/b", "https://host/b"},
        {"mdx:localhost:8080/x", "http://localhost:8080/x"},
        {"mdx:http://host/c", "http://host/c"},
        {"mdx:javascript:alert(document.cookie)", nullptr},
        {"mdx:file:///etc/passwd", nullptr},
        {"mdxs:data:text/html,<script>x</script>", nullptr},
        {"mdx:about:blank", nullptr},
        {"mdx:pagelift://form", nullptr},
        {"mdx:", nullptr},
        {"mdx:///etc", nullptr},
    };
    launch();
    for (const auto& c : cases) {
        // Each case starts in tab 3, so a page that opens shows as a switch to tab 1, and a
        // refused address as no switch.
        screen().showWeb(3);
        // The view keeps its earlier loads from case to case, so the count is compared with the
        // one just before the call.
        size_t before = view(1).loads().size();
        bool handled = app.handleOpenURL(c.address);
        if (!c.loaded) {
            EXPECT_FALSE(handled) << c.address;
            if (handled) ADD_FAILURE() << view(1).loads().back().request.url;
            EXPECT_EQ(view(1).loads().size(), before) << c.address;
            EXPECT_EQ(screen().tab(), 3) << c.address;
            continue;
        }
        EXPECT_TRUE(handled) << c.address;
        ASSERT_EQ(view(1).loads().size(), before + 1) << c.address;
        EXPECT_EQ(view(1).loads().back().request.url, c.loaded) << c.address;
        EXPECT_EQ(screen().getWebViewController(1)->headerBar().urlText, c.loaded) << c.address;
        EXPECT_EQ(screen().tab(), 1) << c.address;
    }
    // Other addresses handed to the application are downloaded, so this makes sure that none of
    // the cases ended up as a download instead.
    EXPECT_TRUE(screen().activedownloads().empty());
}

// The copy's name is free in the documents folder, where it goes, whatever the current folder
// holds; nothing there is replaced.
TEST_F(AppDelegateTest, AHandedOverFileGetsANameFreeInTheDocumentsFolder) {
    launch();
    std::string sub = app.documentsDirectory() + "/sub";
    fs::create_directories(sub);
    // The current folder differs from the documents folder, so a name checked against the wrong
    // one of the two would show in the results below.
    app.currentDir().set(sub);
    std::string outside = home.write("outside/song.mp3", "new");
    std::vector<FileInfo> played;
    app.hooks().playFile = [&](const FileInfo& file) { played.push_back(file); };

    // Taken in the documents folder, free in the current folder.
    home.write("Documents/song.mp3", "old");
    ASSERT_TRUE(app.handleOpenURL(Url::fromFilePath(outside).string()));
    ASSERT_TRUE(copied());
    EXPECT_EQ(test::TempDir::read(app.documentsDirectory() + "/song.mp3"), "old");
    EXPECT_EQ(test::TempDir::read(app.documentsDirectory() + "/song-1.mp3"), "new");
    EXPECT_EQ(screen().tab(), MainViewController::kFilesMode);
    // Playing starts with a delay after the copy: not yet at 0.4 seconds, and once when 0.5 have
    // passed.
    loop.advance(0.4);
    EXPECT_TRUE(played.empty());
    loop.advance(0.1);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].name, "song-1.mp3");

    // Taken in the current folder, free in the documents folder.
    home.write("Documents/sub/clip.mov", "sub");
    std::string clip = home.write("outside/clip.mov", "clip");
    ASSERT_TRUE(app.handleOpenURL(Url::fromFilePath(clip).string()));
    ASSERT_TRUE(copied());
    // The name is taken only in the current folder, so the copy keeps it without a number.
    EXPECT_EQ(test::TempDir::read(app.documentsDirectory() + "/clip.mov"), "clip");
    EXPECT_EQ(test::TempDir::read(sub + "/clip.mov"), "sub");
}

TEST_F(AppDelegateTest, OnlyRegularFilesAreCopiedAndAFailedCopyLeavesNothing) {
    launch();
    // Opening a pipe for reading blocks until a writer comes, so the file's type has to be checked
    // before anything is opened; otherwise this test would hang.
    std::string fifo = home.path() + "/pipe.mov";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(home.path() + "/folder.mov");
    std::vector<std::string> before = documents();
    for (std::string path : {fifo, home.path() + "/folder.mov", home.path() + "/missing.mov"}) {
        EXPECT_FALSE(app.handleOpenURL(Url::fromFilePath(path).string())) << path;
        EXPECT_EQ(documents(), before) << path;
    }
    EXPECT_NE(screen().tab(), MainViewController::kFilesMode);

    // A regular file whose reading fails is taken, and the copy on the worker fails: nothing is
    // left and the user is told.
    EXPECT_TRUE(app.handleOpenURL(Url::fromFilePath("/proc/self/mem").string()));
    // /proc/self/mem reports itself as a regular file and so passes the check of its type, but
    // reading at offset 0 fails because nothing is mapped there. That makes the copy fail after it
    // was accepted.
    ASSERT_TRUE(copied());
    EXPECT_EQ(documents(), before);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].message, "Sorry, mem could not be copied.");
}

TEST_F(AppDelegateTest, AFileHandedOverUnderTheLockWaitsForTheUnlock) {
    // Set before launch, so the application starts locked.
    settings.setBool(keys::kPasscodeOn, true);
    launch();
    int played = 0;
    app.hooks().playFile = [&](const FileInfo&) { ++played; };
    std::string song = home.write("outside/locked.mp3", "x");
    ASSERT_TRUE(app.handleOpenURL(Url::fromFilePath(song).string()));
    ASSERT_TRUE(copied());
    // Well past the half second after which a file would play without the lock, so the zero below
    // is due to the lock and not to the delay.
    loop.advance(1);
    EXPECT_EQ(played, 0);
    // The copy itself is not held up by the lock; the file is remembered here until it can be
    // played.
    ASSERT_TRUE(app.openFile());
    EXPECT_EQ(app.openFile()->name, "locked.mp3");
    app.applicationDidBecomeActive();
    EXPECT_EQ(screen().modal().screens(), std::vector<std::string>{ModalStack::kPasscode});
    // Going inactive forgets it.
    app.applicationWillResignActive();
    EXPECT_FALSE(app.openFile());
}

TEST_F(AppDelegateTest, AnyOtherAddressIsDownloaded) {
    launch();
    EXPECT_TRUE(app.handleOpenURL(silent.url("/clip.mov")));
    // The server never answers, so the download is still in the list when it is counted.
    ASSERT_EQ(screen().activedownloads().size(), 1u);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(AppDelegateTest, TheBackgroundTaskEndsInEveryWay) {
    launch();
    // No download: it ends at once.
    app.applicationWillResignActive();
    app.applicationDidEnterBackground();
    // The task is begun even with nothing to download, and ended within the same call, so both
    // counts are 1 without the loop having moved.
    EXPECT_EQ(backgroundTask.begun, 1);
    EXPECT_EQ(backgroundTask.ended, 1);
    EXPECT_EQ(app.bgTask(), BackgroundTask::kInvalid);
    EXPECT_FALSE(app.bForeground());

    // Too little time left: it ends at once as well.
    startStuckDownload();
    // The same 5 seconds are the limit for the watcher further down; here they are found on
    // entering, so no watch interval has to pass.
    backgroundTask.remaining = 5;
    app.applicationDidEnterBackground();
    EXPECT_EQ(backgroundTask.ended, 2);

    // Back in the foreground: the next watch ends it.
    backgroundTask.remaining = 600;
    app.applicationDidEnterBackground();
    EXPECT_NE(app.bgTask(), BackgroundTask::kInvalid);
    // With a download running and 600 seconds left, a tick of the watcher leaves the task alone.
    // This shows that the end seen after the return to the foreground comes from that return.
    loop.advance(MainAppDelegate::kWatchInterval);
    EXPECT_EQ(backgroundTask.runningCount(), 1u);
    app.applicationWillEnterForeground();
    app.applicationDidBecomeActive();
    loop.advance(MainAppDelegate::kWatchInterval);
    EXPECT_EQ(backgroundTask.runningCount(), 0u);
    EXPECT_EQ(app.bgTask(), BackgroundTask::kInvalid);

    // The time left falls to 5 seconds: the watcher ends it; downloads keep running.
    app.applicationDidEnterBackground();
    loop.advance(MainAppDelegate::kWatchInterval);
    EXPECT_EQ(backgroundTask.runningCount(), 1u);
    backgroundTask.remaining = 5;
    loop.advance(MainAppDelegate::kWatchInterval);
    EXPECT_EQ(backgroundTask.runningCount(), 0u);
    // A task ended by the watcher leaves the download running; the expiry below is what pauses it.
    EXPECT_EQ(screen().activedownloads().front()->status(), FileDownload::kRunning);

    // The time runs out: downloads pause and the task ends, the watcher with it.
    backgroundTask.remaining = 600;
    app.applicationDidEnterBackground();
    backgroundTask.expire();
    EXPECT_EQ(backgroundTask.runningCount(), 0u);
    EXPECT_EQ(app.bgTask(), BackgroundTask::kInvalid);
    EXPECT_EQ(screen().activedownloads().front()->status(), FileDownload::kPaused);
    // A watcher left behind would end the task again on a later tick, so the count is noted and
    // must be the same three intervals later.
    int ended = backgroundTask.ended;
    loop.advance(3 * MainAppDelegate::kWatchInterval);
    EXPECT_EQ(backgroundTask.ended, ended);
}

TEST_F(AppDelegateTest, TheWatcherKeepsGoingWhileAnArchiveIsExtracted) {
    launch();
    startStuckDownload();
    bool unzipping = true;
    app.hooks().unzipping = [&] { return unzipping; };
    app.applicationDidEnterBackground();
    // Cancelling alone does not take the download out of the list in this test's steps; the table
    // is updated as well, and the check that follows makes sure that the extraction is the one
    // thing left to wait for.
    screen().activedownloads().front()->cancel();
    screen().updateActiveDownloadsTable();
    ASSERT_TRUE(screen().activedownloads().empty());
    loop.advance(MainAppDelegate::kWatchInterval);
    EXPECT_EQ(backgroundTask.runningCount(), 1u);
    // The hook reads this variable by reference, so the next tick sees that the extraction is over
    // and ends the task.
    unzipping = false;
    loop.advance(MainAppDelegate::kWatchInterval);
    EXPECT_EQ(backgroundTask.runningCount(), 0u);
}

TEST_F(AppDelegateTest, DeleteAllInPathRemovesLinksWithoutFollowingThem) {
    std::string dir = home.path() + "/clear";
    std::string kept = home.write("kept/inside.txt", "keep");
    std::string keptFile = home.write("kept-file.txt", "keep");
    home.write("clear/a.txt", "a");
    home.write("clear/sub/deep/b.txt", "b");
    // Links to the same outside folder lie at the top and one level down, so both the first level
    // and the descent into subfolders are tested. The files behind the links show whether one was
    // followed.
    fs::create_directory_symlink(home.path() + "/kept", dir + "/link-to-folder");
    fs::create_directory_symlink(home.path() + "/kept", dir + "/sub/link-to-folder");
    fs::create_symlink(keptFile, dir + "/link-to-file");
    MainAppDelegate::deleteAllInPath(dir);
    // The folder itself stays; what goes is its contents.
    EXPECT_TRUE(fs::exists(dir));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(test::TempDir::read(kept), "keep");
    EXPECT_EQ(test::TempDir::read(keptFile), "keep");

    // A folder that is itself a link is left alone, and so is what it points to.
    std::string link = home.path() + "/link-to-kept";
    fs::create_directory_symlink(home.path() + "/kept", link);
    MainAppDelegate::deleteAllInPath(link);
    EXPECT_EQ(test::TempDir::read(kept), "keep");
    // A missing folder is no error: the call has to return without throwing.
    MainAppDelegate::deleteAllInPath(home.path() + "/missing");
}

TEST_F(AppDelegateTest, ClearingDropsTheViewsTheEngineDataAndTheFolders) {
    // Stored before launch, so tab 2 has a saved page that its new view can load after the
    // clearing.
    settings.setString("saved url 2", "http://127.0.0.1:9/two");
    launch();
    // Kept only to compare addresses and never dereferenced, since the view may be gone after the
    // clearing.
    FakeWebView* before = &view(2);
    std::string tmp = paths.temporary();
    home.write("tmp/cached.bin", "x");
    // This cookie sits in the application's own store, apart from the engine's data recorded by
    // browserData, and clearing has to empty both.
    cookies.setCookieFromHeader("http://127.0.0.1/", "a=b");
    app.clearCacheAndCookies();
    EXPECT_EQ(browserData.cleared, (std::vector<std::string>{"cache", "cookies", "storage"}));
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(cookies.cookieHeaderFor("http://127.0.0.1/").empty());
    // Every tab has a new view, which loads the tab's saved page again.
    EXPECT_NE(&view(2), before);
    ASSERT_FALSE(view(2).loads().empty());
    EXPECT_EQ(view(2).loads().back().request.url, "http://127.0.0.1:9/two");

    // Entering the background clears only when asked to.
    browserData.cleared.clear();
    app.applicationDidEnterBackground();
    EXPECT_TRUE(browserData.cleared.empty());
    // The earlier entry into the background ran with the key unset and cleared nothing; with it
    // set, the same call makes the three clearing steps seen above.
    settings.setBool(keys::kClearOnClose, true);
    app.applicationDidEnterBackground();
    EXPECT_EQ(browserData.cleared.size(), 3u);
}

TEST_F(AppDelegateTest, TheNetworkCounterNeverGoesBelowZero) {
    // Two ends without a start must not be remembered: if the count fell to -2, the next start
    // would bring it to -1 and the indicator would stay off.
    app.networkBusy(false);
    app.networkBusy(false);
    EXPECT_EQ(app.networkBusyRefCount(), 0);
    EXPECT_FALSE(ui.networkIndicator);
    app.networkBusy(true);
    EXPECT_TRUE(ui.networkIndicator);
    app.networkBusy(true);
    app.networkBusy(false);
    // Two starts and one end leave a count of 1, so the indicator stays on until the second end.
    EXPECT_TRUE(ui.networkIndicator);
    app.networkBusy(false);
    EXPECT_FALSE(ui.networkIndicator);
}

// Tab loads that start, finish, fail, are cancelled or lose their view leave the count at 0.
TEST_F(AppDelegateTest, TheNetworkCounterIsBalancedOverTabLoads) {
    launch();
    // Lets work queued by the launch run first, so that the count below starts from 0.
    loop.runPending();
    // Reads the count without running the loop, so the count has to be right as soon as the view's
    // call returns.
    auto settle = [&] { return app.networkBusyRefCount(); };
    ASSERT_EQ(settle(), 0);
    ASSERT_TRUE(view(2).startLoad("http://127.0.0.1:9/a"));
    EXPECT_EQ(settle(), 1);
    view(2).finishLoad();
    EXPECT_EQ(settle(), 0);
    ASSERT_TRUE(view(3).startLoad("http://127.0.0.1:9/b"));
    view(3).failLoad(WebError{WebError::Domain::Network, UrlError::kUnknown, "", ""});
    EXPECT_EQ(settle(), 0);
    ASSERT_TRUE(view(4).startLoad("http://127.0.0.1:9/c"));
    // A cancelled load is reported as a failure with a code of its own and has to lower the count
    // like the network failure before it.
    view(4).failLoad(WebError{WebError::Domain::Network, UrlError::kCancelled, "", ""});
    EXPECT_EQ(settle(), 0);
    ASSERT_TRUE(view(5).startLoad("http://127.0.0.1:9/d"));
    ASSERT_TRUE(view(2).startLoad("http://127.0.0.1:9/e"));
    // Tabs 5 and 2 are both loading when the views are dropped. The test sends no finish or
    // failure for them, so the clearing has to give back both counts itself.
    EXPECT_EQ(settle(), 2);
    app.clearCacheAndCookies();
    EXPECT_EQ(settle(), 0);
    EXPECT_FALSE(ui.networkIndicator);
    // Loads that ended count; those cut short with their view do not.
    EXPECT_EQ(screen().loadCount(2), 1);
    // Tab 2 started twice but finished once before its second load was cut short, which makes 1.
    // Tab 3 shows that a failed load counts like a finished one.
    EXPECT_EQ(screen().loadCount(3), 1);
    EXPECT_EQ(screen().loadCount(5), 0);
}

TEST_F(AppDelegateTest, BecomingActiveResetsTheIconBadgeAndStopsRemoteControl) {
    launch();
    std::filesystem::create_directories(app.documentsDirectory());
    // The player is given a real file on disk, whose details fileInfoFor() takes from the path.
    std::ofstream(app.documentsDirectory() + "/song.mp3") << std::string(2000, 'x');
    screen().playMusic(FileInfo::fileInfoFor(app.documentsDirectory() + "/song.mp3"));
    const PlayMusicViewController& music = screen().players().music();
    ASSERT_TRUE(music.isPlaying());
    app.applicationWillResignActive();
    // Going inactive while music plays turns remote control on and makes the screen first
    // responder; becoming active undoes both, as checked below.
    EXPECT_TRUE(remote.receiving);
    EXPECT_TRUE(screen().isFirstResponder());
    // A number other than 0, so that the reset can be seen.
    ui.badge = 4;
    app.applicationDidBecomeActive();
    EXPECT_EQ(ui.badge, 0);
    EXPECT_TRUE(app.bForeground());
    EXPECT_FALSE(remote.receiving);
    EXPECT_FALSE(screen().isFirstResponder());
    EXPECT_EQ(screen().modal().screens(), std::vector<std::string>{ModalStack::kMusicPlayer});
    // Other audio never plays on a desktop, so the player stays.
    EXPECT_TRUE(music.isPlaying());
    // With other audio playing, becoming active stops the music and takes the player off the modal
    // stack. The same call above, without other audio, left both as they were.
    audio.otherAudioPlaying = true;
    app.applicationDidBecomeActive();
    EXPECT_FALSE(music.isPlaying());
    EXPECT_TRUE(screen().modal().empty());
}

}  // namespace
}  // namespace md
