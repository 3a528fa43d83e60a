/*
 * Checks how raw names become file names that fit in a folder. clean() replaces or drops what a
 * name may not contain, and unusedName() adds a counter when the name is already taken. Both
 * results are held to 255 bytes, counted in bytes and not in characters.
 */
#include "downloads/DownloadFileName.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace md {
namespace {

TEST(DownloadFileNameTest, CleanedNamesStayInsideTheFolder) {
    // For "../../etc/passwd" the slashes become underscores, giving ".._.._etc_passwd", and the
    // leading dots go, leaving "_.._etc_passwd". Invalid UTF-8 is replaced byte by byte, so
    // "\xC0\xAF" gives two underscores, while the valid two-byte control character "\xC2\x85"
    // gives one.
    struct Case {
        std::string raw;
        std::string expected;
    } cases[] = {
        {"clip.mp4", "clip.mp4"},
        {"caf\xC3\xA9 \xE2\x82\xAC.mp3", "caf\xC3\xA9 \xE2\x82\xAC.mp3"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..", "download"},
        {"...", "download"},
        {".hidden.mp4", "hidden.mp4"},
        {"  spaced.mp4  ", "spaced.mp4"},
        {"a\\b.mp4", "a_b.mp4"},
        {std::string("nul\0byte.mp4", 12), "nul_byte.mp4"},
        {"line\nbreak\t\x7F.mp4", "line_break__.mp4"},
        {"c1\xC2\x85.mp4", "c1_.mp4"},
        {"bad\xFF\xC3.mp4", "bad__.mp4"},
        {"overlong\xC0\xAF.mp4", "overlong__.mp4"},
        {"", "download"},
        {"/", "_"},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadFileName::clean(c.raw), c.expected) << c.raw;
}

TEST(DownloadFileNameTest, LongNamesAreCutOnACharacterBoundaryKeepingTheExtension) {
    // 200 two-byte characters: 400 bytes before the extension.
    std::string base;
    for (int i = 0; i < 200; ++i) base += "\xC3\xA9";
    std::string cleaned = DownloadFileName::clean(base + ".mp4");
    EXPECT_EQ(cleaned.size(), 254u);  // 125 characters + ".mp4": 255 would split one
    EXPECT_TRUE(cleaned.ends_with("\xC3\xA9.mp4"));

    std::string noExtension = DownloadFileName::clean(std::string(300, 'a'));
    EXPECT_EQ(noExtension, std::string(255, 'a'));

    // An "extension" too long to be one is cut with the rest.
    std::string longExtension = DownloadFileName::clean("a." + std::string(300, 'b'));
    // The whole string is cut as if it had no extension: "a." and 253 of the 300 letters remain.
    EXPECT_EQ(longExtension.size(), 255u);
    EXPECT_EQ(longExtension.substr(0, 3), "a.b");
}

TEST(DownloadFileNameTest, UnusedNamesStayWithinTheLimitWithTheirCounter) {
    test::TempDir dir;
    EXPECT_EQ(DownloadFileName::unusedName("clip.mov", dir.path()), "clip.mov");
    dir.write("clip.mov", "x");
    EXPECT_EQ(DownloadFileName::unusedName("clip.mov", dir.path()), "clip-1.mov");

    std::string longest = std::string(251, 'a') + ".mp4";
    ASSERT_EQ(longest.size(), 255u);
    dir.write(longest, "x");
    // "…-1.mp4" would be 257 bytes: the name is shortened until it fits and is free.
    EXPECT_EQ(DownloadFileName::unusedName(longest, dir.path()), std::string(249, 'a') + ".mp4");
    dir.write(std::string(249, 'a') + ".mp4", "x");
    // 249 letters plus "-1.mp4" make exactly 255 bytes, so the counter fits without further
    // shortening.
    EXPECT_EQ(DownloadFileName::unusedName(longest, dir.path()), std::string(249, 'a') + "-1.mp4");
}

}  // namespace
}  // namespace md
