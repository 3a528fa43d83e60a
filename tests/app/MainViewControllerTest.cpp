/*
 * Launches the whole app on fake web views and a virtual loop, then drives the main screen and
 * checks what it shows and stores. Each test first fills the settings, because the launch reads
 * the tab order, the saved pages and the lock from them. After that it calls the screen as the
 * buttons or the application events would, and ends loads by hand. Results are read back from the
 * tab strip, the modal stack, the view state JSON and the settings store, so the visible state and
 * the stored state are checked against each other.
 */
#include "app/MainViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/MainAppDelegate.h"
#include "base/SettingsKeys.h"
#include "browser/BookmarksViewController.h"
#include "browser/WebViewController.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/XdgPaths.h"
#include "tests/support/FakeAppServices.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using Order = SettingsStore::StringList;

// The app is declared last because it is built from the paths, settings and UI above it; members
// are destroyed in reverse, so it also goes first.
class MainScreenTest : public ::testing::Test, protected test::FakeAppServices {
  protected:
    // Tabs with a saved page are in use from the start.
    void launchWithTabs(std::initializer_list<int> used) {
        // A saved address has to be in the settings before the launch, since that is when a tab
        // counts as in use. An empty list leaves no tab with a page of its own.
        for (int tag : used)
            settings.setString("saved url " + std::to_string(tag),
                               "http://127.0.0.1:9/page" + std::to_string(tag));
        // An ASSERT returns from this helper alone, which is why it has to be void; the calling
        // test goes on after a failure here.
        ASSERT_TRUE(app.didFinishLaunching(services));
        // Work that the launch posted to the loop runs here, so that the tests see a settled
        // screen.
        loop.runPending();
    }
    // Call this after launchWithTabs: the pointer is dereferenced unchecked.
    MainViewController& screen() { return *app.viewController(); }
    // The shown buttons' tags, left to right.
    std::vector<int> shownButtons() {
        std::vector<int> tags;
        // The order lists unused tabs too, with their buttons hidden. With the order 3, 2, 5, 4, 1
        // and tab 1 closed, the result is 3, 2, 5, 4.
        for (int tag : screen().tabStrip().order())
            if (!screen().tabStrip().button(tag).hidden) tags.push_back(tag);
        return tags;
    }
    // Reads the store rather than the screen, which shows that a change of order was saved and not
    // just displayed.
    std::optional<Order> storedOrder() const { return settings.getStringList(keys::kTabOrder); }

    test::TempDir home;
    XdgPaths paths{home.path()};
    JsonSettingsStore settings;
    test::RecordingUI ui;
    MainAppDelegate app{paths, settings, ui};
};

TEST_F(MainScreenTest, TheStoredOrderShowsAndClosingMovesATabToTheEnd) {
    settings.setStringList(keys::kTabOrder, {"3", "1", "2", "5", "4"});
    launchWithTabs({1, 2, 3, 4, 5});
    EXPECT_EQ(shownButtons(), (std::vector<int>{3, 1, 2, 5, 4}));
    // The first tab of the order is the one shown at start, here 3 and not 1.
    EXPECT_EQ(screen().tab(), 3);
    // With all five tabs in use there is none left to open, so the add button goes away.
    EXPECT_TRUE(screen().tabStrip().addHidden());

    screen().closeWeb(1);
    // Tab 1 leaves the second place for the end, the others keep their relative order, and the
    // result is stored at once. Its tag stays in the list although its button is hidden.
    EXPECT_EQ(storedOrder(), (Order{"3", "2", "5", "4", "1"}));
    EXPECT_EQ(shownButtons(), (std::vector<int>{3, 2, 5, 4}));
    EXPECT_FALSE(screen().getWebViewController(1)->isValid());
    EXPECT_FALSE(screen().tabStrip().addHidden());

    // The add button opens the first tab of the order that is not in use.
    screen().addWeb();
    // Tab 1 is the one tab not in use, so it is found even though it now stands last.
    EXPECT_EQ(screen().tab(), 1);
    EXPECT_TRUE(screen().getWebViewController(1)->isValid());
    EXPECT_TRUE(screen().tabStrip().addHidden());
}

TEST_F(MainScreenTest, ADamagedStoredOrderLosesNoTab) {
    // The second "2", the tag 9 that no tab has and the non-number "x" are dropped, which leaves
    // just 2. The missing tags 1, 3, 4 and 5 then follow in ascending order.
    settings.setStringList(keys::kTabOrder, {"2", "2", "9", "x"});
    launchWithTabs({1, 2, 3, 4, 5});
    EXPECT_EQ(shownButtons(), (std::vector<int>{2, 1, 3, 4, 5}));
    // The repaired order replaces the damaged one in the store.
    EXPECT_EQ(storedOrder(), (Order{"2", "1", "3", "4", "5"}));
}

TEST_F(MainScreenTest, ClosingTheOnlyUsedTabBringsBackTheStartPage) {
    launchWithTabs({4});
    EXPECT_EQ(shownButtons(), (std::vector<int>{4}));
    EXPECT_EQ(screen().tab(), 4);
    screen().closeWeb(4);
    // Tab 4 moves to the end, which makes tab 1 the first of the order. As no used tab is left,
    // tab 1 is put in use and shown, so the screen is never without a tab.
    EXPECT_EQ(storedOrder(), (Order{"1", "2", "3", "5", "4"}));
    EXPECT_EQ(shownButtons(), (std::vector<int>{1}));
    EXPECT_EQ(screen().tab(), 1);
    EXPECT_TRUE(screen().getWebViewController(1)->isValid());
    EXPECT_FALSE(screen().tabStrip().addHidden());
}

// An address handed over at start-up is asked for while the first tab's own pages (its empty
// page, the start page) are still on their way; the engine may end one of those only after.
// That end is not the tab's page: the tab stays in use on the address, no start page is loaded
// over it, and the load count moves once the address's own load ended.
TEST_F(MainScreenTest, AnEarlierPageEndingLateIsNotTheHandedPage) {
    launchWithTabs({});
    test::FakeWebView& view = *webViews.latest(1);
    // The address answered is that of the request the view is currently on, so it changes as the
    // loads below are started. Other scripts get no answer.
    view.setScriptHandler([&view](const std::string& script) -> std::optional<std::string> {
        if (script == "document.URL") return view.request().url;
        if (script == "document.title") return "Handed";
        return std::nullopt;
    });
    const std::string handed = "http://127.0.0.1:9/handed";
    UrlRequest request;
    request.url = handed;
    screen().loadInCurrentTab(request);
    // Taken after the handed address was asked for, so an unchanged count later proves that no
    // further load was made over it.
    const size_t loads = view.loads().size();

    ASSERT_TRUE(view.startNextRecordedLoad());  // the empty page, asked for at launch
    view.finishLoad();
    EXPECT_EQ(view.loads().size(), loads);
    EXPECT_TRUE(screen().getWebViewController(1)->isValid());
    // The end of the empty page leaves the count at 0; counting it would report the handed page as
    // loaded too early.
    EXPECT_EQ(screen().loadCount(1), 0);
    EXPECT_TRUE(view.isLoading());

    // Started by its address and not as the next in line, because the start page was asked for
    // earlier as well.
    ASSERT_TRUE(view.startLoad(handed));
    view.finishLoad();
    const auto state = nlohmann::json::parse(screen().viewStateJson());
    EXPECT_EQ(state["tabs"][0]["address"], handed);
    EXPECT_EQ(state["tabs"][0]["title"], "Handed");
    EXPECT_EQ(state["tabs"][0]["loadCount"], 1);
    EXPECT_EQ(view.loads().size(), loads);
}

TEST_F(MainScreenTest, ModesShowOneTabOrTheFilesPane) {
    launchWithTabs({1, 2});
    screen().showWeb(2);
    EXPECT_EQ(screen().tab(), 2);
    EXPECT_TRUE(screen().tabStrip().button(2).selected);
    EXPECT_FALSE(screen().tabStrip().button(1).selected);
    // Showing a tab has to hide the page of the previous one; both sides are checked because the
    // web views exist side by side.
    EXPECT_FALSE(webViews.latest(2)->isHidden());
    EXPECT_TRUE(webViews.latest(1)->isHidden());
    screen().showDownloads();
    // The files pane is a mode of its own in the same value that otherwise holds a tab's tag, so
    // no tab button stays selected.
    EXPECT_EQ(screen().tab(), MainViewController::kFilesMode);
    EXPECT_TRUE(screen().isShowingFiles());
    EXPECT_TRUE(webViews.latest(2)->isHidden());
    EXPECT_FALSE(screen().tabStrip().button(2).selected);
    // Without a tag the call keeps the current mode, here the files pane, and does not fall back
    // to the last tab.
    screen().showWeb(std::nullopt);
    EXPECT_EQ(screen().tab(), MainViewController::kFilesMode);
}

TEST_F(MainScreenTest, TheBadgeRisesOutsideTheFilesPaneOnly) {
    launchWithTabs({1});
    // The count itself keeps the exact number 12, while the picture changes to the "N" image.
    for (int i = 0; i < 12; ++i) screen().incrementFilesBadge();
    EXPECT_EQ(screen().downloadBadge(), 12);
    EXPECT_EQ(screen().filesBadge().image(), "filetabN.png");
    // Opening the pane resets the count, and an increment while it is open is ignored, so the
    // badge stands for what arrived unseen.
    screen().showDownloads();
    EXPECT_EQ(screen().downloadBadge(), 0);
    EXPECT_EQ(screen().filesBadge().image(), "filetab.png");
    screen().incrementFilesBadge();
    EXPECT_EQ(screen().downloadBadge(), 0);
}

TEST_F(MainScreenTest, InfoAndHelpFormOneModalStack) {
    launchWithTabs({1});
    // Help needs the settings screen beneath it, so on an empty stack the call does nothing. Of
    // the two later calls the second is ignored, which keeps help from being stacked twice.
    screen().doInfoHelp();
    EXPECT_TRUE(screen().modal().empty());
    screen().doInfo();
    screen().doInfoHelp();
    screen().doInfoHelp();
    EXPECT_EQ(screen().modal().screens(),
              (std::vector<std::string>{ModalStack::kSettings, ModalStack::kHelp}));
    EXPECT_TRUE(screen().isPresentingModal());
    // Dismissing clears both screens at once, not just the top one.
    screen().dissmissModalViewController();
    EXPECT_TRUE(screen().modal().empty());
    // Dismissing the bookmarks screen ends its editing.
    screen().doBookmarks();
    EXPECT_EQ(screen().modal().screens(), std::vector<std::string>{ModalStack::kBookmarks});
    screen().bookmarks().editTableBtn();
    // Editing must really be on here, or the check after the dismissal would pass without proving
    // anything.
    ASSERT_TRUE(screen().bookmarks().isEditing());
    screen().dissmissModalViewController();
    EXPECT_TRUE(screen().modal().empty());
    EXPECT_FALSE(screen().bookmarks().isEditing());
    screen().doInfo();
    screen().doInfoDone();
    EXPECT_TRUE(screen().modal().empty());
}

TEST_F(MainScreenTest, TheLockHidesEveryPageUntilActiveAgain) {
    settings.setBool(keys::kPasscodeOn, true);
    launchWithTabs({1, 2});
    screen().doInfo();
    app.applicationWillResignActive();
    // Web views exist for all five tags, including the three unused tabs, and each has to be
    // hidden.
    for (int tag = 1; tag <= 5; ++tag) EXPECT_TRUE(webViews.latest(tag)->isHidden()) << tag;
    EXPECT_TRUE(screen().modal().empty());
    app.applicationDidBecomeActive();
    EXPECT_EQ(screen().modal().screens(), std::vector<std::string>{ModalStack::kPasscode});
    // The page comes back after a delay that runs on the loop, so the test moves the loop's time
    // forward.
    loop.advance(MainAppDelegate::kReloadWebDelay);
    EXPECT_FALSE(webViews.latest(1)->isHidden());
}

TEST_F(MainScreenTest, DownloadFlowCallsReachTheCurrentTab) {
    launchWithTabs({1, 2});
    screen().showWeb(2);
    UrlRequest request;
    request.url = "http://127.0.0.1:9/next";
    screen().loadInCurrentTab(request);
    EXPECT_EQ(webViews.latest(2)->loads().back().request.url, "http://127.0.0.1:9/next");
    // The flag belongs to one tab: tab 2 is shown and gets it, tab 1 stays unasked.
    screen().setCurrentTabAsked();
    EXPECT_TRUE(screen().getWebViewController(2)->bAsked());
    EXPECT_FALSE(screen().getWebViewController(1)->bAsked());
}

TEST_F(MainScreenTest, TheViewStateNamesTabsLinksAndPanel) {
    launchWithTabs({1});
    test::FakeWebView& view = *webViews.latest(1);
    const std::string page =
        R"(<html><body><a href="http://127.0.0.1:9/clip.mp4">clip</a></body></html>)";
    view.setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
        // The tests run from top to bottom and match on part of the script, so a script that
        // contains several of these words gets the first answer that fits.
        if (script.find("outerHTML") != std::string::npos) return page;
        if (script.find("document.URL") != std::string::npos) return "http://127.0.0.1:9/page1";
        if (script.find("document.title") != std::string::npos) return "Page one";
        return std::nullopt;
    });
    ASSERT_TRUE(view.startNextRecordedLoad());
    view.finishLoad();
    // Links are collected by a parse that runs on the loop after the page ended, so time has to
    // pass before the state holds them.
    loop.advance(2);
    auto state = nlohmann::json::parse(screen().viewStateJson());
    EXPECT_EQ(state["mode"], 1);
    // The state lists unused tabs as well; the second one appears with an empty address.
    ASSERT_EQ(state["tabs"].size(), 5u);
    const auto& tab = state["tabs"][0];
    EXPECT_EQ(tab["address"], "http://127.0.0.1:9/page1");
    EXPECT_EQ(tab["title"], "Page one");
    EXPECT_EQ(tab["loadCount"], 1);
    ASSERT_EQ(tab["links"].size(), 1u);
    EXPECT_EQ(tab["links"][0], "http://127.0.0.1:9/clip.mp4");
    EXPECT_EQ(state["panel"]["title"], "LINKS");
    EXPECT_EQ(state["panel"]["hidden"], false);
    EXPECT_EQ(state["badge"]["image"], "filetab.png");
    EXPECT_EQ(state["tabs"][1]["address"], "");
}

// The tab shown calls back into updateUI after each of its parse ticks: an opened links panel
// stays open through them and is put away only when another tab or the files pane is shown.
TEST_F(MainScreenTest, AnOpenedLinksPanelStaysOpenUntilTheModeChanges) {
    launchWithTabs({1, 2});
    test::FakeWebView& view = *webViews.latest(1);
    view.setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
        if (script.find("outerHTML") != std::string::npos)
            return R"(<html><a href="http://127.0.0.1:9/clip.mp4">clip</a></html>)";
        if (script.find("document.URL") != std::string::npos) return "http://127.0.0.1:9/page1";
        return std::nullopt;
    });
    ASSERT_TRUE(view.startNextRecordedLoad());
    view.finishLoad();
    loop.advance(2);
    // The panel has to be on screen with its link before it can be opened, so the test stops here
    // if the parse found none.
    ASSERT_FALSE(screen().linksPanel().hidden());
    screen().showHideStatusView();
    ASSERT_TRUE(screen().linksPanel().open());

    loop.advance(25);  // parse ticks of the tab shown
    EXPECT_TRUE(screen().linksPanel().open());
    // An update for the mode already shown must leave the panel alone, however often it comes.
    screen().updateUI(1);
    EXPECT_TRUE(screen().linksPanel().open());

    screen().updateUI(2);
    EXPECT_FALSE(screen().linksPanel().open());
    // Going back to tab 1 does not open the panel again; the collapse on the way to tab 2 is final
    // until the user opens it.
    screen().updateUI(1);
    EXPECT_FALSE(screen().linksPanel().open());
    EXPECT_FALSE(screen().linksPanel().hidden());  // collapsed to its strip, links still there
}

}  // namespace
}  // namespace md
