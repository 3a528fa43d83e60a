/*
 * Feeds small HTML pages to a link scanner and checks which addresses it lists, in which order,
 * and what it tells its host. The fixture holds one scanner whose list grows from scan to scan,
 * while the table-driven and random tests build a new scanner per page so that earlier finds
 * cannot affect the result. The fake host supplies the cookie and counts refreshes and deleted
 * rows. The last test checks the scanner against a simple reference scan on generated pages.
 */
#include "browser/LinkScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/browser/CandidatePaths.h"
#include "tests/browser/FakeLinkScannerHost.h"
#include "tests/browser/NaiveLinkScan.h"

namespace md {
namespace {

const std::string kPage = "http://h/dir/page.html";

using Path = LinkCandidateFilter::Path;

// Every test runs on each way of finding candidate positions; they must list the same links.
class LinkScannerTest : public ::testing::TestWithParam<Path> {
  protected:
    // Skipping or failing an assertion here keeps the test body from running. The fixture's
    // members are built before this is called, so a scanner is constructed even for a path that is
    // then skipped.
    void SetUp() override {
        if (!LinkCandidateFilter::supports(GetParam()))
            GTEST_SKIP() << "this processor lacks the instructions of this path";
        // A path the processor runs is taken as asked, not replaced by another.
        ASSERT_EQ(LinkCandidateFilter(GetParam()).path(), GetParam());
    }

    // Scans `body` inside a minimal HTML document and returns the whole list afterwards.
    std::vector<std::string> scan(const std::string& body, const std::string& referer = kPage) {
        // The wrapper puts the "html" marker at the front and makes the page longer than ten
        // bytes, so a short body is not turned away by the page checks that
        // RejectedPagesLeaveListAndTableAlone covers.
        scanner.parseHtml("<html><body>" + body + "</body></html>", referer);
        return listed();
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const URLLink& link : scanner.links().items()) out.push_back(link.link);
        return out;
    }

    // Members are initialised in the order of declaration, and the scanner's initialiser uses the
    // host and the settings, so it has to stay last.
    JsonSettingsStore settings;
    test::FakeLinkScannerHost host;
    LinkScanner scanner{host, settings, GetParam()};
};

using Links = std::vector<std::string>;

// The referer comes last and has a default, so a case names it only when it differs from kPage, as
// the one for a page without a host does.
struct ScanCase {
    const char* what;
    std::string body;
    Links expected;
    std::string referer = kPage;
};

TEST_P(LinkScannerTest, FindsMediaLinksByPatternAndExtension) {
    const std::string video = build::kVideoSiteDomain;
    // "Forced" cases are listed without a media extension; the others need one at the end of the
    // address. So "?file=clip.mp4" counts, but "?file=clip.mp4&x=1" does not. Where scanning
    // resumes, the quote that closes a.mp3 is also the one that opens the next pattern, "http:, so
    // stepping past it would lose b.wav. The watchNow bodies contain a parenthesis followed by a
    // quote, which would end a plain raw string, hence the x delimiter.
    const ScanCase cases[] = {
        {"absolute path", R"(<a href="/media/a.mp3">)", {"http://h/media/a.mp3"}},
        {"page-relative", R"(<a href="b.mp3">)", {"http://h/dir/b.mp3"}},
        {"entity and space", R"(<a href="a&amp;b c.mp3">)", {"http://h/dir/a&b+c.mp3"}},
        {"query extension",
         R"(<a href="http://h/get?file=clip.mp4">)",
         {"http://h/get?file=clip.mp4"}},
        {"query extension with a further parameter",
         R"(<a href="http://h/get?file=clip.mp4&x=1">)",
         {}},
        {"not media", R"(<a href="page.html">x</a><a href="/">)", {}},
        {"quoted address in a script",
         R"(<script>var u = "http://x.example/y.MOV";</script>)",
         {"http://x.example/y.MOV"}},
        {"rtsp address", R"(<param value="rtsp://x.example/s.3gp">)", {"rtsp://x.example/s.3gp"}},
        {"embed", R"(<embed src="clip.flv" width=1>)", {"http://h/dir/clip.flv"}},
        {"player frame is forced",
         R"(<div class="video-player"><iframe src="http://v.example/e/1">)",
         {"http://v.example/e/1"}},
        {"embed frame is forced",
         R"(<iframe src="/embed/video/12345" width=1>)",
         {"http://h/embed/video/12345"}},
        {"watchNow with media",
         R"x(<a onclick="watchNow('http://x.example/a.mp4')">)x",
         {"http://x.example/a.mp4"}},
        {"watchNow is not forced", R"x(<a onclick="watchNow('http://x.example/page')">)x", {}},
        {"yahoo movie",
         R"(<a href="http://x.example/w/web/video?u=7">)",
         {"http://x.example/w/web/video?u=7"}},
        {"video-site movie",
         R"(<a href="http://www.)" + video + R"(/v/abc">)",
         {"http://www." + video + "/v/abc"}},
        {"scanning resumes at the closing quote",
         R"(<a href="a.mp3"http://x.example/b.wav">)",
         {"http://h/dir/a.mp3", "http://x.example/b.wav"}},
        {"duplicates once, case-sensitive",
         R"(<a href="HTTP://H/A.MP3"><a href="http://h/A.MP3"><a href="http://h/A.MP3">)",
         {"HTTP://H/A.MP3", "http://h/A.MP3"}},
        {"invalid UTF-8 is skipped, the rest is not",
         "<a href=\"\xff\xfe.mp3\"><a href=\"\xc3\xa9t\xc3\xa9.mp3\">",
         {"http://h/dir/\xc3\xa9t\xc3\xa9.mp3"}},
        {"image without the setting", R"(<img><a href="p.png">)", {}},
        {"link into the blocked site",
         R"(<a href="http://www.)" + std::string(build::kBlockedSiteDomain) + R"(/a.mp4">)",
         {}},
        {"video source without extension is forced",
         R"(<video controls width="1" src="movie?id=3">)",
         {"http://h/dir/movie?id=3"}},
        {"video tag closed before its source",
         R"(<video controls><source src="a.mp4"></video>)",
         {}},
        {"video source in single quotes", R"(<video src="'a.mp4'">)", {}},
        {"video source of a page without a host", R"(<video src="a.mp4">)", {}, ""},
    };
    for (const ScanCase& c : cases) {
        // A new scanner per case keeps the list to this page's links; with a shared one, later
        // cases would also see the earlier addresses.
        LinkScanner fresh(host, settings, GetParam());
        fresh.parseHtml("<html><body>" + c.body + "</body></html>", c.referer);
        Links found;
        for (const URLLink& link : fresh.links().items()) found.push_back(link.link);
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

TEST_P(LinkScannerTest, RecordsRefererAndCookieAndRefreshesOncePerScan) {
    host.cookie = "sid=42";
    scan(R"(<a href="a.mp3"><a href="b.mp3">)");
    ASSERT_EQ(scanner.links().size(), 2u);
    EXPECT_EQ(scanner.links()[1].referer, kPage);
    EXPECT_EQ(scanner.links()[1].cookie, "sid=42");
    // Two links were added, but the table is refreshed once, at the level of the scan and not of
    // the link.
    EXPECT_EQ(host.reloads, 1);

    // A missing cookie is recorded as no value rather than as empty text. The new link is at index
    // 2 because the two from the first scan are still listed.
    host.cookie.reset();
    scan(R"(<a href="c.mp3">)");
    EXPECT_FALSE(scanner.links()[2].cookie.has_value());
    EXPECT_EQ(host.reloads, 2);
}

// Duplicates are judged against the list kept from earlier scans, not just within one page, and
// the links already listed keep their places.
TEST_P(LinkScannerTest, RescanAddsOnlyNewLinks) {
    scan(R"(<a href="a.mp3">)");
    scan(R"(<a href="a.mp3"><a href="b.mp3">)");
    EXPECT_EQ(listed(), (Links{"http://h/dir/a.mp3", "http://h/dir/b.mp3"}));
}

TEST_P(LinkScannerTest, ScanForImagesSetting) {
    // The setting is changed after the scanner was built and still takes effect on the next scan.
    // The bmp link stays out even so, and q.JPEG shows that the extension matches in either case
    // while the address keeps its spelling.
    settings.setBool(keys::kScanForImages, true);
    EXPECT_EQ(scan(R"(<a href="p.png"><a href="q.JPEG"><a href="r.bmp">)"),
              (Links{"http://h/dir/p.png", "http://h/dir/q.JPEG"}));
}

TEST_P(LinkScannerTest, RejectedPagesLeaveListAndTableAlone) {
    const std::string link = R"(<a href="a.mp3">)";
    struct Case {
        const char* what;
        std::string page;
        std::string referer;
    };
    // The short page is nine bytes long. In the third page the marker starts at position 100, one
    // too late. The last has neither "html" nor "HTML", the two spellings accepted in this file.
    const Case cases[] = {
        {"blocked site", "<html>" + link,
         "https://m." + std::string(build::kBlockedSiteDomain) + "/x"},
        {"under ten bytes", "<html>a.m", kPage},
        {"marker after the first hundred bytes", std::string(100, ' ') + "html" + link, kPage},
        {"marker in mixed case", "<Html>" + link, kPage},
    };
    for (const Case& c : cases) {
        scanner.parseHtml(c.page, c.referer);
        EXPECT_TRUE(scanner.links().empty()) << c.what;
        // A rejected page must return before the refresh, unlike an accepted page that happens to
        // hold no links.
        EXPECT_EQ(host.reloads, 0) << c.what;
    }
    // A marker starting at position 99 still counts, and an empty scan still refreshes.
    scanner.parseHtml(std::string(99, ' ') + "HTML" + link, kPage);
    EXPECT_EQ(listed(), Links{"http://h/dir/a.mp3"});
    scanner.parseHtml("<html></html>", kPage);
    // One refresh for the page with the marker at 99 and one for the empty page; the four rejected
    // pages added none.
    EXPECT_EQ(host.reloads, 2);
}

TEST_P(LinkScannerTest, UnterminatedLinksAtTheEndOfThePage) {
    // Each page breaks off at a different stage: inside an address, before the opening quote,
    // before any src, or in the middle of a multi-byte character. Even a complete extension is not
    // enough without the closing quote, and a video source, otherwise forced, is dropped too.
    const std::string cases[] = {
        R"(<html> <a href="http://x.example/a.mp3)",
        R"x(<html> <a onclick="watchNow('http://x.example/a.mp3)x",
        R"(<html> <video src="http://x.example/a.mp4)",
        R"(<html> <video controls src=)",
        R"(<html> <video controls)",
        "<html> <a href=\"\xe2\x82",
    };
    for (const std::string& page : cases) {
        scanner.parseHtml(page, kPage);
        EXPECT_TRUE(scanner.links().empty()) << page;
    }
    // A link whose quote is the last byte of the page is cut.
    scanner.parseHtml(R"(<html> <a href="a.mp3")", kPage);
    EXPECT_EQ(listed(), Links{"http://h/dir/a.mp3"});
}

TEST_P(LinkScannerTest, ManyLinksKeepDiscoveryOrderAndStayUnique) {
    std::string body;
    // The second round repeats the first, so the page holds 6000 anchors but only 3000 different
    // addresses.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3000; ++i) body += "<a href=\"/m/" + std::to_string(i) + ".mp3\">";
    scan(body);
    ASSERT_EQ(scanner.links().size(), 3000u);
    EXPECT_EQ(scanner.links()[0].link, "http://h/m/0.mp3");
    EXPECT_EQ(scanner.links()[2999].link, "http://h/m/2999.mp3");
    // The index follows removals: a removed address can be found again, the others cannot.
    scanner.removeLink("http://h/m/10.mp3");
    EXPECT_FALSE(scanner.isDuplicateLink("http://h/m/10.mp3"));
    EXPECT_TRUE(scanner.isDuplicateLink("http://h/m/11.mp3"));
    // Removal moved the later links up by one, leaving 2999. The rescan finds just 10.mp3 missing
    // and appends it, so it ends up at index 2999 instead of its old place.
    scan(body);
    EXPECT_EQ(scanner.links().size(), 3000u);
    EXPECT_EQ(scanner.links()[2999].link, "http://h/m/10.mp3");
}

TEST_P(LinkScannerTest, GetStringCutsUpToTheQuote) {
    // The first address starts at 5 and its closing quote is at 9; the second starts at 20 and its
    // quote is the last byte. The result is the position of the quote itself, from where a scan
    // can go on.
    const std::string data = R"(src="clip"tail src="http://x.example/a.mp4")";
    EXPECT_EQ(scanner.getString(5, data, kPage, false), 9u);
    EXPECT_TRUE(scanner.links().empty());
    // The last argument forces the link: "clip" has no media extension and was passed over by the
    // call with false.
    EXPECT_EQ(scanner.getString(5, data, kPage, true), 9u);
    EXPECT_EQ(listed(), Links{"http://h/dir/clip"});
    EXPECT_EQ(scanner.getString(20, data, kPage, false), data.size() - 1);
    EXPECT_EQ(listed(), (Links{"http://h/dir/clip", "http://x.example/a.mp4"}));
    // Starting at the end, there is no quote to find, and the result is the size of the data.
    EXPECT_EQ(scanner.getString(data.size(), data, kPage, true), data.size());
}

// The extension has to be given in capitals: "mp3" is refused, so a caller must convert it first.
// Image extensions count only while the image setting is on.
TEST_P(LinkScannerTest, MediaExtensions) {
    const std::pair<const char*, bool> cases[] = {
        {"MP3", true},  {"3GP", true},  {"H264", true}, {"TS", true},
        {"AIFC", true}, {"NZB", true},  {"M3U8", true}, {"mp3", false},
        {"OGG", false}, {"JPG", false}, {"", false},
    };
    for (const auto& [ext, media] : cases) EXPECT_EQ(scanner.isMediaExt(ext), media) << ext;
    settings.setBool(keys::kScanForImages, true);
    EXPECT_TRUE(scanner.isMediaExt("JPG"));
    EXPECT_TRUE(scanner.isMediaExt("GIF"));
}

TEST_P(LinkScannerTest, AddAndRemoveLinks) {
    EXPECT_FALSE(scanner.addLink("https://" + std::string(build::kBlockedSiteDomain) + "/a.mp4",
                                 kPage, std::nullopt));
    // Unlike a page scan, addLink does not look for duplicates: a.mp3 goes in twice, giving a, b,
    // a. It returns true for both, and leaves refreshing the table to the caller. False is the
    // answer for an address on the blocked site.
    EXPECT_TRUE(scanner.addLink("http://h/a.mp3", kPage, std::nullopt));
    EXPECT_TRUE(scanner.addLink("http://h/b.mp3", std::nullopt, std::nullopt));
    EXPECT_TRUE(scanner.addLink("http://h/a.mp3", kPage, std::nullopt));
    EXPECT_EQ(scanner.links()[1].referer, "");
    EXPECT_EQ(host.reloads, 0);

    // Addresses are compared case-sensitively, so nothing matches here and the table is left
    // alone.
    scanner.removeLink("http://h/A.mp3");
    EXPECT_EQ(host.reloads, 0);
    scanner.removeLink("http://h/a.mp3");
    // Both copies of a.mp3 go, the later one first: deleting row 2 does not shift row 0, whereas
    // the other order would make the second index wrong. The two deletions share one refresh.
    EXPECT_EQ(host.deletedRows, (std::vector<std::size_t>{2, 0}));
    EXPECT_EQ(listed(), Links{"http://h/b.mp3"});
    EXPECT_EQ(host.reloads, 1);

    scanner.clearAllLinks();
    EXPECT_TRUE(scanner.links().empty());
    EXPECT_EQ(host.reloads, 2);
    // Clearing the list also asks the host to queue another scan of its page.
    EXPECT_EQ(host.queuedScans, 1);
}

// Patterns at every offset from the start and from the end of the page, so that each lands at
// every position of a candidate block and in the short tail after the last block.
TEST_P(LinkScannerTest, FindsPatternsAtEveryAlignment) {
    for (std::size_t pad = 0; pad < 70; ++pad) {
        for (std::size_t tail = 0; tail < 40; tail += 3) {
            LinkScanner fresh(host, settings, GetParam());
            // The video source is forced and comes first, so the list must hold exactly two links
            // with a.mp3 second. With a tail of 0 its closing quote is the last byte of the page.
            fresh.parseHtml("<html>" + std::string(pad, 'x') +
                                "<video src=\"v\"><a href=\"a.mp3\"" + std::string(tail, 'y'),
                            kPage);
            ASSERT_EQ(fresh.links().size(), 2u) << pad << " " << tail;
            EXPECT_EQ(fresh.links()[1].link, "http://h/dir/a.mp3");
        }
    }
}

// Random pages built from pattern pieces and near misses, compared with the obvious scan.
TEST_P(LinkScannerTest, AgreesWithThePositionByPositionScan) {
    // Besides whole patterns there are beginnings of them, such as "hre" and "<vi", which must not
    // count as matches by themselves but may join with the following piece. "\xff" makes an
    // address invalid UTF-8.
    const char* const kPieces[] = {"href=\"",
                                   "\"http:",
                                   "\"rtsp:",
                                   "embed src=\"",
                                   "video-player\"><iframe src=\"",
                                   "<iframe src=\"/embed/video/",
                                   "watchNow('",
                                   "<video ",
                                   "src=\"",
                                   "\"",
                                   "'",
                                   ">",
                                   "a.mp3",
                                   "/x/",
                                   "b.PNG",
                                   "?f=c.mp4",
                                   "&amp;",
                                   " ",
                                   "html",
                                   "\xff",
                                   "\xc3\xa9",
                                   "//cdn.example/",
                                   "http://h2/",
                                   "video",
                                   "watched",
                                   "three",
                                   "embed",
                                   "<vi",
                                   "hre",
                                   "\"ht",
                                   "w/web/video?u=",
                                   "youtube.com/v/",
                                   "netflix.com",
                                   ".mov",
                                   "x"};
    // A fixed seed produces the same pages on every run and path, so a failure can be repeated.
    std::uint64_t state = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps at 64 bits by definition, which this generator relies on. The
        // shift drops the low bits, the least random ones in a generator of this kind.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33);
    };
    // Needed for the "b.PNG" piece to yield links.
    settings.setBool(keys::kScanForImages, true);
    for (int round = 0; round < 3000; ++round) {
        std::string page = "<html>";
        // Gives 0 to 39 pieces; with 0 the page is just "<html>", six bytes and so below the
        // accepted length.
        std::size_t pieces = next() % 40;
        for (std::size_t i = 0; i < pieces; ++i) page += kPieces[next() % std::size(kPieces)];
        // About one page in four has no referer, so relative addresses have no host to be
        // completed with.
        std::string referer = next() % 4 == 0 ? std::string() : kPage;
        LinkScanner fresh(host, settings, GetParam());
        fresh.parseHtml(page, referer);
        Links found;
        for (const URLLink& link : fresh.links().items()) found.push_back(link.link);
        // The reference scan borrows the extension check of the scanner under test, so the two
        // agree on extensions by construction; MediaExtensions checks those separately.
        auto expected = test::naiveLinkScan(
            page, referer, [&](std::string_view ext) { return fresh.isMediaExt(ext); });
        ASSERT_EQ(found, expected) << page;
    }
}

// Without this the TEST_P bodies would not run. The name function ends each test's name with its
// path, for example Paths/LinkScannerTest.MediaExtensions/Sse2.
INSTANTIATE_TEST_SUITE_P(Paths, LinkScannerTest, test::allCandidatePaths(),
                         test::candidatePathName);

}  // namespace
}  // namespace md
