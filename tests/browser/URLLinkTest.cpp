/*
 * Checks how link text becomes an address, which sites are refused or recognised, and what a link
 * record stores. The functions tested are mostly static and take their whole input as arguments,
 * so the tests are tables of input and expected result. Site names come from the build settings,
 * so the tables hold for whatever domains the build names.
 */
#include "base/URLLink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/BuildSettings.h"
#include "tests/support/RecordingUI.h"

namespace md {
namespace {

using std::nullopt;

// Absent and empty are different inputs here: an absent referer falls back to the main document,
// while an empty one blocks that fallback.
struct NormaliseCase {
    const char* text;
    std::optional<std::string> referer;
    std::optional<std::string> mainDoc;
    const char* expected;
};

TEST(URLLinkTest, ValidateURLNormalisesAndResolves) {
    const std::string page = "http://h/dir/page.html";
    // Points that are easy to break: entities are decoded once, so &amp;amp; leaves &amp;; a "../"
    // is joined but not collapsed; spaces become "+", in the query as well; and empty text gives
    // the folder of the base page.
    const NormaliseCase cases[] = {
        // Relative links against a page and against a folder.
        {"/media/a.mp3", page, nullopt, "http://h/media/a.mp3"},
        {"b.mp3", page, nullopt, "http://h/dir/b.mp3"},
        // A folder page's links live in that folder, as in every browser.
        {"b.mp3", "http://h/dir/", nullopt, "http://h/dir/b.mp3"},
        {"b.mp3", "http://h/", nullopt, "http://h/b.mp3"},
        {"b.mp3", "http://h", nullopt, "http://h/b.mp3"},
        {"../b.mp3", "http://h/dir/sub/p.html", nullopt, "http://h/dir/sub/../b.mp3"},
        // Entities and spaces.
        {"a&amp;b c.mp3", page, nullopt, "http://h/dir/a&b+c.mp3"},
        {"http://x/a&amp;b c.mp3?q=1 2", page, nullopt, "http://x/a&b+c.mp3?q=1+2"},
        {"&amp;amp;.mp3", nullopt, nullopt, "&amp;.mp3"},
        // Absolute text is kept exactly as written.
        {"HTTP://H/A.MP3", page, nullopt, "HTTP://H/A.MP3"},
        {"rtsp://media.example:554/s.mp4", page, nullopt, "rtsp://media.example:554/s.mp4"},
        // Scheme-relative links name their own host.
        {"//cdn.example.com/a.mp3", "https://h/dir/p.html", nullopt,
         "https://cdn.example.com/a.mp3"},
        // The base's port stays; its user, query and fragment do not.
        {"a.mp3", "http://user:pw@h:8080/dir/p.html?q=1#f", nullopt, "http://h:8080/dir/a.mp3"},
        {"/a.mp3", "http://[::1]:8000/d/p", nullopt, "http://[::1]:8000/a.mp3"},
        // A query-only link addresses the page itself.
        {"?file=a.mp3", "http://h/get.php?x=1", nullopt, "http://h/get.php?file=a.mp3"},
        // Without a referer the main document is the base; a given referer wins even when it
        // cannot serve as a base.
        {"b.mp3", nullopt, page, "http://h/dir/b.mp3"},
        {"b.mp3", "", page, "b.mp3"},
        {"b.mp3", "about:blank", nullopt, "b.mp3"},
        {"b.mp3", nullopt, nullopt, "b.mp3"},
        {"", page, nullopt, "http://h/dir/"},
    };
    for (const NormaliseCase& c : cases) {
        // The views point into the strings of the case, which outlive the call; an absent value
        // stays an absent view.
        std::optional<std::string_view> referer, mainDoc;
        if (c.referer) referer = *c.referer;
        if (c.mainDoc) mainDoc = *c.mainDoc;
        EXPECT_EQ(URLLink::validateURL(c.text, referer, mainDoc), c.expected)
            << c.text << " on " << c.referer.value_or("(none)");
    }
}

TEST(URLLinkTest, RecordKeepsCookieAndStoresAbsentRefererAsEmpty) {
    URLLink withCookie("http://h/a.mp3", std::string("http://h/"), std::string("a=1"));
    EXPECT_EQ(withCookie.referer, "http://h/");
    EXPECT_EQ(withCookie.cookie, "a=1");
    URLLink bare("http://h/a.mp3", nullopt, nullopt);
    // The referer loses the difference between absent and empty, while the cookie keeps it.
    EXPECT_EQ(bare.referer, "");
    EXPECT_FALSE(bare.cookie.has_value());
}

TEST(URLLinkTest, SiteRules) {
    const std::string blocked = build::kBlockedSiteDomain;
    const std::string video = build::kVideoSiteDomain;
    struct Case {
        std::string address;
        bool blocked;
    };
    // The rule looks at the host alone. Subdomains, capitals, a port and a trailing dot still
    // match, but the domain as a user name, in the path, or without a scheme does not.
    const Case cases[] = {
        {"http://" + blocked + "/title/1", true},
        {"https://www." + blocked + "/", true},
        {"https://WWW." + blocked + ":443/x", true},
        {"http://" + blocked + "./x", true},
        {"http://" + blocked + "@elsewhere.example/", false},
        {"http://elsewhere.example/" + blocked, false},
        {blocked + "/a.mp4", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(URLLink::blockSite(c.address), c.blocked) << c.address;

    // Being on the video site is not enough for a movie link; the address also needs the movie
    // path. The other movie rule hangs on the u parameter, so the same address with v fails.
    EXPECT_TRUE(URLLink::isTubeMovieLink("http://www." + video + build::kVideoSiteMoviePath + "x"));
    EXPECT_FALSE(URLLink::isTubeMovieLink("http://www." + video + "/watch?v=x"));
    EXPECT_TRUE(URLLink::isYahooMovieLink("http://video.example/w/web/video?u=123"));
    EXPECT_FALSE(URLLink::isYahooMovieLink("http://video.example/w/web/video?v=123"));
    // The host test accepts a subdomain in capitals and refuses an empty host.
    EXPECT_TRUE(URLLink::isVideoSiteHost("M." + video));
    EXPECT_FALSE(URLLink::isVideoSiteHost(""));
}

TEST(URLLinkTest, AddToPasteboardCopiesPlainText) {
    test::RecordingUI ui;
    EXPECT_TRUE(URLLink::addToPasteboard(ui, "http://h/a b.mp3"));
    // The space is still a space: the address is copied as given, not escaped.
    EXPECT_EQ(ui.pasteboard, "http://h/a b.mp3");
}

}  // namespace
}  // namespace md
