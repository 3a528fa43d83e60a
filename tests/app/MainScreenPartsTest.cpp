/*
 * Checks the small parts around the main screen, each on its own and without launching the app:
 * the order and layout of the tabs, the files badge, the links panel, the parsing of an address's
 * scheme and the choice of a temporary folder. Most tests are tables or step-by-step sequences
 * with fixed numbers. The tab tests share state through a settings store, from which the strip
 * loads its order and to which it writes it back. The folder test changes the process environment,
 * so it puts the saved variables back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/FilesBadge.h"
#include "app/LinksPanel.h"
#include "app/TabStrip.h"
#include "base/AddressScheme.h"
#include "base/SettingsKeys.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/XdgPaths.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using Order = SettingsStore::StringList;

// Repair keeps the first appearance of each number from 1 to 5 in stored order, then appends the
// absent ones in rising order: 2, 2, 1, 2 becomes 2, 1 and then 3, 4, 5. Text must be a number as
// a whole, so "3x" and " 2" are dropped. An absent or empty list gives the default order and is
// not written back.
TEST(TabStripTest, AStoredOrderIsRepairedSoNoTabIsLost) {
    struct Case {
        const char* name;
        std::optional<Order> stored;
        std::vector<int> order;
        std::optional<Order> storedAfter;  // none: left as it was
    } cases[] = {
        {"absent", std::nullopt, {1, 2, 3, 4, 5}, std::nullopt},
        {"empty", Order{}, {1, 2, 3, 4, 5}, Order{}},
        {"valid", Order{"3", "1", "2", "5", "4"}, {3, 1, 2, 5, 4}, Order{"3", "1", "2", "5", "4"}},
        {"duplicates", Order{"2", "2", "1", "2"}, {2, 1, 3, 4, 5}, Order{"2", "1", "3", "4", "5"}},
        {"unknown numbers",
         Order{"7", "0", "-1", "4"},
         {4, 1, 2, 3, 5},
         Order{"4", "1", "2", "3", "5"}},
        {"not numbers",
         Order{"x", "3x", " 2", "", "5"},
         {5, 1, 2, 3, 4},
         Order{"5", "1", "2", "3", "4"}},
        {"too long",
         Order{"5", "4", "3", "2", "1", "1"},
         {5, 4, 3, 2, 1},
         Order{"5", "4", "3", "2", "1"}},
        {"missing", Order{"4"}, {4, 1, 2, 3, 5}, Order{"4", "1", "2", "3", "5"}},
    };
    for (const auto& c : cases) {
        JsonSettingsStore settings;
        if (c.stored) settings.setStringList(keys::kTabOrder, *c.stored);
        TabStrip strip(settings, TabStrip::geometryFor(true));
        strip.loadTabsOrder();
        EXPECT_EQ(strip.order(), c.order) << c.name;
        // No save is called here, so loading itself must have stored the repaired list.
        EXPECT_EQ(settings.getStringList(keys::kTabOrder), c.storedAfter) << c.name;
    }
}

TEST(TabStripTest, ClosingMovesTheTabToTheEndOfTheStoredOrder) {
    JsonSettingsStore settings;
    settings.setStringList(keys::kTabOrder, {"3", "1", "2", "5", "4"});
    TabStrip strip(settings, TabStrip::geometryFor(false));
    strip.loadTabsOrder();
    // The argument is the tab's number, not its place: tab 1 stands second and moves to the end,
    // while the others keep their order.
    strip.moveToEnd(1);
    strip.saveTabsOrder();
    EXPECT_EQ(settings.getStringList(keys::kTabOrder), (Order{"3", "2", "5", "4", "1"}));
}

TEST(TabStripTest, LayoutOverlapsButtonsAndPlacesTheAddButton) {
    JsonSettingsStore settings;
    for (bool tablet : {true, false}) {
        TabStrip::Geometry g = TabStrip::geometryFor(tablet);
        EXPECT_EQ(g.buttonWidth, tablet ? 200 : 120);
        TabStrip strip(settings, g);
        for (int tag = 1; tag <= 5; ++tag) strip.setShown(tag, true);
        strip.layout();
        // Neighbours overlap, so each button starts one step after the last. On a tablet that is
        // 200 - 10 = 190, on a phone 120 - 10 = 110.
        double step = g.buttonWidth - TabStrip::kOverlap;
        for (int tag = 1; tag <= 5; ++tag) {
            EXPECT_EQ(strip.button(tag).frame.x, (tag - 1) * step);
            // The close button's frame is measured from the start of the strip, not from its own
            // tab, and is set in from the tab's right edge.
            EXPECT_EQ(strip.button(tag).closeFrame.x,
                      (tag - 1) * step + g.buttonWidth - g.closeWidth - TabStrip::kCloseInset);
        }
        // Five used tabs on a tablet end at 950; the add button sits 10 further.
        EXPECT_EQ(strip.addFrame().x, 5 * step + 10);
        EXPECT_EQ(strip.contentWidth(), 5 * step + 10 + g.addWidth);
        // Earlier buttons lie over later ones.
        EXPECT_EQ(strip.zOrder(), (std::vector<int>{5, 4, 3, 2, 1}));
        strip.select(4);
        EXPECT_EQ(strip.zOrder().back(), 4);
        EXPECT_TRUE(strip.button(4).selected);
        EXPECT_FALSE(strip.button(1).selected);
        // Selecting scrolls to the tab's left edge, 3 steps for tab 4, but not past the end of the
        // content, and not below 0 when everything fits.
        EXPECT_EQ(strip.scrollX(),
                  std::max(0.0, std::min(3 * step, strip.contentWidth() - g.stripWidth)));
    }
    TabStrip tablet(settings, TabStrip::geometryFor(true));
    for (int tag = 1; tag <= 5; ++tag) tablet.setShown(tag, true);
    tablet.layout();
    // A literal, unlike the sums above, so a changed width or overlap shows up: 5 * 190 + 10 =
    // 960.
    EXPECT_EQ(tablet.addFrame().x, 960);
}

TEST(TabStripTest, HiddenButtonsTakeNoPlace) {
    JsonSettingsStore settings;
    TabStrip strip(settings, TabStrip::geometryFor(false));
    strip.setShown(2, true);
    strip.setShown(5, true);
    strip.layout();
    EXPECT_EQ(strip.button(2).frame.x, 0);
    // Tab 5 takes the second place, one phone step along, because hidden tabs leave no gap.
    EXPECT_EQ(strip.button(5).frame.x, 110);
    EXPECT_TRUE(strip.button(1).closeHidden);
    EXPECT_FALSE(strip.button(5).closeHidden);
    // Fewer buttons than the strip is wide: it does not scroll.
    strip.select(5);
    EXPECT_EQ(strip.scrollX(), 0);
}

// Counts from 1 to 9 have their own image and 10 or more share the "N" one. At zero or below the
// tablet shows the plain tab, and the phone gets an empty name.
TEST(FilesBadgeTest, ImageForEachCount) {
    struct Case {
        int count;
        const char* tablet;
        const char* phone;
    } cases[] = {
        {-1, "filetab.png", ""},
        {0, "filetab.png", ""},
        {1, "filetab1.png", "badge1.png"},
        {9, "filetab9.png", "badge9.png"},
        {10, "filetabN.png", "badgeN.png"},
        {12, "filetabN.png", "badgeN.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilesBadge::imageFor(c.count, true), c.tablet) << c.count;
        EXPECT_EQ(FilesBadge::imageFor(c.count, false), c.phone) << c.count;
    }
    FilesBadge badge(true);
    EXPECT_EQ(badge.image(), "filetab.png");
    for (int i = 0; i < 12; ++i) badge.increment();
    EXPECT_EQ(badge.image(), "filetabN.png");
    badge.reset();
    EXPECT_EQ(badge.count(), 0);
    EXPECT_EQ(badge.image(), "filetab.png");
}

// With a height of 1000, a panel of 300 and a strip of 30, the top is at 1000 when hidden, 1000 -
// 30 = 970 when collapsed and 1000 - 300 = 700 when open.
TEST(LinksPanelTest, ShowsTheStripOpensAndCollapses) {
    LinksPanel panel(1000, 300, 30);
    EXPECT_TRUE(panel.hidden());
    panel.showStatusTab(true, "", 2);
    EXPECT_FALSE(panel.hidden());
    // An empty title falls back to "STATUS".
    EXPECT_EQ(panel.title(), "STATUS");
    EXPECT_EQ(panel.top(), 970);
    EXPECT_EQ(panel.tableTab(), 2);
    EXPECT_EQ(panel.pageBottomInset(), 30);
    EXPECT_FALSE(panel.open());
    panel.showHideStatusView();
    EXPECT_TRUE(panel.open());
    EXPECT_EQ(panel.top(), 700);
    // An open panel stays open when the links change.
    panel.showStatusTab(true, LinksPanel::kLinksTitle, 3);
    EXPECT_EQ(panel.top(), 700);
    EXPECT_EQ(panel.title(), "LINKS");
    panel.showHideStatusView();
    EXPECT_EQ(panel.top(), 970);
    panel.showStatusTab(false, "", 3);
    EXPECT_TRUE(panel.hidden());
    EXPECT_EQ(panel.top(), 1000);
    // A hidden panel takes no room from the page; the collapsed one took the 30 of its strip.
    EXPECT_EQ(panel.pageBottomInset(), 0);
}

// Digits after the colon, up to the end, a slash or a question mark, make it a port: "host:8080?q"
// has no scheme, but "host:80a/x" gives "host". A scheme starts with a letter, may contain +, .
// and -, and keeps its case. A slash before the colon rules it out.
TEST(AddressSchemeTest, APortIsNoScheme) {
    struct Case {
        const char* text;
        const char* scheme;
    } cases[] = {
        {"http://host/a", "http"},
        {"HTTPS://host", "HTTPS"},
        {"javascript:alert(1)", "javascript"},
        {"host/a", ""},
        {"localhost:8080/x", ""},
        {"host:8080", ""},
        {"host:8080?q", ""},
        {"file:///etc", "file"},
        {"mailto:a@b", "mailto"},
        {"", ""},
        {"1http://x", ""},
        {"a+b.c-d:x", "a+b.c-d"},
        {"host:80a/x", "host"},
        {"/path:1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(addressScheme(c.text), c.scheme) << c.text;
}

// The temporary folder is emptied by "clear": it must be this user's own, never a folder or a
// link another user planted under its predictable name.
TEST(XdgPathsTest, TheTemporaryFolderIsPrivate) {
    test::TempDir dir;
    std::string shared = dir.path() + "/shared";
    std::string victim = dir.path() + "/victim";
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(victim);
    std::string predictable = shared + "/melodrift-" + std::to_string(::getuid());
    // The link stands where the folder would be created, so the code has to notice it and choose
    // another name.
    std::filesystem::create_directory_symlink(victim, predictable);

    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string because later changes to the environment may invalidate the pointer
    // from getenv.
    std::string savedRuntime = runtime ? runtime : "";
    const char* home = std::getenv("MELODRIFT_HOME");
    std::string savedHome = home ? home : "";
    ::unsetenv("MELODRIFT_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", shared.c_str(), 1);
    {
        XdgPaths paths;
        std::string tmp = paths.temporary();
        EXPECT_NE(tmp, predictable);
        EXPECT_FALSE(tmp.empty());
        struct stat st {};
        // lstat does not follow links, so a link to a folder would fail the check below.
        ASSERT_EQ(::lstat(tmp.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
        // Without the planted link the predictable name is used, made private.
        std::filesystem::remove(predictable);
        // The same object is asked again and answers differently, so the folder is checked on each
        // call and not remembered.
        EXPECT_EQ(paths.temporary(), predictable);
        ASSERT_EQ(::lstat(predictable.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A folder others may enter is not trusted either.
        ::chmod(predictable.c_str(), 0755);
        // Mode 0755 lets others read and enter, so the predictable name is passed over although it
        // is a real folder of this user.
        EXPECT_NE(paths.temporary(), predictable);
    }
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    // The runtime folder takes precedence: TMPDIR is still set here, yet it is not used.
    EXPECT_EQ(XdgPaths().temporary(), dir.path() + "/melodrift");
    ::unsetenv("TMPDIR");
    // A variable that was unset was saved as an empty string, so empty means it must be unset
    // again.
    if (!savedRuntime.empty())
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    if (!savedHome.empty()) ::setenv("MELODRIFT_HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace md
