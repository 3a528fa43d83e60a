/*
 * Checks the table that presents a scanner's links: what its rows show, what a tap asks and what a
 * deletion changes. The table keeps to the scanner's list, so the tests add links there and then
 * look at the rows. Taps end in a callback, which here stores its arguments, and deletions are
 * observed through the fake host.
 */
#include "browser/LinksTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "browser/LinkScanner.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/browser/FakeLinkScannerHost.h"

namespace md {
namespace {

// Arguments of one callback call, copied so that a test can examine them after the tap has
// returned.
struct Question {
    std::string link;
    std::string referer;
    std::optional<std::string> cookie;
    bool canFollow;
};

class LinksTableTest : public ::testing::Test {
  protected:
    JsonSettingsStore settings;
    test::FakeLinkScannerHost host;
    LinkScanner scanner{host, settings};
    std::vector<Question> questions;
    // Declared last because it is built from the scanner, and its callback appends to questions.
    LinksTable table{scanner, [this](const std::string& link, const std::string& referer,
                                     const std::optional<std::string>& cookie, bool canFollow) {
                         questions.push_back({link, referer, cookie, canFollow});
                     }};
};

TEST_F(LinksTableTest, RowsShowFileNameAndWholeLink) {
    // The title is the last path segment, decoded and without the query; a trailing slash is
    // ignored and an empty path shows "/". "%FF" would not decode to valid UTF-8 and stays as
    // written.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/dir/a%20b.mp3", "a b.mp3"},
        {"http://h/get?file=clip.mp4", "get"},
        {"http://h/music/", "music"},
        {"http://h/", "/"},
        {"http://h", "/"},
        {"http://h/%FF.mp3", "%FF.mp3"},
    };
    for (const auto& [link, title] : cases) scanner.addLink(link, "http://h/", std::nullopt);
    ASSERT_EQ(table.numberOfRows(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        LinkRow row = table.row(i);
        EXPECT_EQ(row.title, cases[i].second) << cases[i].first;
        EXPECT_EQ(row.detail, cases[i].first);
    }
    // One past the last row gives an empty row rather than an error.
    LinkRow outside = table.row(std::size(cases));
    EXPECT_EQ(outside.title, "");
    EXPECT_EQ(outside.detail, "");
}

TEST_F(LinksTableTest, TapAsksToDownloadWithoutFollowing) {
    scanner.addLink("http://h/a.mp3", "http://h/page", std::string("sid=1"));
    table.didSelectRow(0);
    // There is only row 0, so this tap asks nothing.
    table.didSelectRow(1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].link, "http://h/a.mp3");
    EXPECT_EQ(questions[0].referer, "http://h/page");
    EXPECT_EQ(questions[0].cookie, "sid=1");
    EXPECT_FALSE(questions[0].canFollow);
}

TEST_F(LinksTableTest, DeleteRemovesEntryAndRow) {
    scanner.addLink("http://h/a.mp3", "", std::nullopt);
    scanner.addLink("http://h/b.mp3", "", std::nullopt);
    // An index beyond the list changes nothing and causes no refresh.
    table.commitDelete(5);
    EXPECT_EQ(host.reloads, 0);
    table.commitDelete(0);
    ASSERT_EQ(table.numberOfRows(), 1u);
    EXPECT_EQ(table.row(0).detail, "http://h/b.mp3");
    EXPECT_EQ(host.deletedRows, std::vector<std::size_t>{0});
    EXPECT_EQ(host.reloads, 1);
    // The scanner has forgotten the address too, so a later scan could list it again.
    EXPECT_FALSE(scanner.isDuplicateLink("http://h/a.mp3"));
}

}  // namespace
}  // namespace md
