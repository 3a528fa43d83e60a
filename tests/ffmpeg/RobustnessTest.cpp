// Broken, hostile and odd inputs: the engine fails cleanly (result 0, a message, no crash and,
// under the sanitizers, no leak), or converts what is readable into a well-formed file.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ffmpeg/encode.h"
#include "tests/ffmpeg/MediaFixtures.h"
#include "tests/ffmpeg/MediaProbe.h"

namespace md::test {
namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// The fixture with a stretch of its bytes overwritten by noise.
std::string damaged(const std::string& name, double where, std::size_t length, unsigned seed) {
    std::string bytes = readFile(fixturePath(name));
    std::size_t at = static_cast<std::size_t>(bytes.size() * where);
    std::string noise = randomBytes(length, seed);
    bytes.replace(at, std::min(length, bytes.size() - at), noise.substr(0, bytes.size() - at));
    return bytes;
}

struct BrokenInput {
    const char* name;
    const char* extension;
    std::string (*bytes)();
    const char* format;
    const char* message;  // the last message expected; nullptr = any
};

const BrokenInput kUnreadable[] = {
    {"RandomBytes", "mp4", [] { return randomBytes(65536, 1); }, "aif", nullptr},
    {"RandomBytesToMovie", "mov", [] { return randomBytes(65536, 2); }, "mp4", nullptr},
    {"Empty", "mp4", [] { return std::string(); }, "aif", nullptr},
    {"TextFile", "txt", [] { return std::string("hello, this is not a movie\n"); }, "aif", nullptr},
    // The index of this MP4 is at its end: half a file has no index at all.
    {"TruncatedMp4", "mp4",
     [] {
         std::string bytes = readFile(fixturePath("h264_aac.mp4"));
         return bytes.substr(0, bytes.size() / 2);
     },
     "aif", nullptr},
    {"DamagedMp4Header", "mp4", [] { return damaged("h264_aac.mp4", 0.0, 64, 3); }, "aif", nullptr},
};

class UnreadableInput : public ::testing::TestWithParam<BrokenInput> {};

TEST_P(UnreadableInput, FailsWithAMessage) {
    const BrokenInput& c = GetParam();
    ScratchDir dir;
    std::string input = dir.path(std::string("input.") + c.extension);
    writeFile(input, c.bytes());
    std::string output = dir.path(std::string("out.") + c.format);
    EXPECT_EQ(convert_media_file(input.c_str(), output.c_str(), 0, nullptr, nullptr, 1, 1,
                                 c.extension, c.format),
              0);
    EXPECT_STRNE(conversion_last_message(), "");
    if (c.message) {
        EXPECT_STREQ(conversion_last_message(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnreadableInput, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnreadableInput, MissingFileSaysSo) {
    ScratchDir dir;
    std::string input = dir.path("missing.mp4");
    EXPECT_EQ(convert_media_file(input.c_str(), dir.path("out.aif").c_str(), 0, nullptr, nullptr, 1,
                                 1, "mp4", "aif"),
              0);
    EXPECT_EQ(conversion_last_message(), input + ": no such file or directory");
    EXPECT_FALSE(fileExists(dir.path("out.aif")));
}

TEST(UnreadableInput, MissingArgumentsFail) {
    ScratchDir dir;
    EXPECT_EQ(convert_media_file(nullptr, dir.path("out.aif").c_str(), 0, nullptr, nullptr, 1, 1,
                                 nullptr, "aif"),
              0);
    EXPECT_EQ(convert_media_file(fixturePath("h264_aac.mp4").c_str(), nullptr, 0, nullptr, nullptr,
                                 1, 1, "mp4", "aif"),
              0);
    EXPECT_EQ(convert_media_file(fixturePath("h264_aac.mp4").c_str(), dir.path("o.aif").c_str(), 0,
                                 nullptr, nullptr, 1, 1, "mp4", nullptr),
              0);
}

TEST(UnreadableInput, PlaylistCannotMakeTheEngineReadOtherFiles) {
    // A downloaded playlist naming a file next to it: the engine opens the file it was given
    // and nothing that file points to.
    ScratchDir dir;
    writeFile(dir.path("segment.ts"), readFile(fixturePath("h264_aac.ts")));
    std::string playlist = dir.path("list.m3u8");
    writeFile(playlist,
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nsegment.ts\n"
              "#EXT-X-ENDLIST\n");
    std::string output = dir.path("list.aif");
    EXPECT_EQ(convert_media_file(playlist.c_str(), output.c_str(), 0, nullptr, nullptr, 1, 1,
                                 "m3u8", "aif"),
              0);
    AudioContent audio = readAudio(output);
    EXPECT_EQ(audio.frames(), 0);
}

struct DamagedInput {
    const char* name;
    const char* fixture;
    std::string (*bytes)();
    const char* format;
    double minSeconds;  // of sound that must come through
};

const DamagedInput kDamaged[] = {
    // A transport stream cut short converts up to where it ends.
    {"TruncatedTransportStream", "h264_aac.ts",
     [] {
         std::string bytes = readFile(fixturePath("h264_aac.ts"));
         return bytes.substr(0, bytes.size() / 2 + 77);  // mid-packet
     },
     "aif", 0.5},
    {"NoiseInsideTransportStream", "h264_aac.ts",
     [] { return damaged("h264_aac.ts", 0.5, 4096, 4); }, "aif", 1.0},
    {"NoiseInsideMp4", "h264_aac.mp4", [] { return damaged("h264_aac.mp4", 0.4, 4096, 5); }, "aif",
     1.0},
    {"NoiseInsideMp4ToMovie", "h264_aac.mp4", [] { return damaged("h264_aac.mp4", 0.4, 4096, 6); },
     "mp4", 1.0},
    {"NoiseInsideWebm", "vp8_opus.webm", [] { return damaged("vp8_opus.webm", 0.5, 2048, 7); },
     "aif", 0.5},
    {"NoiseInsideAvi", "mpeg4_mp3.avi", [] { return damaged("mpeg4_mp3.avi", 0.5, 2048, 8); },
     "aif", 0.5},
};

class DamagedInputTest : public ::testing::TestWithParam<DamagedInput> {};

TEST_P(DamagedInputTest, SkipsWhatItCannotReadAndFinishesTheFile) {
    // Bad packets are skipped rather than ending the conversion, so these succeed with the
    // sound that could be decoded, in a well-formed file.
    const DamagedInput& c = GetParam();
    ScratchDir dir;
    std::string name = fixture(c.fixture).name;
    std::string extension = name.substr(name.rfind('.') + 1);
    std::string input = dir.path("input." + extension);
    writeFile(input, c.bytes());
    std::string output = dir.path(std::string("out.") + c.format);
    int result = convert_media_file(input.c_str(), output.c_str(), 0, nullptr, nullptr, 1, 1,
                                    extension.c_str(), c.format);
    ASSERT_EQ(result, 1) << conversion_last_message();
    AudioContent audio = readAudio(output);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 22050);
    EXPECT_GE(audio.seconds(), c.minSeconds);
    EXPECT_LE(audio.seconds(), 2.1);
}

INSTANTIATE_TEST_SUITE_P(Inputs, DamagedInputTest, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RandomInputs, NeverCrash) {
    // Noise with a real file's first bytes, so that probing gets past the header check and the
    // demuxers and decoders see garbage.
    ScratchDir dir;
    const char* fixtures[] = {"h264_aac.mp4",  "h264_aac.ts",  "vp8_opus.webm",
                              "mpeg4_mp3.avi", "flv1_mp3.flv", "mpeg4_pcm_mono.mov"};
    unsigned seed = 100;
    for (const char* name : fixtures) {
        std::string original = readFile(fixturePath(name));
        for (std::size_t keep : {std::size_t{16}, std::size_t{1024}, original.size() / 3}) {
            std::string bytes =
                original.substr(0, keep) + randomBytes(original.size() - keep, ++seed);
            std::string extension = std::string(name).substr(std::string(name).rfind('.') + 1);
            std::string input = dir.path("noise." + extension);
            std::string output = dir.path("noise-" + std::to_string(seed) + ".aif");
            writeFile(input, bytes);
            int result = convert_media_file(input.c_str(), output.c_str(), 0, nullptr, nullptr, 1,
                                            1, extension.c_str(), "aif");
            if (result == 1) {
                EXPECT_TRUE(readAudio(output).ok) << name << " keeping " << keep;
            } else {
                EXPECT_STRNE(conversion_last_message(), "") << name << " keeping " << keep;
            }
        }
    }
}

}  // namespace
}  // namespace md::test
