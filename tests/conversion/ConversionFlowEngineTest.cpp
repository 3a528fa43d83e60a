// The flow on the real FFmpeg engine, with clips the tests generate.
#include <gtest/gtest.h>

#include <filesystem>

#include "conversion/ConversionFlow.h"
#include "conversion/FfmpegMediaConverter.h"
#include "tests/conversion/FlowFixture.h"
#include "tests/support/AiffFile.h"
#include "tests/support/MediaClip.h"
#include "tests/support/NamedPipe.h"

namespace md {
namespace {

using test::AiffFile;
using test::ClipOptions;
using test::makeClip;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Runs the real engine through the flow, so the checks read files on disk and the records kept by
// the fixture's delegate, music, movie and preview fakes.
class ConversionFlowEngineTest : public test::FlowFixture {
  protected:
    // The engine member is constructed before this body runs, so the flow gets a finished object
    // although engine is declared last.
    ConversionFlowEngineTest() { makeFlow(engine); }

    // Taps "Convert to Music" on the movie sheet for a file of the current folder.
    void convertFromSheet(const std::string& name) {
        flow->choices().askToConvert(FileInfo::fileInfoFor(inDir(name)));
        // A fatal assertion returns only from the function it stands in, so a missing button ends
        // this helper while the calling test goes on to waitForEnd.
        ASSERT_TRUE(ui.tap("Convert to Music"));
    }

    FfmpegMediaConverter engine;
};

TEST_F(ConversionFlowEngineTest, AMovieBecomesMusicThatThePlayerOpens) {
    ASSERT_TRUE(makeClip(inDir("clip.mov"), {.seconds = 1.5}));
    // Occupies the first-choice name, so the flow has to move on to clip-1.aif and must leave
    // these bytes alone.
    dir.write("clip.aif", "someone else's");
    convertFromSheet("clip.mov");
    ASSERT_TRUE(waitForEnd());

    const ConversionOutcome& outcome = *delegate.outcome;
    EXPECT_TRUE(outcome.good);
    EXPECT_EQ(outcome.outputPath, inDir("clip-1.aif"));
    EXPECT_EQ(test::TempDir::read(inDir("clip.aif")), "someone else's");
    AiffFile aiff = AiffFile::read(inDir("clip-1.aif"));
    ASSERT_TRUE(aiff.valid);
    EXPECT_EQ(aiff.channels, 2);
    EXPECT_EQ(aiff.bitsPerSample, 16);
    EXPECT_EQ(aiff.sampleRate, 22050);
    EXPECT_NEAR(aiff.seconds(), 1.5, 0.1);
    // Format and length would also fit a silent file; a peak above 1000 in 16-bit samples shows
    // that sound came through.
    EXPECT_GT(aiff.peak, 1000);

    EXPECT_EQ(music.started, std::vector<std::string>{"clip-1.aif"});
    EXPECT_TRUE(preview.previewed.empty());
    EXPECT_FALSE(flow->panel().visible);
    // The panel is hidden again by now, so the label is looked for among the states recorded
    // during the run.
    bool labelled = false;
    for (const auto& p : delegate.panels)
        labelled |= p.visible && p.label == "Converting clip.mov to clip-1.aif";
    EXPECT_TRUE(labelled);
}

TEST_F(ConversionFlowEngineTest, AMovieWithoutSoundLeavesNothingAndPreviewsTheInput) {
    ASSERT_TRUE(makeClip(inDir("silent.mov"), {.seconds = 1, .audio = false}));
    convertFromSheet("silent.mov");
    ASSERT_TRUE(waitForEnd());

    const ConversionOutcome& outcome = *delegate.outcome;
    EXPECT_FALSE(outcome.good);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_FALSE(exists(inDir("silent.aif")));
    EXPECT_EQ(outcome.engineMessage, "This file has no sound to convert.");
    EXPECT_EQ(preview.previewed, std::vector<std::string>{inDir("silent.mov")});
    EXPECT_TRUE(music.started.empty());
}

TEST_F(ConversionFlowEngineTest, StoppingARunningConversionLeavesNoOutput) {
    // The engine reads a pipe the test feeds, so it is surely mid-conversion when stopped.
    std::string source = dir / "source.mkv";
    ASSERT_TRUE(makeClip(source, {.seconds = 20, .video = false, .format = "matroska"}));
    std::string bytes = test::TempDir::read(source);
    test::NamedPipe pipe(inDir("stream.mkv"));

    ASSERT_TRUE(flow->convertVideo2MP3(pipe.path()));
    ASSERT_TRUE(pipe.connect());
    // With half the bytes sent and the pipe still open, the engine cannot reach the end of its
    // input and finish before the stop.
    ASSERT_TRUE(pipe.write(std::string_view(bytes).substr(0, bytes.size() / 2)));
    // The output exists once the engine is past its preparation.
    ASSERT_TRUE(loop.waitUntil([&] { return exists(inDir("stream.aif")); }));
    flow->convertDoCancel();
    // The stop is requested first; the remaining bytes and the close then release a read that is
    // still waiting for input. The write is not asserted, since the engine may have stopped
    // reading already.
    pipe.write(std::string_view(bytes).substr(bytes.size() / 2));
    pipe.close();
    ASSERT_TRUE(waitForEnd());

    EXPECT_TRUE(delegate.outcome->stopped);
    EXPECT_FALSE(delegate.outcome->good);
    EXPECT_FALSE(exists(inDir("stream.aif")));
    EXPECT_TRUE(preview.previewed.empty());
    EXPECT_TRUE(music.started.empty());
    EXPECT_FALSE(flow->panel().visible);
}

}  // namespace
}  // namespace md
