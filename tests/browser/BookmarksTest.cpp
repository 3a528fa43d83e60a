/*
 * Checks the bookmark file format byte by byte and then the bookmarks screen that edits such a
 * file. The file tests go straight to encode, decode, save and read, with damaged input and with
 * saves that are cut off. The screen tests put a real tab on a fake web view and play the host
 * themselves: the screen asks the fixture for the current tab and tells it when to close. Preset
 * bookmarks live in the list on screen but stay out of the file, which is why many checks compare
 * the two.
 */
#include "browser/BookmarksViewController.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "browser/BookmarksHost.h"
#include "browser/WebViewController.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/browser/RecordingTabHost.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempPaths.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

using namespace std::string_literals;

// Copies the number in the byte order of the machine. On a little-endian one 256 becomes 00 01 00
// 00, the order the file uses.
std::string le32(std::int32_t value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    return std::string(raw, 4);
}

// The length counts the closing zero byte: "News" is stored with length 5. An empty text therefore
// has length 1, which keeps it apart from an absent one with length 0.
std::string record(std::string_view text) {
    return le32(static_cast<std::int32_t>(text.size() + 1)) + std::string(text) + '\0';
}

// Builds a bookmark of the user's own; the delete flag is what gets it into the file. An absent
// title or cookie is not the same as an empty one.
BookmarkLink own(std::string link, std::optional<std::string> title,
                 std::optional<std::string> cookie = std::nullopt, std::string referer = "") {
    BookmarkLink bookmark;
    bookmark.link = std::move(link);
    bookmark.title = std::move(title);
    bookmark.cookie = std::move(cookie);
    bookmark.referer = std::move(referer);
    bookmark.bCanDelete = true;
    return bookmark;
}

TEST(BookmarkFileTest, OneBookmarkInItsExactBytes) {
    // The s suffix is needed because the text holds zero bytes, at which a plain literal would
    // end. The link's length 0x0a is 10: nine characters and the closing zero.
    const std::string expected =
        "\x00\x01\x00\x00"s        // version 256
        "\x01\x00\x00\x00"s        // one record
        "\x05\x00\x00\x00News\0"s  // title
        "\x0a\x00\x00\x00http://n/\0"s
        "\x00\x00\x00\x00"s   // no referer
        "\x00\x00\x00\x00"s;  // no cookie
    // Without the delete flag this is a preset, so the file counts one record although the list
    // has two.
    BookmarkLink fixed;
    fixed.link = "http://preset/";
    const std::vector<BookmarkLink> list{fixed, own("http://n/", "News")};
    EXPECT_EQ(BookmarkFile::encode(list), expected);
    // The absent cookie reads back absent, so a second save writes the same bytes.
    const auto read = BookmarkFile::decode(expected);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], own("http://n/", "News"));
    EXPECT_EQ(BookmarkFile::encode(read), expected);
    // An empty list still writes the version and a count of zero, 8 bytes in all.
    EXPECT_EQ(BookmarkFile::encode({}), "\x00\x01\x00\x00\x00\x00\x00\x00"s);
}

TEST(BookmarkFileTest, EveryFieldSurvivesASaveAndARead) {
    test::TempDir dir;
    const std::string file = dir / "bookmarks.data";
    // The three entries cover full fields, empty texts and absent ones, since empty and absent
    // must not turn into each other.
    const std::vector<BookmarkLink> list{
        own("https://a/x?q=1", "Ä title ✓", "k=v; s=t", "https://ref/"), own("http://b/", ""s, ""s),
        own("http://c/", std::nullopt)};
    ASSERT_TRUE(BookmarkFile::save(file, list));
    const std::string first = test::TempDir::read(file);
    EXPECT_EQ(BookmarkFile::read(file), list);
    // Saving what was read has to give the same bytes, which would reveal a loss that comparing
    // the lists might miss.
    ASSERT_TRUE(BookmarkFile::save(file, BookmarkFile::read(file)));
    EXPECT_EQ(test::TempDir::read(file), first);
}

TEST(BookmarkFileTest, DamagedFilesReadAsFarAsTheyAreWhole) {
    // A record is four strings in the order title, link, referer, cookie.
    const std::string good = record("T") + record("http://t/") + record("") + record("c");
    const std::string header = le32(256) + le32(2);
    struct Case {
        const char* name;
        std::string bytes;
        size_t bookmarks;
    };
    // The stored count is an upper limit, and reading stops at the first record that is not whole.
    // In the cut case 10 bytes of the second record remain: 6 for the title "T" and 4 for the
    // link's length, with no link after it. A record with invalid UTF-8 is different: it uses up
    // one of the two counted places, is left out, and reading goes on behind it.
    const Case cases[] = {
        {"empty", "", 0},
        {"three bytes", "\x00\x01\x00"s, 0},
        {"version only", le32(256), 0},
        {"version 255", le32(255) + le32(1) + good, 0},
        {"count 0", le32(256) + le32(0) + good, 0},
        {"count -1", le32(256) + le32(-1) + good, 0},
        {"count 2^31-1, one record", le32(256) + le32(INT32_MAX) + good, 1},
        {"two whole records", header + good + good, 2},
        {"second cut inside a string", header + good + good.substr(0, 10), 1},
        {"second cut between strings", header + good + record("T") + record("http://t/"), 1},
        {"negative length", header + good + le32(-5) + "abc", 1},
        {"length past the end", header + good + le32(1000) + "abc", 1},
        {"invalid UTF-8 left out, the rest read",
         header + record("\xff\xfe") + record("http://x/") + record("") + record("") + good, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BookmarkFile::decode(c.bytes).size(), c.bookmarks);
    }
    test::TempDir dir;
    // A missing file counts as no bookmarks, as on a first start.
    EXPECT_TRUE(BookmarkFile::read(dir / "missing").empty());
}

// A process saving in a loop is killed at random moments: the file always holds one whole list.
TEST(BookmarkFileTest, AKilledSaveLeavesTheOldOrTheNewList) {
    test::TempDir dir;
    const std::string file = dir / "bookmarks.data";
    std::vector<BookmarkLink> shortList{own("http://a/", "A")};
    std::vector<BookmarkLink> longList;
    // 200 long entries against a single short one: a mixture of the two files could not equal
    // either list.
    for (int i = 0; i < 200; ++i)
        longList.push_back(own("http://b/" + std::to_string(i), std::string(300, 'x')));
    // A whole file exists before the first kill, so the old list is there to fall back on.
    ASSERT_TRUE(BookmarkFile::save(file, shortList));
    // The fixed seed repeats the same numbers of saves on each run; the exact moment of the kill
    // still varies.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // The child sends one byte through the pipe after each save, which tells the parent how
        // far it has got.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The child never leaves this loop by itself while the pipe works. If it did, it would
            // go on with the parent's tests, and _exit likewise skips destructors such as the one
            // of the shared temporary directory.
            for (long i = 0;; ++i) {
                BookmarkFile::save(file, i % 2 ? shortList : longList);
                if (::write(ready[1], "s", 1) != 1) ::_exit(1);
            }
        }
        ::close(ready[1]);
        // Somewhere within the child's first saves, wherever it is then.
        const int saves = 1 + static_cast<int>(random() % 5);
        char byte;
        // Each read blocks until one more save is done, so the kill falls after one to five saves,
        // most likely during the next.
        for (int i = 0; i < saves; ++i) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        // The child has been waited for by now, so nothing writes to the file while it is read.
        const auto read = BookmarkFile::read(file);
        EXPECT_TRUE(read == shortList || read == longList) << "round " << round;
    }
}

// --- The screen ------------------------------------------------------------------------------

class BookmarksScreenTest : public ::testing::Test, public BookmarksHost {
  protected:
    // The tab receives a factory for its web view. The fixture keeps a plain pointer to what the
    // factory made, while the tab owns it.
    BookmarksScreenTest()
        : paths(dir.path()),
          cookies(loop),
          tab(
              1,
              [this] {
                  auto made = std::make_unique<test::FakeWebView>();
                  // Script answers come back through the loop and not inside the call, so a test
                  // must run the loop before it sees their effect.
                  made->setAnswerPoster(
                      [this](std::function<void()> answer) { loop.post(std::move(answer)); });
                  view = made.get();
                  return made;
              },
              tabHost,
              WebViewController::Services{settings, loop, ui, cookies, paths, center, trust}),
          screen(BookmarksViewController::bookmarkFilename(dir.path()), *this) {
        tab.viewDidLoad();
    }

    WebViewController* currentBookmarksTab() override { return &tab; }
    // Closing is counted, and cancelAllActions ends the editing as part of it.
    void dissmissModalViewController() override {
        ++dismissed;
        screen.cancelAllActions();
    }

    std::string file() const { return BookmarksViewController::bookmarkFilename(dir.path()); }
    // Starts at row 1 because row 0 is the add row and no bookmark.
    std::vector<std::string> shownLinks() const {
        std::vector<std::string> links;
        for (size_t row = 1; row < screen.numberOfRows(); ++row)
            links.push_back(screen.row(row).detail);
        return links;
    }

    test::TempDir dir;
    test::TempPaths paths;
    test::VirtualRunLoop loop;
    test::RecordingUI ui;
    JsonSettingsStore settings;
    CookieStore cookies;
    TapAndHoldCenter center;
    HostTrust trust;
    test::RecordingTabHost tabHost;
    // Declared before the tab on purpose: members are initialised in this order, so the null
    // cannot overwrite a pointer set while the tab is built.
    test::FakeWebView* view = nullptr;
    WebViewController tab;
    BookmarksViewController screen;
    int dismissed = 0;
};

TEST_F(BookmarksScreenTest, PresetsComeFirstAndStayPut) {
    screen.updateBookmarks({"http://one/", "http://three/"});
    // Two presets and the add row make three rows.
    ASSERT_EQ(screen.numberOfRows(), 3u);
    const BookmarkRow add = screen.row(0);
    EXPECT_EQ(add.title, BookmarksViewController::kAddRowTitle);
    EXPECT_EQ(add.image, BookmarksViewController::kAddRowImage);
    EXPECT_EQ(screen.row(1).title, "http://one/");
    EXPECT_EQ(screen.row(2).image, BookmarksViewController::kBookmarkImage);
    // Neither the add row nor a preset may be edited, moved or deleted, and the refused calls must
    // leave the row count as it was.
    for (size_t row = 0; row < 3; ++row) {
        EXPECT_FALSE(screen.canEditRow(row)) << row;
        EXPECT_FALSE(screen.canMoveRow(row)) << row;
        EXPECT_FALSE(screen.deleteRow(row)) << row;
        EXPECT_FALSE(screen.moveRow(row, 1)) << row;
    }
    EXPECT_EQ(screen.numberOfRows(), 3u);
}

TEST_F(BookmarksScreenTest, TheAddRowBookmarksTheShownPageWithItsTitle) {
    screen.updateBookmarks({"http://one/"});
    view->setScriptAnswer("document.title", "News");
    ASSERT_TRUE(view->open("http://news.example/today"));
    EXPECT_EQ(screen.row(0).detail, "http://news.example/today");
    screen.didSelectRow(0);
    // The title is asked of the page by a script, so the bookmark is complete once the posted
    // answer has run.
    loop.runPending();
    ASSERT_EQ(screen.numberOfRows(), 3u);
    EXPECT_EQ(screen.row(2).title, "News");
    EXPECT_EQ(screen.row(2).detail, "http://news.example/today");
    EXPECT_TRUE(screen.canEditRow(2));
    // The preset is on the screen but not in the file.
    EXPECT_EQ(BookmarkFile::read(file()),
              std::vector<BookmarkLink>{own("http://news.example/today", "News")});

    // Deleting the last own bookmark leaves the header alone.
    EXPECT_TRUE(screen.deleteRow(2));
    EXPECT_EQ(test::TempDir::read(file()), le32(256) + le32(0));
}

TEST_F(BookmarksScreenTest, OpeningABookmarkLoadsItInTheTabAndClosesTheScreen) {
    ASSERT_TRUE(view->open("http://before.example/"));
    screen.addBookmark("http://saved.example/page", "Saved");
    screen.editTableBtn();
    EXPECT_STREQ(screen.editButtonTitle(), BookmarksViewController::kDone);
    // Both counters may already have moved while the first page was opened, so they are compared
    // with their values here.
    const int stopsBefore = view->stopCount();
    const int clearsBefore = tabHost.statusUpdates;
    screen.didSelectRow(1);
    EXPECT_EQ(view->stopCount(), stopsBefore + 1);
    EXPECT_GT(tabHost.statusUpdates, clearsBefore);
    ASSERT_FALSE(view->loads().empty());
    EXPECT_EQ(view->loads().back().request.url, "http://saved.example/page");
    // This bookmark was added without a referer, so the request must not carry the header at all.
    EXPECT_FALSE(view->loads().back().request.headers.has("Referer"));
    EXPECT_EQ(tab.headerBar().urlText, "http://saved.example/page");
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(screen.isEditing());
    EXPECT_STREQ(screen.editButtonTitle(), BookmarksViewController::kEdit);
}

TEST_F(BookmarksScreenTest, MovesChangeTheScreenUntilTheNextRebuildAndTheFileForGood) {
    screen.updateBookmarks({"http://fixed/"});
    screen.addBookmark("http://a/", "A");
    screen.addBookmark("http://b/", "B");
    // B above the fixed bookmark, then onto the add row (which changes nothing).
    EXPECT_TRUE(screen.moveRow(3, 1));
    EXPECT_FALSE(screen.moveRow(1, 0));
    EXPECT_EQ(shownLinks(), (std::vector<std::string>{"http://b/", "http://fixed/", "http://a/"}));
    // The file skips the fixed bookmark but takes over the new order of the others, B before A.
    EXPECT_EQ(BookmarkFile::read(file()),
              (std::vector<BookmarkLink>{own("http://b/", "B"), own("http://a/", "A")}));
    // A rebuild puts the presets first again; B stays before A because that order was kept.
    screen.updateBookmarks({"http://fixed/"});
    EXPECT_EQ(shownLinks(), (std::vector<std::string>{"http://fixed/", "http://b/", "http://a/"}));
}

TEST_F(BookmarksScreenTest, AFailedSaveLeavesThePreviousFileWhole) {
    screen.addBookmark("http://a/", std::string(100, 'a'));
    // Kept as raw bytes, so that even a partial write would be noticed afterwards.
    const std::string before = test::TempDir::read(file());
    {
        // A full disk: the new list does not fit.
        test::FileSizeLimit full(before.size() + 50);
        // The failed save is reported to the caller, not swallowed.
        EXPECT_FALSE(screen.addBookmark("http://b/", std::string(100, 'b')));
    }
    EXPECT_EQ(test::TempDir::read(file()), before);
    EXPECT_EQ(BookmarkFile::read(file()).size(), 1u);
}

}  // namespace
}  // namespace md
