/*
 * Drives the conversion flow with a scripted converter, so a test picks the engine's result,
 * output size and progress reports and then looks at what the flow did with them. File naming and
 * the progress fraction are checked directly as static functions; the other tests start a run
 * through a sheet or a direct call, turn the loop until it ends, and read the recorded outcome,
 * events and players. Converter fields must be set before the run starts. A test that loops over
 * several runs clears the recorded state between them, and a run set to last until stopped needs
 * convertDoCancel before waitForEnd.
 */
#include "conversion/ConversionFlow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/SettingsKeys.h"
#include "tests/conversion/FlowFixture.h"
#include "tests/conversion/ScriptedConverter.h"

namespace md {
namespace {

using test::ScriptedConverter;
using test::TempDir;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Builds a listing entry by hand, with the folder in path and the bare file name in name. Nothing
// is created on disk, so tests that only look at sheets can use names of files that do not exist.
FileInfo fileNamed(const std::string& dir, const std::string& name, std::uint64_t size = 50000) {
    FileInfo info;
    info.path = dir;
    info.name = name;
    info.size = size;
    return info;
}

// The extension is replaced when there is one and appended otherwise, then a counter is added
// until the name is free: with clip.aif and clip-1.aif taken, clip.mov gives clip-2.aif. A leading
// dot does not start an extension, so .hidden keeps its whole name.
TEST(ConversionFlowNamingTest, PicksAFreeNameNextToTheInput) {
    struct Case {
        std::vector<std::string> existing;
        std::string input;
        std::string format;
        std::string expected;
    } cases[] = {
        {{"clip.mov"}, "clip.mov", "aif", "clip.aif"},
        {{"clip.mov", "clip.aif", "clip-1.aif"}, "clip.mov", "aif", "clip-2.aif"},
        // Converting to the input's own format never writes over the input.
        {{"clip.mp4"}, "clip.mp4", "mp4", "clip-1.mp4"},
        {{"a.b.mov"}, "a.b.mov", "aif", "a.b.aif"},
        {{"noext"}, "noext", "aif", "noext.aif"},
        {{".hidden"}, ".hidden", "aif", ".hidden.aif"},
        // Only the last component's extension counts.
        {{"d.x/clip"}, "d.x/clip", "aif", "d.x/clip.aif"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, because a file left by an earlier case would count as a
        // taken name and shift the counter.
        TempDir dir;
        for (const auto& name : c.existing) dir.write(name, "x");
        EXPECT_EQ(ConversionFlow::outputPathFor(dir / c.input, c.format), dir / c.expected)
            << c.input << " -> " << c.expected;
    }
}

// Position and duration share one unit, so 5e6 of 1e7 is 0.5, and a position equal to the duration
// is still a full 1. Values outside the range give 0 instead of being clamped to 1, so a
// meaningless position cannot show a finished bar.
TEST(ConversionFlowProgressTest, APositionBeyondTheDurationReadsAsZero) {
    struct Case {
        float position, duration, fraction;
    } cases[] = {
        {5e6f, 1e7f, 0.5f},
        {1e7f, 1e7f, 1.0f},
        // The engine's position before anything was written.
        {1e16f, 3e7f, 0.0f},
        // The library's marker for an unknown duration is a very large negative number.
        {5e6f, -9.2e18f, 0.0f},
        {0.0f, 0.0f, 0.0f},
        {-1.0f, 1e7f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ConversionFlow::progressFraction(c.position, c.duration), c.fraction)
            << c.position << " / " << c.duration;
}

class ConversionFlowTest : public test::FlowFixture {
  protected:
    ConversionFlowTest() { makeFlow(converter); }

    // A movie in the current folder converted through the movie sheet.
    void convertThroughSheet(const std::string& name) {
        dir.write(name, std::string(30000, 'm'));
        flow->choices().askToConvert(fileNamed(dir.path(), name));
        ASSERT_TRUE(ui.tap("Convert to Music"));
    }

    ScriptedConverter converter;
};

// The remaining time is the share left divided by the rate since the last estimate. In the first
// case 0.25 was done in 6 s, so the 0.75 left takes 0.75 * 6 / 0.25 = 18 s. A new estimate needs
// more than a few seconds and more than a tiny gain: 0.02 after 10 s still reads "Calculating...",
// and a step from 0.25 to 0.26 keeps the old text.
TEST_F(ConversionFlowTest, TimeRemainingFollowsTheRateSinceTheLastEstimate) {
    struct Step {
        double after;  // seconds since the previous report
        float progress;
        // An empty string means that the text is not checked at this step; the bar still is.
        const char* text;  // expected time-remaining text afterwards
    };
    struct Case {
        const char* name;
        // Fractions are cut off, not rounded: 60.5 s shows as 60s, 61.5 s as 1m, and 90 s also as
        // 1m. In the last case the 2.5 s report comes 6.5 s after the estimate at 0.5, with 0.125
        // gained and 0.375 left, which makes 19.5 s and shows 19s. Measuring from the report at
        // 0.6 would give 37.5 s instead.
        std::vector<Step> steps;
    } cases[] = {
        // The first report only starts the clock; the first estimate measures from there and
        // from no progress.
        {"first estimate", {{0, 0.0f, "Calculating..."}, {6, 0.25f, "Time Remaining: 18s"}}},
        {"seconds", {{0, 0.0f, ""}, {6, 0.25f, ""}, {10, 0.5f, "Time Remaining: 20s"}}},
        {"minutes", {{0, 0.0f, ""}, {6, 0.25f, ""}, {45, 0.5f, "Time Remaining: 1m"}}},
        {"hours", {{0, 0.0f, ""}, {6, 0.25f, ""}, {3600, 0.5f, "Time Remaining: 2hr"}}},
        {"sixty seconds", {{0, 0.0f, ""}, {6, 0.5f, ""}, {60.5, 0.75f, "Time Remaining: 60s"}}},
        {"sixty-one seconds", {{0, 0.0f, ""}, {6, 0.5f, ""}, {61.5, 0.75f, "Time Remaining: 1m"}}},
        {"at least one second", {{0, 0.0f, ""}, {6, 0.999f, "Time Remaining: 1s"}}},
        // Within 5 s of the last estimate only the bar moves.
        {"too soon",
         {{0, 0.0f, ""}, {6, 0.25f, "Time Remaining: 18s"}, {4, 0.5f, "Time Remaining: 18s"}}},
        {"too little done", {{0, 0.0f, ""}, {10, 0.02f, "Calculating..."}}},
        {"too little moved",
         {{0, 0.0f, ""}, {6, 0.25f, "Time Remaining: 18s"}, {10, 0.26f, "Time Remaining: 18s"}}},
        // Each estimate is measured from the previous one, not from the start or the last report.
        {"from the last estimate",
         {{0, 0.0f, ""},
          {6, 0.25f, ""},
          {10, 0.5f, "Time Remaining: 20s"},
          {4, 0.6f, "Time Remaining: 20s"},
          {2.5, 0.625f, "Time Remaining: 19s"}}},
    };
    for (const auto& c : cases) {
        makeFlow(converter);  // a new flow: no estimate yet
        flow->showConvertView(true);
        // Cleared after the panel has opened, so the check after the steps proves that the
        // progress reports themselves keep the device awake.
        ui.idleTimerDisabled = false;
        for (const auto& step : c.steps) {
            // The clock moves before the report, so the flow sees the report arrive that many
            // seconds after the previous one.
            loop.advance(step.after);
            flow->showConvertProgress(step.progress);
            EXPECT_FLOAT_EQ(flow->panel().progress, step.progress) << c.name;
            if (*step.text) {
                EXPECT_EQ(flow->panel().timeRemaining, step.text) << c.name;
            }
        }
        EXPECT_TRUE(ui.idleTimerDisabled) << c.name;
    }
}

TEST_F(ConversionFlowTest, SheetsOfferWhatFitsTheFile) {
    // The tag tells the sheets apart: 8 for a movie that can also be played, 6 for one that can
    // only be converted, 9 for the play and open sheet. Hiding Open In drops that button but
    // leaves the tag at 8.
    struct Case {
        const char* name;
        bool hideOpenIn;
        bool playOpenIn;  // askPlayOpenIn instead of askToConvert
        int tag;
        std::vector<std::string> buttons;
    } cases[] = {
        {"clip.mov", false, false, 8, {"Play", "Convert to Music", "Open In...", "Cancel"}},
        {"clip.mov", true, false, 8, {"Play", "Convert to Music", "Cancel"}},
        {"clip.mkv", false, false, 6, {"Convert to Music", "Cancel"}},
        {"song.mp3", false, true, 9, {"Play", "Open In...", "Cancel"}},
    };
    for (const auto& c : cases) {
        settings.setBool(keys::kHideOpenIn, c.hideOpenIn);
        FileInfo file = fileNamed(dir.path(), c.name);
        c.playOpenIn ? flow->choices().askPlayOpenIn(file) : flow->choices().askToConvert(file);
        EXPECT_EQ(ui.last().style, Choice::Style::Sheet);
        EXPECT_EQ(ui.last().tag, c.tag) << c.name;
        EXPECT_EQ(ui.last().title, "");
        EXPECT_EQ(ui.lastButtons(), c.buttons) << c.name << " hideOpenIn " << c.hideOpenIn;
        // The file asked about is remembered only while its sheet is open; Cancel must forget it
        // too, or a later answer could act on a stale file.
        ASSERT_TRUE(flow->choices().videoToPlay().has_value());
        EXPECT_EQ(flow->choices().videoToPlay()->name, c.name);
        ui.tap("Cancel");
        EXPECT_FALSE(flow->choices().videoToPlay().has_value());
    }
    // Covers all the cases at once: each was cancelled, so nothing may have been played or
    // converted.
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_TRUE(converter.requests().empty());
}

TEST_F(ConversionFlowTest, PlayAndOpenInAnswers) {
    flow->choices().askToConvert(fileNamed(dir.path(), "clip.mov"));
    ui.tap("Play");
    EXPECT_EQ(delegate.events, std::vector<std::string>{"playFile clip.mov"});

    flow->choices().askPlayOpenIn(fileNamed(dir.path(), "song.mp3"));
    ui.tap("Open In...");
    // The file is already forgotten while the menu is still pending, so the delayed step cannot
    // rely on videoToPlay for its path.
    EXPECT_FALSE(flow->choices().videoToPlay().has_value());
    // The menu comes half a second after the sheet closed.
    loop.advance(0.4);
    EXPECT_TRUE(openInMenu.shown.empty());
    // Completes the half second: 0.4 + 0.1. The check before it shows that the menu does not come
    // early.
    loop.advance(0.1);
    EXPECT_EQ(openInMenu.shown, std::vector<std::string>{dir / "song.mp3"});
    EXPECT_TRUE(flow->choices().hasOpenInMenu());

    // A later menu replaces the held one; dismissing the old one keeps the new one held.
    auto firstDismiss = openInMenu.onDismiss;
    flow->choices().openIn(fileNamed(dir.path(), "clip.mov"));
    firstDismiss();
    EXPECT_TRUE(flow->choices().hasOpenInMenu());
    openInMenu.dismiss();
    EXPECT_FALSE(flow->choices().hasOpenInMenu());

    // Without an app to take the file no menu may stay held, and an alert explains why nothing
    // opened.
    openInMenu.hasApps = false;
    flow->choices().openIn(fileNamed(dir.path(), "song.mp3"));
    EXPECT_FALSE(flow->choices().hasOpenInMenu());
    EXPECT_EQ(ui.last().title, "Open In...");
    EXPECT_EQ(ui.last().message, "Sorry. You do not have any other apps that can open this file.");
    EXPECT_EQ(ui.lastButtons(), std::vector<std::string>{"OK"});
}

// A sheet acts on the file it was asked about, in that file's own folder: a same-named file in
// the folder the pane shows is another file.
TEST_F(ConversionFlowTest, SheetsActOnTheEntrysOwnPath) {
    dir.write("clip.mov", std::string(30000, 'd'));
    dir.write("handed/clip.mov", std::string(30000, 'm'));
    flow->choices().askToConvert(fileNamed(dir / "handed", "clip.mov"));
    ASSERT_TRUE(ui.tap("Convert to Music"));
    ASSERT_TRUE(waitForEnd());
    // The full path is compared, since both files have the same name and only the folder tells
    // which one was converted.
    EXPECT_EQ(converter.requests().back().inputPath, dir / "handed/clip.mov");

    flow->choices().askPlayOpenIn(fileNamed(dir / "handed", "clip.mov"));
    ui.tap("Open In...");
    loop.advance(0.5);
    EXPECT_EQ(openInMenu.shown, std::vector<std::string>{dir / "handed/clip.mov"});
}

TEST_F(ConversionFlowTest, TheEngineGetsTheFixedArguments) {
    // The volume is held between 1 and 16: an absent key, 0 and -1 all give 1, while 3 passes
    // unchanged. The huge value must be limited before it is narrowed to int; cut to its low 32
    // bits, 1 << 40 would become 0 and end up as 1 instead of 16.
    struct Case {
        const char* name;
        bool hasVolume;
        std::int64_t volumeKey;
        int volume;
        std::string extension;
    } cases[] = {
        {"CLIP.MOV", false, 0, 1, "mov"},     {"zero.mp4", true, 0, 1, "mp4"},
        {"loud.m4v", true, 3, 3, "m4v"},      {"huge.3gp", true, 1LL << 40, 16, "3gp"},
        {"inverted.mp4", true, -1, 1, "mp4"},
    };
    for (const auto& c : cases) {
        // Removed first, so that a case without a volume really finds no key and not the value
        // stored by the case before it.
        settings.remove(keys::kVolume);
        if (c.hasVolume) settings.setInteger(keys::kVolume, c.volumeKey);
        delegate.outcome.reset();
        convertThroughSheet(c.name);
        ASSERT_TRUE(waitForEnd()) << c.name;
        auto request = converter.requests().back();
        EXPECT_EQ(request.inputPath, dir / c.name);
        // The output keeps the spelling of the input's name, so CLIP.MOV becomes CLIP.aif, while
        // the extension handed to the engine is in lower case.
        std::string stem = std::string(c.name).substr(0, std::string(c.name).rfind('.'));
        EXPECT_EQ(request.outputPath, dir / (stem + ".aif"));
        EXPECT_EQ(delegate.outcome->outputPath, request.outputPath);
        EXPECT_EQ(request.volume, c.volume) << c.name;
        EXPECT_EQ(request.inputExtension, c.extension);
        EXPECT_EQ(request.outputFormat, "aif");
        EXPECT_TRUE(request.sameQuality);
        EXPECT_FALSE(request.keepPictureSize);
    }
    EXPECT_FALSE(flow->choices().videoToPlay().has_value());
}

TEST_F(ConversionFlowTest, TheResultDecidesWhatFollows) {
    // A result of 1 is the engine's success, but the file must also be larger than a limit that
    // depends on the format: over 1024 bytes for music, over 20480 for a movie. The failed case
    // writes 5000 bytes, enough for music, so there the result alone decides.
    struct Case {
        const char* name;
        std::string format;
        int result;
        size_t bytes;
        bool good, kept, previewInput, playsMusic, playsMovie;
    } cases[] = {
        // A result too small to be of use is a failure, and no failure leaves its file behind.
        {"exactly 1024 bytes of music", "aif", 1, 1024, false, false, true, false, false},
        {"1025 bytes of music", "aif", 1, 1025, true, true, false, true, false},
        {"exactly 20480 bytes of movie", "mp4", 1, 20480, false, false, true, false, false},
        {"20481 bytes of movie", "mp4", 1, 20481, true, true, false, false, true},
        {"failed", "aif", 0, 5000, false, false, true, false, false},
    };
    for (const auto& c : cases) {
        // A fresh folder keeps the name clip plus the format free, so the expected output path
        // needs no counter.
        TempDir folder;
        std::string input = folder.write("clip.mov", std::string(30000, 'm'));
        converter.result = c.result;
        converter.outputBytes = c.bytes;
        music.started.clear();
        movie.played.clear();
        preview.previewed.clear();
        delegate.outcome.reset();
        delegate.events.clear();

        ASSERT_TRUE(flow->startConversion(input, c.format));
        ASSERT_TRUE(waitForEnd()) << c.name;
        const ConversionOutcome& o = *delegate.outcome;
        std::string output = folder / ("clip." + c.format);
        EXPECT_EQ(o.outputPath, output);
        EXPECT_EQ(o.good, c.good) << c.name;
        EXPECT_FALSE(o.stopped);
        EXPECT_EQ(exists(output), c.kept) << c.name;
        EXPECT_EQ(o.outputKept, c.kept) << c.name;
        // Only a run that the engine called successful can be too small; an engine failure is
        // reported as a plain failure whatever the size.
        EXPECT_EQ(o.tooSmall, c.result == 1 && !c.good) << c.name;
        if (o.tooSmall) {
            // The size is still reported although the file is gone by now, so it has to be taken
            // before the file is removed.
            EXPECT_EQ(o.outputSize, c.bytes) << c.name;
        }
        EXPECT_EQ(preview.previewed,
                  c.previewInput ? std::vector<std::string>{input} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(music.started,
                  c.playsMusic ? std::vector<std::string>{"clip.aif"} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(movie.played,
                  c.playsMovie ? std::vector<std::string>{output} : std::vector<std::string>{})
            << c.name;
        // Whatever the result, the listing is read again and the panel goes away.
        EXPECT_EQ(delegate.events.back(), "filesChanged") << c.name;
        EXPECT_FALSE(flow->panel().visible);
        EXPECT_FALSE(flow->bConverting());
        EXPECT_FALSE(ui.idleTimerDisabled);
    }
}

TEST_F(ConversionFlowTest, PlayingAfterConvertingFollowsTheSettingAndThePasscodeScreen) {
    struct Case {
        const char* name;
        // An absent key and a stored false both mean that the result plays; only a stored true
        // turns playing off.
        std::optional<bool> playAfterConvert;  // the stored, inverted setting
        bool passcodeShown;
        bool plays;
    } cases[] = {
        {"setting absent", std::nullopt, false, true},
        {"setting false", false, false, true},
        {"setting true", true, false, false},
        {"passcode screen up", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        TempDir folder;
        std::string input = folder.write("clip.mov", std::string(30000, 'm'));
        // Absent and false are separate cases, so the key is taken out before an optional value is
        // stored.
        settings.remove(keys::kPlayAfterConvert);
        if (c.playAfterConvert) settings.setBool(keys::kPlayAfterConvert, *c.playAfterConvert);
        delegate.passcodeShown = c.passcodeShown;
        music.started.clear();
        delegate.events.clear();
        delegate.outcome.reset();

        flow->convertVideo2MP3(input);
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(delegate.outcome->good);
        EXPECT_EQ(music.started,
                  c.plays ? std::vector<std::string>{"clip.aif"} : std::vector<std::string>{})
            << c.name;
        // The modal screen shown goes away before the player comes; the result is listed either
        // way.
        std::vector<std::string> expected = {"filesChanged"};
        // The order counts: the modal screen is dismissed first, then the listing is refreshed.
        // When nothing plays, the screen stays and only the refresh is expected.
        if (c.plays) expected.insert(expected.begin(), "dismissModal");
        EXPECT_EQ(delegate.events, expected) << c.name;
        EXPECT_TRUE(exists(folder / "clip.aif"));
        EXPECT_TRUE(preview.previewed.empty());
    }
}

TEST_F(ConversionFlowTest, ThePanelShowsTheRunAndItsSwitchTheSetting) {
    // The stored value is the inverse of the switch, so true here must show as a switch that is
    // off.
    settings.setBool(keys::kPlayAfterConvert, true);
    converter.runUntilStopped = true;
    // The first pair lies far beyond its duration and reads as 0; the second is 2.5e6 of 1e7, the
    // 0.25 waited for below.
    converter.reports = {{1e16f, 1e7f}, {2.5e6f, 1e7f}};
    convertThroughSheet("clip.mov");
    ASSERT_TRUE(loop.waitUntil([&] { return flow->panel().progress == 0.25f; }));
    const ConvertPanel& panel = flow->panel();
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.label, "Converting clip.mov to clip.aif");
    EXPECT_EQ(panel.timeRemaining, "Calculating...");
    EXPECT_FALSE(panel.playAfterConverting);
    EXPECT_TRUE(ui.idleTimerDisabled);
    EXPECT_TRUE(flow->bConverting());
    // The engine's "nothing written yet" report showed as 0, never as a huge fraction.
    for (const auto& p : delegate.panels) EXPECT_TRUE(p.progress == 0 || p.progress == 0.25f);

    // Turning the switch on stores false, and turning it off stores true. The contains check shows
    // that false was really written, since a missing key might read the same.
    flow->playAfterConvertingChanged(true);
    EXPECT_TRUE(flow->panel().playAfterConverting);
    EXPECT_TRUE(settings.contains(keys::kPlayAfterConvert));
    EXPECT_FALSE(settings.getBool(keys::kPlayAfterConvert));
    flow->playAfterConvertingChanged(false);
    EXPECT_TRUE(settings.getBool(keys::kPlayAfterConvert));

    // This run ends only when stopped, so waitForEnd needs the cancel before it.
    flow->convertDoCancel();
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(delegate.panels.back().visible);
}

TEST_F(ConversionFlowTest, StopLeavesNoOutputAndShowsNoPreview) {
    converter.runUntilStopped = true;
    convertThroughSheet("clip.mov");
    // Waits until the engine is at work, so this covers a stop in the middle of a run and not one
    // made before it starts.
    ASSERT_TRUE(loop.waitUntil([&] { return converter.running(); }));
    // The output is there before the stop, so its absence afterwards means that it was removed.
    EXPECT_TRUE(exists(dir / "clip.aif"));
    flow->convertDoCancel();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(delegate.outcome->stopped);
    EXPECT_FALSE(delegate.outcome->good);
    EXPECT_FALSE(exists(dir / "clip.aif"));
    EXPECT_TRUE(exists(dir / "clip.mov"));
    EXPECT_TRUE(preview.previewed.empty());
    EXPECT_TRUE(music.started.empty());
    EXPECT_EQ(ui.last().tag, ConversionChoices::kMovieSheetTag);  // no alert came after the sheet
}

TEST_F(ConversionFlowTest, AStopTappedBeforeTheEngineStartsIsNotLost) {
    // The engine clears its stop flag when a run starts; the flow repeats the request.
    converter.runUntilStopped = true;
    dir.write("clip.mov", std::string(30000, 'm'));
    ASSERT_TRUE(flow->convertVideo2MP3(dir / "clip.mov"));
    // Follows the start directly, without turning the loop in between. If the request were lost,
    // the scripted run would go on and waitForEnd would fail.
    flow->convertDoCancel();
    ASSERT_TRUE(waitForEnd(30));
    EXPECT_TRUE(delegate.outcome->stopped);
    EXPECT_FALSE(exists(dir / "clip.aif"));
    EXPECT_TRUE(preview.previewed.empty());
}

TEST_F(ConversionFlowTest, ASecondConversionWaitsItsTurnWithAMessage) {
    converter.runUntilStopped = true;
    convertThroughSheet("first.mov");
    ASSERT_TRUE(loop.waitUntil([&] { return converter.running(); }));

    // The sheet itself still opens during a run; the refusal comes with the tap, as an alert.
    convertThroughSheet("second.mov");
    EXPECT_EQ(ui.last().style, Choice::Style::Alert);
    EXPECT_EQ(ui.last().title, "Melodrift");
    EXPECT_EQ(ui.last().message,
              "A conversion is already running. Wait until it has finished, or stop it first.");
    // The direct call is refused as well and says so through its return value.
    EXPECT_FALSE(flow->startConversion(dir / "second.mov", "aif"));

    flow->convertDoCancel();
    ASSERT_TRUE(waitForEnd());
    // A refused conversion is not queued: only the first reached the engine, and the second has to
    // be asked for again after the first has ended.
    ASSERT_EQ(converter.requests().size(), 1u);
    EXPECT_EQ(converter.requests()[0].inputPath, dir / "first.mov");

    // Once the first has ended the next one runs.
    converter.runUntilStopped = false;
    // Clears the stopped outcome of the first run, so the check below reads the result of the
    // second.
    delegate.outcome.reset();
    EXPECT_TRUE(flow->convertVideo2MP3(dir / "second.mov"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(delegate.outcome->good);
    EXPECT_TRUE(exists(dir / "second.aif"));
}

TEST_F(ConversionFlowTest, AFailureLeavesAFileItDidNotCreate) {
    converter.outputTakenMeanwhile = true;
    dir.write("clip.mov", std::string(30000, 'm'));
    flow->convertVideo2MP3(dir / "clip.mov");
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(delegate.outcome->good);
    // No clip.aif exists when the run starts, so this name is chosen as free; the file found there
    // later belongs to someone else. Cleaning up after a failure may delete only what the run
    // itself created.
    EXPECT_EQ(test::TempDir::read(dir / "clip.aif"), "theirs");
}

TEST_F(ConversionFlowTest, AFailedResultWithoutPreviewShowsTheAlert) {
    converter.result = 0;
    // A failed run normally falls back to a preview of the input; with that refused, the alert is
    // the last way to tell the user.
    preview.canPreview = false;
    dir.write("clip.mov", std::string(30000, 'm'));
    flow->convertVideo2MP3(dir / "clip.mov");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(ui.last().title, "Play File");
    EXPECT_EQ(ui.last().message, "Sorry, Melodrift cannot play or convert files of that format.");
    EXPECT_EQ(ui.lastButtons(), std::vector<std::string>{"OK"});
}

TEST_F(ConversionFlowTest, KeepingThePictureSizeIsAskedOfTheEngine) {
    ScriptedConverter sizeKeepingConverter;
    // Replaces the flow made by the fixture, because keepPictureSize is given when a flow is made
    // and not with each conversion.
    makeFlow(sizeKeepingConverter, /*keepPictureSize=*/true);
    dir.write("clip.mov", std::string(30000, 'm'));
    flow->convertVideo(dir / "clip.mov");
    ASSERT_TRUE(waitForEnd());
    // Using at(0) makes the test fail with an exception if no request reached the converter, where
    // plain indexing would read past the end.
    EXPECT_TRUE(sizeKeepingConverter.requests().at(0).keepPictureSize);
    EXPECT_EQ(sizeKeepingConverter.requests().at(0).outputFormat, "mp4");
    EXPECT_EQ(delegate.outcome->outputPath, dir / "clip.mp4");
}

}  // namespace
}  // namespace md
