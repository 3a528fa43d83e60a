/*
 * Drives the `bookmarks` and `useragent` commands through runProgram and checks their exit status
 * and both output streams. State passes from one run to the next only through the temporary home
 * named in MELODRIFT_HOME, so the order of runs within a test matters. Bookmark results are also
 * read back from the data file, and the identities are compared with the program's own table.
 */
#include <gtest/gtest.h>

#include <string>

#include "browser/BookmarkLink.h"
#include "browser/UserAgentViewController.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::CommandResult;
using test::runProgram;
using test::TempDir;

class BookmarksCommandTest : public ::testing::Test {
  protected:
    // Two presets with a gap in their keys: the list still numbers them 1 and 2, so the user's own
    // bookmarks start at 3.
    BookmarksCommandTest() {
        home.write("config/settings.json",
                   R"({"url-1": "preset.example", "url-3": "https://third.example/"})");
    }

    CommandResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "bookmarks");
        return runProgram("melodrift", args, {{"MELODRIFT_HOME", home.path()}});
    }
    // Holds the user's own bookmarks without the presets, so stored()[0] is number 3 in the list.
    std::vector<BookmarkLink> stored() const {
        return BookmarkFile::read(home / "Library/Private/bookmarks.data");
    }

    TempDir home;
};

TEST_F(BookmarksCommandTest, ListsAddsMovesAndRemovesOwnBookmarks) {
    EXPECT_EQ(run({"add", "https://a.example/x", "Page A"}).status, 0);
    EXPECT_EQ(run({"add", "b.example"}).status, 0);
    auto listed = run({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out,
              "1*\thttp://preset.example\thttp://preset.example\n"
              "2*\thttps://third.example/\thttps://third.example/\n"
              "3\tPage A\thttps://a.example/x\n"
              "4\t\thttp://b.example\n");
    EXPECT_EQ(run({}).out, listed.out);

    // Numbers count the presets: 4 and 3 are stored entries 1 and 0. After the move b.example is 3
    // and Page A is 4, so removing 4 must leave b.example.
    EXPECT_EQ(run({"move", "4", "3"}).status, 0);
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].link, "http://b.example");
    EXPECT_EQ(run({"remove", "4"}).status, 0);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].link, "http://b.example");
}

TEST_F(BookmarksCommandTest, PresetsAndNonsenseAreRefused) {
    ASSERT_EQ(run({"add", "https://a.example/"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // With two presets and one own bookmark, 3 is the one number that may be changed. Status 1
    // answers a well-formed number that can't be acted on, 2 an argument that makes no sense.
    const Case cases[] = {
        {{"remove", "1"}, 1},  // a preset site
        {{"move", "2", "3"}, 1},
        {{"remove", "9"}, 1},
        {{"remove", "0"}, 1},
        {{"move", "3", "7"}, 1},
        {{"remove", "x"}, 2},
        {{"add", "javascript:alert(1)"}, 2},
        {{"add", "file:///etc/passwd"}, 2},
        {{"frob"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].link, "https://a.example/");
}

TEST(UserAgentCommandTest, ListsTheIdentitiesAndStoresOneForTheNextStart) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    auto listed = runProgram("melodrift", {"useragent"}, env);
    EXPECT_EQ(listed.status, 0);
    const auto& table = UserAgentViewController::identities();
    // A fresh start presents itself as the first.
    EXPECT_EQ(
        listed.out.rfind(std::string("1*\t") + table[0].name + "\t" + table[0].text + "\n", 0), 0u)
        << listed.out;

    auto chosen = runProgram("melodrift", {"useragent", "3"}, env);
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.out.find("next start"), std::string::npos);
    auto stored = runProgram("melodrift", {"settings", "get", "userAgent"}, env);
    // Choice 3 is table[2], and the setting keeps the identity's text, not its number.
    EXPECT_EQ(stored.out, std::string(table[2].text) + "\n");
    EXPECT_NE(runProgram("melodrift", {"useragent"}, env).out.find("3*\tLike FireFox"),
              std::string::npos);
    // 0 and 5 lie just outside the accepted numbers; 12 would pass if only its first digit were
    // read.
    for (const char* bad : {"0", "5", "x", "12"})
        EXPECT_EQ(runProgram("melodrift", {"useragent", bad}, env).status, 2) << bad;
}

}  // namespace
}  // namespace md
