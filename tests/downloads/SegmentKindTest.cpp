#include "downloads/SegmentKind.h"

#include <gtest/gtest.h>

#include <string>

namespace md {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(SegmentKindTest, TheBytesTellTheKindWhateverTheName) {
    std::string ts(376, '\0');
    ts[0] = ts[188] = 0x47;
    std::string notTs = ts;
    notTs[188] = 0;
    // A 20-byte ID3 tag (size 10 in four 7-bit bytes) before the sound, as packed sound has.
    std::string id3 = "ID3" + bytes({4, 0, 0, 0, 0, 0, 10}) + std::string(10, 'x');
    struct Case {
        const char* what;
        std::string head;
        std::string kind;
    } cases[] = {
        {"TS", ts, "ts"},
        {"a lone 0x47", notTs, ""},
        {"fMP4 init", bytes({0, 0, 0, 24}) + "ftypiso6", "mp4"},
        {"CMAF fragment", bytes({0, 0, 0, 24}) + "styp", "mp4"},
        {"bare fragment", bytes({0, 0, 0, 24}) + "moof", "mp4"},
        {"ADTS", bytes({0xFF, 0xF1, 0x50, 0x80}), "aac"},
        {"MPEG audio", bytes({0xFF, 0xFB, 0x90, 0x64}), "mp3"},
        {"ADTS after ID3", id3 + bytes({0xFF, 0xF1, 0x50, 0x80}), "aac"},
        {"an ID3 tag longer than what was read", "ID3" + bytes({4, 0, 0, 0, 0, 1, 0}), ""},
        {"text", "<html><body>", ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SegmentKind::extensionOf(c.head), c.kind) << c.what;
}

}  // namespace
}  // namespace md
