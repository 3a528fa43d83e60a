/*
 * Checks how an address is split into parts, joined with a relative reference, and converted
 * between raw text and percent escapes. The result of parse() is tested before its parts are read,
 * since a rejected text has none. string() and path() hold the escaped form, while
 * lastPathComponent() and filePath() give decoded text.
 */
#include "platform/Url.h"

#include <gtest/gtest.h>

namespace md {
namespace {

TEST(UrlTest, ComponentsOfAnAbsoluteAddress) {
    auto url = Url::parse("HTTP://Example.com:8080/a/b%20c/clip.MP4?x=1&y=2#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->host(), "Example.com");  // kept as written, like the scheme-less parts
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->path(), "/a/b%20c/clip.MP4");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->lastPathComponent(), "clip.MP4");
    EXPECT_EQ(url->pathExtension(), "MP4");
    // The query and fragment go along with the last component, and the trailing slash stays.
    EXPECT_EQ(url->deletingLastPathComponent().string(), "http://Example.com:8080/a/b%20c/");
}

TEST(UrlTest, RejectsWhatIsNotAnAbsoluteAddress) {
    for (const char* text : {"", "clip.mp4", "/a/b", "http://"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
    EXPECT_FALSE(Url::parse(std::string("http://h/a\0b", 12)));
}

TEST(UrlTest, ResolvesRelativeReferences) {
    auto base = Url::parse("http://host/a/list.m3u8");
    ASSERT_TRUE(base);
    struct Case {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"seg.ts", "http://host/a/seg.ts"},    {"../b/seg.ts", "http://host/b/seg.ts"},
        {"/root.mp4", "http://host/root.mp4"}, {"//other/x.mp3", "http://other/x.mp3"},
        {"https://else/y", "https://else/y"},  {"?q=1", "http://host/a/list.m3u8?q=1"},
    };
    // "seg.ts" replaces the base's last component, whereas "?q=1" keeps list.m3u8 and only adds a
    // query.
    for (const auto& c : cases) {
        auto resolved = base->resolve(c.reference);
        ASSERT_TRUE(resolved) << c.reference;
        EXPECT_EQ(resolved->string(), c.expected) << c.reference;
    }
}

TEST(UrlTest, EscapesAndUnescapesAsUtf8) {
    EXPECT_EQ(Url::escape("a b/ü"), "a%20b%2F%C3%BC");
    // The second argument names characters to leave alone, so the slash survives here but became
    // %2F above.
    EXPECT_EQ(Url::escape("a b/c", "/"), "a%20b/c");
    EXPECT_EQ(Url::unescape("a%20b%2f%C3%BC"), "a b/ü");
    // Broken escapes stay as they are instead of eating what follows.
    EXPECT_EQ(Url::unescape("100%"), "100%");
    EXPECT_EQ(Url::unescape("%zz%4"), "%zz%4");
}

TEST(UrlTest, EscapesWhatAnAddressCannotHoldBeforeItIsSent) {
    // The host literals are split after \xBC because a hex escape takes in all hex digits that
    // follow, and the "c" of "cher" is one.
    struct Case {
        const char* address;
        const char* sent;
    } cases[] = {
        {"http://h/a b.mp4?x=1 2&y=3", "http://h/a%20b.mp4?x=1%202&y=3"},
        {"http://h/\xC3\xBC/\"q\"<x>|{}^`\\.ts",
         "http://h/%C3%BC/%22q%22%3Cx%3E%7C%7B%7D%5E%60%5C.ts"},
        {"http://h/tab\there\x7F", "http://h/tab%09here%7F"},
        // Escapes, "+", reserved characters and the first "#" are the address's own.
        {"http://h/a%20b+c.ts?k=v;w=%2F#frag#x", "http://h/a%20b+c.ts?k=v;w=%2F#frag%23x"},
        {"http://h/100%.ts?p=%zz", "http://h/100%25.ts?p=%25zz"},
        // The host is not escaped, and an address without a path is left alone.
        {"http://b\xC3\xBC"
         "cher.example/x y",
         "http://b\xC3\xBC"
         "cher.example/x%20y"},
        {"http://h", "http://h"},
    };
    // A percent sign is kept only before two hex digits: %20 passes through, while "100%.ts"
    // becomes "100%25.ts".
    for (const auto& c : cases) EXPECT_EQ(Url::escapeUnsafe(c.address), c.sent) << c.address;
}

TEST(UrlTest, FileAddressesRoundTripPaths) {
    Url url = Url::fromFilePath("/tmp/my music/ü.aif");
    // The third slash is the start of the path, as the host is empty.
    EXPECT_EQ(url.string(), "file:///tmp/my%20music/%C3%BC.aif");
    EXPECT_EQ(url.filePath(), "/tmp/my music/ü.aif");
    EXPECT_EQ(url.lastPathComponent(), "ü.aif");
}

TEST(UrlTest, KeepsSchemesOfItsOwn) {
    auto url = Url::parse("pagelift://form/submit?id=3");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "pagelift");
    EXPECT_EQ(url->host(), "form");
}

TEST(UrlTest, AcceptsSpacesByEscapingThem) {
    auto url = Url::parse("http://h/a b.mp4");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->string(), "http://h/a%20b.mp4");
    EXPECT_EQ(url->lastPathComponent(), "a b.mp4");
}

}  // namespace
}  // namespace md
