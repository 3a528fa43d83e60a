// Movie conversions: MPEG-4 video at 400x300 (or the source size on a tablet) with the source's
// display shape and timing, AAC stereo 22050 Hz sound.
#include <gtest/gtest.h>

#include <cmath>

#include "ffmpeg/encode.h"
#include "tests/ffmpeg/MediaFixtures.h"
#include "tests/ffmpeg/MediaProbe.h"

namespace md::test {
namespace {

struct Mp4Case {
    const char* name;
    const char* fixture;
    const char* extension;
    int isTablet;
    int sameQuality;
    int width;
    int height;
    int sarNum;  // of the output; 0 = unknown
    int sarDen;
    int frameTicks;      // every picture time is a multiple of this many stream ticks ...
    int ticksPerSecond;  // ... of this clock
};

class Mp4Conversion : public ::testing::TestWithParam<Mp4Case> {};

TEST_P(Mp4Conversion, WritesMpeg4VideoAndAacSound) {
    const Mp4Case& c = GetParam();
    ScratchDir dir;
    std::string output = dir.path("out.mp4");
    ASSERT_EQ(convert_media_file(fixturePath(c.fixture).c_str(), output.c_str(), c.isTablet,
                                 nullptr, nullptr, 1, c.sameQuality, c.extension, "mp4"),
              1)
        << conversion_last_message();

    VideoContent video = readVideo(output);
    ASSERT_TRUE(video.ok);
    EXPECT_EQ(video.codec, "mpeg4");
    EXPECT_EQ(video.width, c.width);
    EXPECT_EQ(video.height, c.height);
    EXPECT_EQ(video.sarNum, c.sarNum);
    EXPECT_EQ(video.sarDen, c.sarDen);
    EXPECT_EQ(video.audioStreams, 1);

    // The source has 50 pictures at 25 per second. None is duplicated to fill a higher rate,
    // none is lost, and each keeps its time to within one output frame.
    ASSERT_EQ(video.pts.size(), 50u);
    ASSERT_GT(video.timeBaseDen, 0);
    const double tick = static_cast<double>(video.timeBaseNum) / video.timeBaseDen;
    const double frame = static_cast<double>(c.frameTicks) / c.ticksPerSecond;
    for (std::size_t i = 0; i < video.pts.size(); ++i) {
        double seconds = video.pts[i] * tick;
        double steps = seconds / frame;
        EXPECT_NEAR(steps, std::round(steps), 1e-6) << "picture " << i << " off the frame grid";
        EXPECT_NEAR(seconds, i / 25.0, frame) << "picture " << i;
        if (i > 0) {
            EXPECT_GT(video.pts[i], video.pts[i - 1]);
        }
    }

    AudioContent audio = readAudio(output);
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 22050);
    EXPECT_NEAR(audio.seconds(), 2.0, 0.1);
    EXPECT_NEAR(toneFrequency(audio, 0), fixture(c.fixture).frequency, 10);
    EXPECT_NEAR(toneAmplitude(audio, 0), 0.5, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, Mp4Conversion,
    ::testing::Values(
        // A 16:9 square-pixel source in a 4:3 picture: pixels 4:3 wide, shown at 16:9.
        Mp4Case{"Phone", "h264_aac.mp4", "mp4", 0, 1, 400, 300, 4, 3, 1001, 30000},
        Mp4Case{"PhoneAtFixedBitRate", "h264_aac.mp4", "mp4", 0, 0, 400, 300, 4, 3, 1001, 30000},
        // An unknown source shape is not guessed from the 16:9 size: the picture gets square
        // pixels (MPEG-4 part 2 writes unknown as square).
        Mp4Case{"SourceWithoutAspectRatio", "no_aspect.mp4", "mp4", 0, 1, 400, 300, 1, 1, 1001,
                30000},
        Mp4Case{"TabletKeepsSourceSize", "h264_aac.mp4", "mp4", 1, 1, 320, 180, 1, 1, 1001, 30000},
        // Transport streams keep their own size and frame rate.
        Mp4Case{"TransportStream", "h264_aac.ts", "ts", 0, 0, 320, 180, 1, 1, 1, 25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4Conversion, PhonePictureRunsOnTheNtscClock) {
    ScratchDir dir;
    std::string output = dir.path("clock.mp4");
    ASSERT_EQ(convert_media_file(fixturePath("h264_aac.mp4").c_str(), output.c_str(), 0, nullptr,
                                 nullptr, 1, 1, "mp4", "mp4"),
              1);
    VideoContent video = readVideo(output);
    ASSERT_TRUE(video.ok);
    // 1001/30000 s per frame: the muxer's clock counts 30000 per second (or a multiple).
    EXPECT_EQ(video.timeBaseNum, 1);
    EXPECT_EQ(video.timeBaseDen % 30000, 0);
}

TEST(Mp4Conversion, SoundOnlyInputGivesSoundOnlyMovie) {
    ScratchDir dir;
    std::string output = dir.path("sound.mp4");
    ASSERT_EQ(convert_media_file(fixturePath("audio_only.m4a").c_str(), output.c_str(), 0, nullptr,
                                 nullptr, 1, 1, "m4a", "mp4"),
              1)
        << conversion_last_message();
    VideoContent video = readVideo(output);
    EXPECT_TRUE(video.codec.empty());
    EXPECT_EQ(video.audioStreams, 1);
    EXPECT_NEAR(toneFrequency(readAudio(output), 0), 330, 5);
}

}  // namespace
}  // namespace md::test

namespace md::test {
namespace {

TEST(Mp4Conversion, TransportStreamClockJumps) {
    // Two recordings back to back in one transport stream, the second one's clock later.
    // A jump beyond 10 s is taken out of the output's timeline; a shorter one stays in it, and
    // the sound keeps its gap too so that it stays with the picture.
    struct Case {
        const char* second;
        double gap;  // seconds between the two halves in the output
    };
    for (Case c : {Case{"h264_aac_60s_later.ts", 0.0}, Case{"h264_aac_5s_later.ts", 3.0}}) {
        ScratchDir dir;
        std::string input = dir.path("joined.ts");
        writeFile(input, readFile(fixturePath("h264_aac.ts")) + readFile(fixturePath(c.second)));
        std::string output = dir.path("joined.mp4");
        ASSERT_EQ(convert_media_file(input.c_str(), output.c_str(), 0, nullptr, nullptr, 1, 1, "ts",
                                     "mp4"),
                  1)
            << conversion_last_message();
        VideoContent video = readVideo(output);
        ASSERT_EQ(video.pts.size(), 100u) << c.second;
        const double tick = static_cast<double>(video.timeBaseNum) / video.timeBaseDen;
        int jumps = 0;
        for (std::size_t i = 1; i < video.pts.size(); ++i) {
            double step = (video.pts[i] - video.pts[i - 1]) * tick;
            EXPECT_GT(step, 0) << c.second << " picture " << i;
            // The halves meet within a few frames: each half's sound starts a little before
            // its picture, and the sound's clock sets where the second half goes.
            if (step > 0.5) {
                ++jumps;
                EXPECT_NEAR(step, c.gap + 0.04, 0.15) << c.second << " picture " << i;
            } else {
                EXPECT_LE(step, 0.16) << c.second << " picture " << i;
            }
        }
        EXPECT_EQ(jumps, c.gap > 0 ? 1 : 0) << c.second;
        EXPECT_NEAR(video.pts.back() * tick, 3.96 + c.gap, 0.15) << c.second;

        AudioContent audio = readAudio(output);
        EXPECT_NEAR(toneFrequency(audio, 0), 660, 10) << c.second;
    }
}

}  // namespace
}  // namespace md::test
