/*
 * Checks how the raw name of an archive entry becomes text and then path components. decode() is
 * compared with a hand-written table, then with the system's iconv for the high half of the code
 * page. components() and namesFolder() get names that are already readable. An empty component
 * list means the name holds nothing to create, while nullopt means it is refused.
 */
#include "files/ZipEntryName.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

namespace md {
namespace {

using Parts = std::optional<std::vector<std::string>>;

// In a\xc3 the last byte opens a two-byte sequence that has no second byte, so 0xC3 is read from
// the code page as U+251C. The bytes c3 a9 form a complete sequence and pass through unchanged.
TEST(ZipEntryNameTest, DecodesUtf8AsItIsAndAnythingElseAsCodePage437) {
    struct Case {
        std::string raw;
        std::string decoded;
    } cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"caf\xc3\xa9", "caf\u00e9"},
        {"\xf0\x9f\x8e\xb5.mp3", "\U0001F3B5.mp3"},
        {"caf\x82", "caf\u00e9"},
        {"\x80\xff", "\u00c7\u00a0"},
        // Truncated, overlong, surrogate and out-of-range sequences are not UTF-8.
        {"a\xc3", "a\u251c"},
        {"\xc0\xaf", "\u2514\u00bb"},
        {"\xe0\x80\xaf", "\u03b1\u00c7\u00bb"},
        {"\xed\xa0\x80", "\u03c6\u00e1\u00c7"},
        {"\xf4\x90\x80\x80", "\u2320\u00c9\u00c7\u00c7"},
        // No file name can hold a zero byte: the name ends there.
        {std::string("ok\0/../../x", 11), "ok"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ZipEntryName::decode(c.raw), c.decoded) << c.raw;
}

TEST(ZipEntryNameTest, CodePageAgreesWithTheSystemConverter) {
    iconv_t converter = ::iconv_open("UTF-8", "IBM437");
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = 1, outLeft = sizeof out;
        // iconv moves outPtr past what it wrote, so the text between out and outPtr is the
        // converted character: two bytes for 0x82, three for 0xC3.
        ASSERT_NE(::iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
        // A lone high byte is never valid UTF-8, so decode() takes the code page.
        EXPECT_EQ(ZipEntryName::decode(std::string(1, in[0])), std::string(out, outPtr))
            << std::hex << byte;
    }
    ::iconv_close(converter);
}

// A component of exactly two dots refuses the name, even in a/../b, which would resolve to b
// inside the target. Dots in a longer component, as in ..c, are ordinary characters. Backslashes
// separate components just as slashes do.
TEST(ZipEntryNameTest, SplitsIntoComponentsThatStayInside) {
    struct Case {
        const char* name;
        bool folder;
        Parts parts;
    } cases[] = {
        {"a.txt", false, Parts{{"a.txt"}}},
        {"dir/", true, Parts{{"dir"}}},
        {"dir\\", true, Parts{{"dir"}}},
        {"a\\b\\c.txt", false, Parts{{"a", "b", "c.txt"}}},
        {"./a//b/./c", false, Parts{{"a", "b", "c"}}},
        {"...", false, Parts{{"..."}}},
        {"a..b/..c", false, Parts{{"a..b", "..c"}}},
        {"C:\\x", false, Parts{{"C:", "x"}}},
        {".", false, Parts{std::vector<std::string>{}}},
        {"", false, Parts{std::vector<std::string>{}}},
        {"..", false, std::nullopt},
        {"../x", false, std::nullopt},
        {"a/../b", false, std::nullopt},
        {"a/..", false, std::nullopt},
        {"a\\..\\..\\b", false, std::nullopt},
        {"/etc/passwd", false, std::nullopt},
        {"\\etc\\passwd", false, std::nullopt},
        {"/", true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZipEntryName::namesFolder(c.name), c.folder) << c.name;
        EXPECT_EQ(ZipEntryName::components(c.name), c.parts) << c.name;
    }
}

}  // namespace
}  // namespace md
