#include "downloads/PointerParsers.h"

#include <gtest/gtest.h>

#include "downloads/movFormat.h"
#include "tests/support/PointerFixtures.h"

namespace md {
namespace {

using test::referenceMovie;

TEST(PointerParsersTest, QtlNamesTheAddressAfterTheMarker) {
    std::string qtl =
        "<?xml version=\"1.0\"?>\n<?quicktime type=\"application/x-quicktime-media-link\"?>\n"
        "<embed src=\"http://media.example/clip.mov\" autoplay=\"true\" />\n";
    EXPECT_EQ(PointerParsers::parseQTL(qtl), "http://media.example/clip.mov");

    // The marker must start within the first 200 bytes.
    std::string late = std::string(250, ' ') + "application/x-quicktime-media-link " +
                       "<embed src=\"http://media.example/clip.mov\" />";
    EXPECT_FALSE(PointerParsers::parseQTL(late));
    EXPECT_FALSE(PointerParsers::parseQTL("short"));
    // A start text without its closing quote yields nothing.
    EXPECT_FALSE(PointerParsers::parseQTL(
        "application/x-quicktime-media-link <embed src=\"http://no-end-quote............"));
    EXPECT_FALSE(PointerParsers::parseQTL("application/x-quicktime-media-link, no embed here"));
}

TEST(PointerParsersTest, MasterPlaylistYieldsTheFirstBestVariant) {
    std::string master =
        "#EXTM3U\n"
        "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=300000\nlow/index.m3u8\n"
        "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=800000\nmid/index.m3u8\n"
        "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=800000\nalt/index.m3u8\n";
    EXPECT_EQ(PointerParsers::parseM3U(master, "http://host/a/master.m3u8", std::nullopt),
              (std::vector<std::string>{"http://host/a/mid/index.m3u8"}));
    // A master playlist whose last line has no line end still names its variant.
    EXPECT_EQ(PointerParsers::parseM3U("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=500000\nonly.m3u8",
                                       "http://host/a/master.m3u8", std::nullopt),
              (std::vector<std::string>{"http://host/a/only.m3u8"}));
    // A variant announcing bandwidth 0 is never chosen.
    EXPECT_TRUE(PointerParsers::parseM3U("#EXT-X-STREAM-INF:BANDWIDTH=0\nzero.m3u8\n",
                                         "http://host/a/master.m3u8", std::nullopt)
                    .empty());
}

TEST(PointerParsersTest, BandwidthIsReadFromTheAttributeOfThatExactName) {
    // Each master lists a low and a high variant; the high one must win. Attribute names that
    // end in "BANDWIDTH" and quoted values that contain the text are not the attribute.
    struct Case {
        const char* name;
        const char* low;
        const char* high;
    } cases[] = {
        {"average first", "AVERAGE-BANDWIDTH=9000000,BANDWIDTH=100000", "BANDWIDTH=800000"},
        {"average after", "BANDWIDTH=100000,AVERAGE-BANDWIDTH=9000000", "BANDWIDTH=800000"},
        {"quoted text", "CODECS=\"avc1,BANDWIDTH=9000000\",BANDWIDTH=100000",
         "CODECS=\"mp4a.40.2\",BANDWIDTH=800000"},
        {"spaced and late", "PROGRAM-ID=1, BANDWIDTH=100000",
         "RESOLUTION=640x360,BANDWIDTH=800000"},
    };
    for (const auto& c : cases) {
        std::string master = std::string("#EXTM3U\n#EXT-X-STREAM-INF:") + c.low + "\nlow.m3u8\n" +
                             "#EXT-X-STREAM-INF:" + c.high + "\nhigh.m3u8\n";
        EXPECT_EQ(PointerParsers::parseM3U(master, "http://host/a/master.m3u8", std::nullopt),
                  (std::vector<std::string>{"http://host/a/high.m3u8"}))
            << c.name;
    }
}

TEST(PointerParsersTest, MediaPlaylistYieldsEverySegmentInOrder) {
    struct Case {
        const char* playlist;
        std::vector<std::string> expected;
    } cases[] = {
        {"#EXTM3U\n#EXTINF:10,\nseg.ts\n", {"http://host/a/seg.ts"}},
        {"#EXTINF:10,\r\nseg1.ts\r\n\r\n#EXTINF:10,\r\nhttp://cdn/seg2.ts\r\n",
         {"http://host/a/seg1.ts", "http://cdn/seg2.ts"}},
        // What an address cannot hold is escaped, not turned into "+".
        {"my seg.ts\nhttp://cdn/b c.ts?q=x y\n",
         {"http://host/a/my%20seg.ts", "http://cdn/b%20c.ts?q=x%20y"}},
        // Byte ranges of one file collapse into the file.
        {"file.mp4/range/0-999\nfile.mp4/range/1000-1999\n", {"http://host/a/file.mp4"}},
        // Lines without a media word are not media; a last line without its end still counts.
        {"readme.txt\nlast.ts", {"http://host/a/last.ts"}},
        {"#EXTINF:10,\nseg1.ts\r\nseg2.ts\r", {"http://host/a/seg1.ts", "http://host/a/seg2.ts"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PointerParsers::parseM3U(c.playlist, "http://host/a/list.m3u8", std::nullopt),
                  c.expected)
            << c.playlist;
    }
    // Without a playlist address, relative lines resolve against the page.
    EXPECT_EQ(PointerParsers::parseM3U("seg.ts\n", std::nullopt, "http://page/dir/index.html"),
              (std::vector<std::string>{"http://page/dir/seg.ts"}));
}

TEST(PointerParsersTest, HtmlPatternRunsToTheNextQuoteWithoutBackslashes) {
    std::string pattern = "http:\\/\\/media.example\\/";
    std::string page =
        "<script>var v = {\"url\":\"http:\\/\\/media.example\\/v\\/1.mp4\"};</script>";
    EXPECT_EQ(PointerParsers::parseHTML(page, pattern), "http://media.example/v/1.mp4");
    EXPECT_FALSE(PointerParsers::parseHTML("", pattern));
    EXPECT_FALSE(PointerParsers::parseHTML(pattern, pattern));
    EXPECT_FALSE(PointerParsers::parseHTML("<html>nothing</html>", pattern));
    // No closing quote: the rest of the page.
    EXPECT_EQ(PointerParsers::parseHTML("x " + pattern + "a", pattern), "http://media.example/a");
}

TEST(MovFormatTest, ReadsTheDataReferenceOfAReferenceMovie) {
    movFormat reader;
    EXPECT_EQ(reader.readMOV(referenceMovie("clip2.mov", 15000)), "clip2.mov");
    EXPECT_EQ(reader.readMOV(referenceMovie("http://h/x.mov", 0)), "http://h/x.mov");
}

TEST(MovFormatTest, AnythingElseIsNotAReference) {
    movFormat reader;
    std::string good = referenceMovie("clip2.mov", 0);
    EXPECT_FALSE(reader.readMOV(good.substr(0, 39)));  // under 40 bytes
    std::string wrongAtom = good;
    wrongAtom.replace(12, 4, "mvhd");
    EXPECT_FALSE(reader.readMOV(wrongAtom));
    std::string wrongType = good;
    wrongType.replace(36, 4, "alis");
    EXPECT_FALSE(reader.readMOV(wrongType));
    std::string truncated = good.substr(0, good.size() - 3);  // fewer than N bytes left
    EXPECT_FALSE(reader.readMOV(truncated));
    std::string huge = good;
    huge.replace(40, 4, std::string("\xff\xff\xff\xff", 4));
    EXPECT_FALSE(reader.readMOV(huge));
}

}  // namespace
}  // namespace md
