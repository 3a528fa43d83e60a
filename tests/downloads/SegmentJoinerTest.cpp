#include "downloads/SegmentJoiner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "downloads/HlsPlaylist.h"
#include "downloads/SegmentCipher.h"
#include "tests/downloads/StreamFixtures.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;

SegmentCipher::Block block(unsigned char first) {
    SegmentCipher::Block b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(first + i);
    return b;
}

std::string bytes(const SegmentCipher::Block& b) { return std::string(b.begin(), b.end()); }

std::string encrypt(const std::string& plain, const SegmentCipher::Block& key,
                    const SegmentCipher::Block& iv) {
    return test::encryptAes128(plain, bytes(key), bytes(iv));
}

std::string pattern(std::size_t size, char seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i * 7 % 251);
    return text;
}

TEST(SegmentCipherTest, ReadsIvsOfKeyTags) {
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"0x000102030405060708090a0b0c0d0e0f", true},
             {"0X000102030405060708090A0B0C0D0E0F", true},
             {"000102030405060708090a0b0c0d0e0f", false},
             {"0x000102030405060708090a0b0c0d0e", false},
             {"0x000102030405060708090a0b0c0d0e0g", false},
         }) {
        auto iv = SegmentCipher::parseIv(c.text);
        EXPECT_EQ(iv.has_value(), c.valid) << c.text;
        if (iv) {
            EXPECT_EQ(*iv, block(0)) << c.text;
        }
    }
    SegmentCipher::Block sequence{};
    sequence[14] = 0x01;
    sequence[15] = 0x02;
    EXPECT_EQ(SegmentCipher::ivForSequence(0x0102), sequence);
}

TEST(SegmentCipherTest, DecryptsWhatOpenSslEncryptedAndRefusesAWrongKey) {
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 3000000u}) {
        std::string plain = pattern(size, 3);
        std::string cipher = encrypt(plain, block(1), block(50));
        EXPECT_EQ(SegmentCipher::decrypt(cipher, block(1), block(50)), plain) << size;
    }
    std::string cipher = encrypt(pattern(1000, 9), block(1), block(50));
    // A wrong key almost never leaves valid padding; data that was never encrypted neither.
    EXPECT_FALSE(SegmentCipher::decrypt(cipher, block(2), block(50)).has_value());
    EXPECT_FALSE(SegmentCipher::decrypt(pattern(1001, 1), block(1), block(50)).has_value());
}

TEST(SegmentJoinerTest, JoinsInOrderDecryptingWhatIsEncrypted) {
    test::TempDir dir;
    std::vector<SegmentJoiner::Part> parts;
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        std::string plain =
            pattern(100000 + static_cast<std::size_t>(i) * 333, static_cast<char>(i));
        expected += plain;
        std::string path = dir / ("seg" + std::to_string(i));
        SegmentJoiner::Part part{path, std::nullopt, {}};
        if (i % 2) {
            part.key = block(7);
            part.iv = SegmentCipher::ivForSequence(static_cast<std::uint64_t>(i));
            dir.write("seg" + std::to_string(i), encrypt(plain, *part.key, part.iv));
        } else {
            dir.write("seg" + std::to_string(i), plain);
        }
        parts.push_back(part);
    }
    std::vector<double> reports;
    ASSERT_EQ(SegmentJoiner::join(parts, dir / "out.ts", [&](double f) { reports.push_back(f); }),
              SegmentJoiner::Result::Joined);
    EXPECT_EQ(test::TempDir::read(dir / "out.ts"), expected);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
}

TEST(SegmentJoinerTest, NeverOverwritesAndLeavesNothingHalfWritten) {
    test::TempDir dir;
    dir.write("a", "aaaa");
    dir.write("taken.ts", "mine");
    EXPECT_EQ(SegmentJoiner::join({{dir / "a", std::nullopt, {}}}, dir / "taken.ts"),
              SegmentJoiner::Result::WriteFailed);
    EXPECT_EQ(test::TempDir::read(dir / "taken.ts"), "mine");

    // A segment gone missing, or one that does not decrypt: no output at all.
    EXPECT_EQ(SegmentJoiner::join({{dir / "a", std::nullopt, {}}, {dir / "gone", std::nullopt, {}}},
                                  dir / "out1.ts"),
              SegmentJoiner::Result::ReadFailed);
    EXPECT_FALSE(fs::exists(dir / "out1.ts"));
    EXPECT_EQ(SegmentJoiner::join({{dir / "a", block(1), block(2)}}, dir / "out2.ts"),
              SegmentJoiner::Result::DecryptFailed);
    EXPECT_FALSE(fs::exists(dir / "out2.ts"));

    std::atomic<bool> stop{true};
    EXPECT_EQ(SegmentJoiner::join({{dir / "a", std::nullopt, {}}}, dir / "out3.ts", {}, &stop),
              SegmentJoiner::Result::Cancelled);
    EXPECT_FALSE(fs::exists(dir / "out3.ts"));
}

TEST(HlsPlaylistTest, ReadsTheTagsSegmentsNeed) {
    HlsPlaylist playlist = HlsPlaylist::parse(
        "#EXTM3U\r\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:7\n"
        "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n"
        "#EXTINF:4.0,\n#EXT-X-BYTERANGE:1000@720\nall.m4s\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\",IV=0x000102030405060708090a0b0c0d0e0f\n"
        "#EXTINF:3.5,title, with comma\n#EXT-X-BYTERANGE:500\nall.m4s\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"https://h/k2?a=1,b=2\"\n"
        "#EXTINF:2,\nlast.m4s\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,\nclear.m4s\n#EXT-X-ENDLIST");
    ASSERT_EQ(playlist.segments.size(), 4u);
    EXPECT_FALSE(playlist.isMaster());
    EXPECT_TRUE(playlist.endList);
    EXPECT_DOUBLE_EQ(playlist.totalDuration(), 10.5);
    ASSERT_EQ(playlist.maps.size(), 1u);
    EXPECT_EQ(playlist.maps[0].uri, "init.mp4");
    EXPECT_EQ(playlist.maps[0].range->length, 720);
    EXPECT_EQ(playlist.segments[3].map, 0);
    // A range without an offset follows the previous range of the same file.
    EXPECT_EQ(playlist.segments[0].range->offset, 720);
    EXPECT_EQ(playlist.segments[1].range->offset, 1720);
    EXPECT_EQ(playlist.segments[1].range->length, 500);
    EXPECT_FALSE(playlist.segments[2].range);
    EXPECT_EQ(playlist.segments[0].key, -1);
    ASSERT_EQ(playlist.keys.size(), 2u);
    EXPECT_EQ(playlist.keys[1].uri, "https://h/k2?a=1,b=2");
    EXPECT_EQ(playlist.ivOf(playlist.segments[1]), block(0));
    // Without an IV of its own a segment uses its media sequence number.
    EXPECT_EQ(playlist.ivOf(playlist.segments[2]), SegmentCipher::ivForSequence(9));
    EXPECT_EQ(playlist.segments[3].key, -1);
    EXPECT_FALSE(playlist.hasUnreadableEncryption());

    for (const char* key : {"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"",
                            "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"com.example\"",
                            "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x12"}) {
        std::string text =
            std::string("#EXTM3U\n#EXT-X-TARGETDURATION:4\n") + key + "\n#EXTINF:4,\na.ts\n";
        EXPECT_TRUE(HlsPlaylist::parse(text).hasUnreadableEncryption()) << key;
    }
}

TEST(HlsPlaylistTest, DiscontinuitiesAndEachInitSectionStartAPart) {
    HlsPlaylist playlist = HlsPlaylist::parse(
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:3\n#EXT-X-DISCONTINUITY-SEQUENCE:"
        "2\n"
        "#EXT-X-DISCONTINUITY\n"  // before any segment: nothing to part from
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXT-X-MAP:URI=\"a.mp4\"\n"
        "#EXTINF:4,\na1.m4s\n#EXTINF:4,\na2.m4s\n#EXT-X-DISCONTINUITY\n#EXTINF:4,\nad.m4s\n"
        "#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI=\"b.mp4\"\n#EXTINF:4,\nb1.m4s\n#EXT-X-ENDLIST\n");
    ASSERT_EQ(playlist.segments.size(), 4u);
    std::vector<int> parts;
    std::vector<int> maps;
    for (const auto& segment : playlist.segments) {
        parts.push_back(segment.part);
        maps.push_back(segment.map);
    }
    EXPECT_EQ(parts, (std::vector<int>{0, 0, 1, 2}));
    EXPECT_EQ(maps, (std::vector<int>{0, 0, 0, 1}));
    ASSERT_EQ(playlist.maps.size(), 2u);
    // The first init section is encrypted with the key before it; without an IV of its own it
    // takes the sequence number of the segment it starts.
    EXPECT_EQ(playlist.maps[0].key, 0);
    EXPECT_EQ(playlist.ivOf(playlist.maps[0]), SegmentCipher::ivForSequence(3));
    EXPECT_EQ(playlist.maps[1].key, -1);
}

TEST(HlsPlaylistTest, ByteRangesPastWhatAnOffsetCanHoldMakeThePlaylistUnreadable) {
    constexpr const char* kMax = "9223372036854775807";
    struct Case {
        std::string tags;
        bool bad;
    } cases[] = {
        {std::string("#EXT-X-BYTERANGE:") + kMax + "@" + kMax + "\n", true},
        {std::string("#EXT-X-BYTERANGE:") + kMax + "@1\n", true},
        {"#EXT-X-BYTERANGE:4611686018427387904@4611686018427387904\n", true},
        // The next range follows on from an end that is just within reach.
        {std::string("#EXT-X-BYTERANGE:") + kMax + "@0\n#EXTINF:1,\nall.ts\n#EXT-X-BYTERANGE:4\n",
         true},
        {std::string("#EXT-X-MAP:URI=\"all.ts\",BYTERANGE=\"") + kMax + "@" + kMax + "\"\n", true},
        {"#EXT-X-BYTERANGE:1000@1500000000\n#EXTINF:1,\nall.ts\n#EXT-X-BYTERANGE:4\n", false},
    };
    for (const Case& c : cases) {
        HlsPlaylist playlist = HlsPlaylist::parse("#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + c.tags +
                                                  "#EXTINF:1,\nall.ts\n");
        EXPECT_EQ(playlist.invalidRange, c.bad) << c.tags;
    }
    HlsPlaylist fine = HlsPlaylist::parse(
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-BYTERANGE:1000@1500000000\n#EXTINF:1,\nall.ts\n"
        "#EXT-X-BYTERANGE:4\n#EXTINF:1,\nall.ts\n");
    ASSERT_EQ(fine.segments.size(), 2u);
    EXPECT_EQ(fine.segments[1].range->offset, 1500001000);
}

TEST(HlsPlaylistTest, ReadsVariantsAndTheirSound) {
    std::string text =
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",URI=\"en/a.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"fr\",DEFAULT=YES,URI=\"fr/a.m3u8\"\n"
        "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=1,BANDWIDTH=800000,AUDIO=\"aac\"\nv/hi.m3u8\n";
    EXPECT_TRUE(HlsPlaylist::isStream(text));
    EXPECT_FALSE(HlsPlaylist::isStream("#EXTM3U\n#EXTINF:200,Song\nsong.mp3\n"));
    HlsPlaylist playlist = HlsPlaylist::parse(text);
    ASSERT_EQ(playlist.variants.size(), 1u);
    EXPECT_EQ(playlist.variants[0].bandwidth, 800000);
    EXPECT_EQ(playlist.variants[0].audioGroup, "aac");
    ASSERT_EQ(playlist.renditions.size(), 2u);
    EXPECT_TRUE(playlist.renditions[1].isDefault);
    EXPECT_EQ(playlist.renditions[1].uri, "fr/a.m3u8");
}

}  // namespace
}  // namespace md
