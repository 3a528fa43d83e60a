// The engine module's stream tools: reading a file through, and putting picture and sound
// together without re-encoding.
#include "ffmpeg/mediatools.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ffmpeg/MediaFixtures.h"
#include "tests/ffmpeg/MediaProbe.h"

namespace md::test {
namespace {

// The expected counts follow from the ffmpeg arguments of each fixture, so a change in that table
// may need one here. The cases cover picture with sound, each alone, and two sound streams.
TEST(MediaTools, ProbeReadsEveryPacketAndCountsTheStreams) {
    struct Case {
        const char* fixture;
        int video;
        int audio;
    };
    for (const Case& c : {Case{"h264_aac.ts", 1, 1}, Case{"video_only.mp4", 1, 0},
                          Case{"audio_only.m4a", 0, 1}, Case{"two_audio.mkv", 1, 2}}) {
        MediaFileProbe probe{};
        // Starts out empty so that the failure message below stays printable even if the call
        // writes nothing to it.
        char error[256] = {};
        ASSERT_EQ(probe_media_file(fixturePath(c.fixture).c_str(), &probe, error, sizeof error), 1)
            << c.fixture << ": " << error;
        EXPECT_EQ(probe.video_streams, c.video) << c.fixture;
        EXPECT_EQ(probe.audio_streams, c.audio) << c.fixture;
        // Every fixture is 2 s long.
        EXPECT_NEAR(probe.duration_us / 1e6, 2, 0.1) << c.fixture;
    }
}

TEST(MediaTools, ProbeRefusesWhatIsNotMedia) {
    ScratchDir dir;
    // The name ends like a transport stream but the bytes are all the same letter, so the
    // extension alone must not be enough to pass.
    writeFile(dir.path("noise.ts"), std::string(5000, 'x'));
    MediaFileProbe probe{};
    char error[256] = {};
    EXPECT_EQ(probe_media_file(dir.path("noise.ts").c_str(), &probe, error, sizeof error), 0);
    EXPECT_NE(error[0], '\0');
    // A null buffer of size 0 must be accepted: the refusal then shows only in the return value.
    EXPECT_EQ(probe_media_file(dir.path("missing.ts").c_str(), &probe, nullptr, 0), 0);
}

// The two inputs have one stream each, so whatever is found in the output can be traced to one of
// them.
TEST(MediaTools, MuxPutsPictureAndSoundTogetherWithoutReEncoding) {
    ScratchDir dir;
    std::string out = dir.path("both.mp4");
    char error[256] = {};
    ASSERT_EQ(
        mux_media_files(fixturePath("video_only.mp4").c_str(),
                        fixturePath("audio_only.m4a").c_str(), out.c_str(), error, sizeof error),
        1)
        << error;
    VideoContent video = readVideo(out);
    ASSERT_TRUE(video.ok);
    // The codecs match the inputs, H.264 and AAC, as copied streams must. This alone would not
    // show a re-encode to the same codec.
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, 160);
    EXPECT_EQ(video.audioStreams, 1);
    AudioContent audio = readAudio(out);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_NEAR(audio.seconds(), 2, 0.1);
    // 330 Hz is the tone of audio_only.m4a, so the sound was carried over and still decodes.
    EXPECT_NEAR(toneFrequency(audio, 0), 330, 3);
}

TEST(MediaTools, MuxNeverReplacesAFileAndLeavesNothingOnFailure) {
    ScratchDir dir;
    std::string out = dir.path("taken.mp4");
    // The four bytes stand for a user's file; after the refused call they must read back
    // unchanged.
    writeFile(out, "mine");
    EXPECT_EQ(mux_media_files(fixturePath("video_only.mp4").c_str(),
                              fixturePath("audio_only.m4a").c_str(), out.c_str(), nullptr, 0),
              0);
    EXPECT_EQ(readFile(out), "mine");
    // Sound where the picture should be.
    std::string other = dir.path("other.mp4");
    char error[256] = {};
    // The same sound file is given for both inputs, so the second one is valid and the refusal
    // must come from the first.
    EXPECT_EQ(
        mux_media_files(fixturePath("audio_only.m4a").c_str(),
                        fixturePath("audio_only.m4a").c_str(), other.c_str(), error, sizeof error),
        0);
    // The message is compared whole: the path of the offending input, then the reason.
    EXPECT_STREQ(error, (fixturePath("audio_only.m4a") + ": no video stream").c_str());
    EXPECT_FALSE(fileExists(other));
}

TEST(MediaTools, ProbeAndMuxReadMediaContainersOnlyNeverWhatTheyName) {
    // Joined streams whose bytes are a list of other files, as a hostile init section makes them.
    ScratchDir dir;
    // The path named in the lists leads to a real, playable file. If the list were followed the
    // probe could succeed, so a refusal cannot be put down to a bad target.
    std::string media = fixturePath("h264_aac.ts");
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"playlist.mp4",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + media + "\n#EXT-X-ENDLIST\n"},
        {"playlist.ts", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nfile://" + media + "\n"},
        {"concat.mp4", "ffconcat version 1.0\nfile " + media + "\n"},
    };
    for (const Case& c : cases) {
        writeFile(dir.path(c.name), c.text);
        MediaFileProbe probe{};
        char error[256] = {};
        EXPECT_EQ(probe_media_file(dir.path(c.name).c_str(), &probe, error, sizeof error), 0)
            << c.name;
        EXPECT_NE(error[0], '\0') << c.name;
        // The case name is part of the output name, so each case checks a path that no earlier one
        // could have made.
        std::string out = dir.path(std::string("out-") + c.name + ".mp4");
        // The sound input is a good file, so the list given as the picture is what must make the
        // call fail, and no output may remain.
        EXPECT_EQ(mux_media_files(dir.path(c.name).c_str(), fixturePath("audio_only.m4a").c_str(),
                                  out.c_str(), nullptr, 0),
                  0)
            << c.name;
        EXPECT_FALSE(fileExists(out)) << c.name;
    }
}

}  // namespace
}  // namespace md::test
