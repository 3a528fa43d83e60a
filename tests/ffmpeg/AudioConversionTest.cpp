// Music conversions: every supported input kind becomes 16-bit big-endian stereo AIFF at
// 22050 Hz with the source's tone, length and level; the volume factor works on 16-bit samples.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ffmpeg/encode.h"
#include "tests/ffmpeg/AmrFile.h"
#include "tests/ffmpeg/MediaFixtures.h"
#include "tests/ffmpeg/MediaProbe.h"

namespace md::test {
namespace {

// Without a dot, rfind gives npos, adding 1 wraps to 0 and the whole name comes back.
std::string extensionOf(const std::string& name) { return name.substr(name.rfind('.') + 1); }

// Hands back the engine's result, 1 for success and 0 for failure, without progress reports. The
// input's extension tells the engine its format, so the file must be named after what it contains.
int convertToAif(const std::string& input, const std::string& output, int volume = 1) {
    return convert_media_file(input.c_str(), output.c_str(), 0, nullptr, nullptr, volume, 1,
                              extensionOf(input).c_str(), "aif");
}

class AiffFromEveryInput : public ::testing::TestWithParam<const char*> {};

// Runs once for each fixture named in the list below; the expected tone, length and amplitude come
// from the fixture's own record.
TEST_P(AiffFromEveryInput, KeepsToneLengthAndLevel) {
    const Fixture& source = fixture(GetParam());
    ScratchDir dir;
    std::string output = dir.path("out.aif");
    ASSERT_EQ(convertToAif(fixturePath(source.name), output), 1) << conversion_last_message();

    AudioContent audio = readAudio(output);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.container, "aiff");
    EXPECT_EQ(audio.streamCount, 1);
    EXPECT_EQ(audio.codec, "pcm_s16be");
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 22050);
    // Against what the source decodes to: priming samples of a container without an edit list
    // are part of the source's sound.
    AudioContent original = readAudio(fixturePath(source.name));
    // Length is checked twice: within one codec frame of what the source decodes to, and within 50
    // ms of what the fixture was made to last.
    EXPECT_NEAR(audio.seconds(), original.seconds(), source.frameSeconds);
    EXPECT_NEAR(audio.seconds(), source.seconds, 0.05);
    for (int channel = 0; channel < 2; ++channel) {
        // One percent of leeway, so a 1000 Hz tone may measure from 990 to 1010 Hz.
        EXPECT_NEAR(toneFrequency(audio, channel), source.frequency, source.frequency * 0.01)
            << "channel " << channel;
    }
    EXPECT_NEAR(toneAmplitude(audio, 0), source.amplitude, 0.05);
    EXPECT_EQ(conversion_stop_requested(), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, AiffFromEveryInput,
                         ::testing::Values("h264_aac.mp4", "mpeg4_pcm_mono.mov", "h264_aac.ts",
                                           "vp8_opus.webm", "mpeg4_mp3.avi", "flv1_mp3.flv",
                                           "h263_aac.3gp", "audio_only.m4a", "pcm_22050.wav",
                                           "two_audio.mkv"),
                         [](const auto& info) {
                             // A GoogleTest parameter name may hold only letters, digits and
                             // underscores, so "h264_aac.mp4" becomes "h264_aac_mp4". The
                             // extension stays in the name because h264_aac comes in two
                             // containers.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(AiffConversion, MonoSourceSoundsTheSameOnBothSides) {
    ScratchDir dir;
    std::string output = dir.path("mono.aif");
    ASSERT_EQ(convertToAif(fixturePath("mpeg4_pcm_mono.mov"), output), 1);
    AudioContent audio = readAudio(output);
    ASSERT_EQ(audio.channels, 2);
    // Samples are interleaved, left at 2i and right at 2i + 1; the two must match exactly, not
    // just sound alike.
    for (int64_t i = 0; i < audio.frames(); ++i) {
        ASSERT_EQ(audio.samples[2 * i], audio.samples[2 * i + 1]) << "frame " << i;
    }
}

TEST(AiffConversion, TwoAudioStreamsTakeTheFirst) {
    ScratchDir dir;
    std::string output = dir.path("first.aif");
    ASSERT_EQ(convertToAif(fixturePath("two_audio.mkv"), output), 1);
    // The second stream's tone is 1320 Hz; only the first one's 440 Hz may be heard.
    EXPECT_NEAR(toneFrequency(readAudio(output), 0), 440, 5);
}

TEST(AiffConversion, VolumeWorksOnSixteenBitSamples) {
    // A 16-bit stereo 22050 Hz source passes without any conversion, so the samples compare
    // one to one: volume 1 keeps them, volume 2 doubles them and clips at full scale.
    ScratchDir dir;
    AudioContent source = readAudio(fixturePath("pcm_22050.wav"));
    ASSERT_TRUE(source.ok);
    ASSERT_EQ(source.sampleRate, 22050);
    // Doubling 16384 gives 32768, one above the 16-bit maximum, so a louder peak guarantees that
    // the clipping is exercised at volume 2.
    ASSERT_GT(*std::max_element(source.samples.begin(), source.samples.end()), 16384)
        << "the tone must be loud enough to clip when doubled";

    struct Case {
        int volume;
        // The factor as 8-bit fixed point with rounding, then clipping. For s = 1000 and volume 2,
        // (512000 + 128) >> 8 is 2000; for s = 16384 and volume 3, 49152 is cut to 32767. With
        // whole volumes the rounding term changes nothing.
        int expected(int16_t s) const {
            return std::clamp(static_cast<int>((static_cast<int64_t>(s) * volume * 256 + 128) >> 8),
                              -32768, 32767);
        }
    };
    for (Case c : {Case{1}, Case{2}, Case{3}}) {
        std::string output = dir.path("volume" + std::to_string(c.volume) + ".aif");
        ASSERT_EQ(convertToAif(fixturePath("pcm_22050.wav"), output, c.volume), 1);
        AudioContent audio = readAudio(output);
        // Must hold before the loop, which indexes both vectors by the source's length.
        ASSERT_EQ(audio.samples.size(), source.samples.size()) << "volume " << c.volume;
        for (std::size_t i = 0; i < source.samples.size(); ++i) {
            ASSERT_EQ(audio.samples[i], c.expected(source.samples[i]))
                << "volume " << c.volume << " sample " << i;
        }
    }
}

TEST(AiffConversion, VolumeAppliesToFloatDecodedSound) {
    // AAC decodes to float; the factor applies once the sound is 16-bit.
    ScratchDir dir;
    std::string once = dir.path("once.aif");
    std::string twice = dir.path("twice.aif");
    ASSERT_EQ(convertToAif(fixturePath("h264_aac.mp4"), once, 1), 1);
    ASSERT_EQ(convertToAif(fixturePath("h264_aac.mp4"), twice, 2), 1);
    AudioContent a = readAudio(once);
    AudioContent b = readAudio(twice);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        // Twice the 16-bit result, exactly. Were the float scaled before rounding, odd values
        // could appear: 100.4 would become 201 instead of twice 100. The product is computed as
        // int, so it cannot overflow before the clamp.
        ASSERT_EQ(b.samples[i], std::clamp(2 * a.samples[i], -32768, 32767)) << "sample " << i;
    }
}

TEST(AiffConversion, SameInputTwiceGivesTheSameSamples) {
    ScratchDir dir;
    std::string first = dir.path("first.aif");
    std::string second = dir.path("second.aif");
    ASSERT_EQ(convertToAif(fixturePath("vp8_opus.webm"), first), 1);
    ASSERT_EQ(convertToAif(fixturePath("vp8_opus.webm"), second), 1);
    AudioContent a = readAudio(first);
    AudioContent b = readAudio(second);
    // Two empty results would compare equal and prove nothing.
    ASSERT_FALSE(a.samples.empty());
    EXPECT_TRUE(a.samples == b.samples);
}

TEST(AiffConversion, TransportStreamToMusicUsesTheMusicSettings) {
    // Told "ts", the engine still writes AIFF rather than looking up a container named "aif".
    ScratchDir dir;
    // The arguments are the ones convertToAif would pass for this file, spelled out so that the
    // "ts" and "aif" pair is visible.
    std::string output = dir.path("ts.aif");
    ASSERT_EQ(convert_media_file(fixturePath("h264_aac.ts").c_str(), output.c_str(), 0, nullptr,
                                 nullptr, 1, 1, "ts", "aif"),
              1)
        << conversion_last_message();
    AudioContent audio = readAudio(output);
    EXPECT_EQ(audio.container, "aiff");
    EXPECT_EQ(audio.sampleRate, 22050);
}

TEST(AiffConversion, InputWithoutSoundFailsSayingSoPlainly) {
    ScratchDir dir;
    std::string output = dir.path("silent.aif");
    // Set up ahead of the conversion so that its diagnostics land in the file that is read back
    // below.
    CapturedLog log(dir.path("engine.log"));
    EXPECT_EQ(convertToAif(fixturePath("video_only.mp4"), output), 0);
    EXPECT_STREQ(conversion_last_message(), "This file has no sound to convert.");
    // The failure is still the one of an output without any stream.
    EXPECT_THAT(log.text(), ::testing::HasSubstr("Output file #0 does not contain any stream\n"
                                                 "This file has no sound to convert.\n"));
}

// The three tracks last 25 × 10 × 20 ms = 5 s, 30 × 5 × 20 ms = 3 s and 100 × 20 ms = 2 s. The
// last, with one frame a sample, is the ordinary layout for comparison.
TEST(AiffConversion, AmrSamplesPackingSeveralFramesKeepAllTheirSound) {
    // Phones store AMR speech several 20 ms frames to a sample of the track.
    struct Case {
        const char* name;
        AmrTrack track;
    } cases[] = {
        {"narrowband, 10 frames a sample",
         {.wideband = false, .framesPerSample = 10, .samples = 25}},
        {"wideband, 5 frames a sample", {.wideband = true, .framesPerSample = 5, .samples = 30}},
        {"narrowband, 1 frame a sample", {.wideband = false, .framesPerSample = 1, .samples = 100}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        std::string input = dir.path("phone.3gp");
        ASSERT_TRUE(writeAmr3gp(input, c.track)) << c.name;
        std::string output = dir.path("phone.aif");
        // Each round uses the same names. The input is truncated when written, but the engine
        // refuses an existing output, so the previous one has to go.
        std::remove(output.c_str());
        ASSERT_EQ(convertToAif(input, output), 1) << c.name << ": " << conversion_last_message();
        AudioContent audio = readAudio(output);
        ASSERT_TRUE(audio.ok) << c.name;
        EXPECT_EQ(audio.channels, 2) << c.name;
        EXPECT_EQ(audio.sampleRate, 22050) << c.name;
        // Keeping just one frame of each ten would leave 0.5 s of the first track's 5 s, far
        // outside this margin.
        EXPECT_NEAR(audio.seconds(), amrSeconds(c.track), 0.03) << c.name;
        // Sound all along, not silence padding out the frames that were lost.
        const int64_t frames = audio.frames();
        // Looks at 2205 frames, a tenth of a second, from each quarter point on. In the 5 s track
        // of about 110250 frames the first window starts near frame 27562. The left channel stands
        // for both.
        for (double part : {0.25, 0.5, 0.75}) {
            int16_t peak = 0;
            const int64_t from = static_cast<int64_t>(frames * part);
            for (int64_t i = from; i < std::min(frames, from + 2205); ++i)
                peak =
                    std::max<int16_t>(peak, static_cast<int16_t>(std::abs(audio.samples[2 * i])));
            // The noise has no known level, so the bar is low: 100 of 32767 merely tells sound
            // from silence.
            EXPECT_GT(peak, 100) << c.name << " at " << part;
        }
    }
}

}  // namespace
}  // namespace md::test
