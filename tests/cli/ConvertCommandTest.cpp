// `melodrift convert` end to end: the built command on clips generated for each test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/AiffFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MediaClip.h"
#include "tests/support/NamedPipe.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::AiffFile;
using test::makeClip;
using test::runProgram;
using test::TempDir;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Each test gets one folder for the program's home and another for its media, so
// filesIn(media.path()) shows just the inputs and what the conversion left beside them.
class ConvertCommandTest : public ::testing::Test {
  protected:
    test::CommandResult convert(std::vector<std::string> args) {
        args.insert(args.begin(), "convert");
        return runProgram("melodrift", args, env);
    }
    // Sorted because a directory iterator gives its entries in no set order, and the tests compare
    // whole lists.
    std::vector<std::string> filesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir home;
    TempDir media;
    // Must stay declared after `home`, since members are initialised in order and this one reads
    // home.path().
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
};

TEST_F(ConvertCommandTest, ConvertsAVideoIntoAnAiffNextToItAndPrintsItsPath) {
    ASSERT_TRUE(makeClip(media / "clip.mov", {.seconds = 2}));
    auto r = convert({media / "clip.mov"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, media / "clip.aif" + "\n");
    // Piped output shows the flow's own label as a plain line.
    EXPECT_NE(r.err.find("Converting clip.mov to clip.aif\n"), std::string::npos) << r.err;

    // Reading the result back proves more than the status does: the header must give 16-bit stereo
    // at 22050 Hz, and the length may differ from the clip's 2 seconds by a tenth at most.
    AiffFile aiff = AiffFile::read(media / "clip.aif");
    ASSERT_TRUE(aiff.valid);
    EXPECT_EQ(aiff.channels, 2);
    EXPECT_EQ(aiff.bitsPerSample, 16);
    EXPECT_EQ(aiff.sampleRate, 22050);
    EXPECT_NEAR(aiff.seconds(), 2.0, 0.1);
    // A peak above 1000 tells real sound from a file of the right length filled with silence.
    EXPECT_GT(aiff.peak, 1000);

    // A second run never overwrites: it names the result clip-1.aif.
    auto again = convert({media / "clip.mov"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, media / "clip-1.aif" + "\n");
    EXPECT_EQ(filesIn(media.path()),
              (std::vector<std::string>{"clip-1.aif", "clip.aif", "clip.mov"}));
}

TEST_F(ConvertCommandTest, AFileWithoutSoundExitsOneSaysWhyAndLeavesNothing) {
    ASSERT_TRUE(makeClip(media / "silent.mov", {.seconds = 1, .audio = false}));
    ASSERT_TRUE(makeClip(media / "clip.mov", {.seconds = 1}));
    // One bad file among good ones: the others are still converted, the status is 1.
    auto r = convert({media / "silent.mov", media / "clip.mov"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, media / "clip.aif" + "\n");
    EXPECT_NE(r.err.find("melodrift convert: " + media / "silent.mov" +
                         ": This file has no sound to convert.\n"),
              std::string::npos)
        << r.err;
    // The exact list also proves that no empty or partial silent.aif stays behind.
    EXPECT_EQ(filesIn(media.path()),
              (std::vector<std::string>{"clip.aif", "clip.mov", "silent.mov"}));

    auto missing = convert({media / "nope.mov"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(media / "nope.mov" + ": no such file"), std::string::npos);
}

TEST_F(ConvertCommandTest, EngineDiagnosticsGoToALogUnlessVerbose) {
    ASSERT_TRUE(makeClip(media / "clip.mov", {.seconds = 1}));
    ASSERT_TRUE(makeClip(media / "silent.mov", {.seconds = 1, .audio = false}));
    const std::string log = home / "Library/Caches/convert.log";
    // The description of the files and the engine's choices, as it prints them.
    const std::vector<std::string> diagnostics = {"Input #0, mov,mp4", "Output #0, aiff",
                                                  "Warning, using s16 intermediate"};

    // One file that converts and one that fails, so that the log must gather the engine's text for
    // both outcomes while the error output stays short.
    auto quiet = convert({media / "clip.mov", media / "silent.mov"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, media / "clip.aif" + "\n");
    // The progress and the results only; of a failure, its last word.
    for (const std::string& line : diagnostics)
        EXPECT_EQ(quiet.err.find(line), std::string::npos) << line << " in\n" << quiet.err;
    // The engine's own wording of the failure belongs in the log; the user gets the plain sentence
    // checked below instead.
    EXPECT_EQ(quiet.err.find("does not contain any stream"), std::string::npos) << quiet.err;
    EXPECT_NE(quiet.err.find("Converting clip.mov to clip.aif\n"), std::string::npos);
    EXPECT_NE(quiet.err.find("melodrift convert: " + media / "silent.mov" +
                             ": This file has no sound to convert.\n"),
              std::string::npos)
        << quiet.err;
    // Read before the verbose run, so that what is found here can only come from the quiet one.
    std::string logged = TempDir::read(log);
    for (const std::string& line : diagnostics)
        EXPECT_NE(logged.find(line), std::string::npos) << line << " in\n" << logged;
    EXPECT_NE(logged.find("Output file #0 does not contain any stream"), std::string::npos);

    // The first result is still there, so this run writes clip-1.aif. The same lines that were
    // kept out of the error output above must now appear in it.
    auto verbose = convert({"--verbose", media / "clip.mov"});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(verbose.out, media / "clip-1.aif" + "\n");
    for (const std::string& line : diagnostics)
        EXPECT_NE(verbose.err.find(line), std::string::npos) << line << " in\n" << verbose.err;
}

// A WAV file of `samples` 16-bit mono samples at 44100 Hz, a full-scale square wave.
std::string wavFile(int samples) {
    // Writes the low `bytes` bytes of a number, lowest first, as WAV wants them: 44100 is 0xAC44,
    // so four bytes give 44 AC 00 00.
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        return out;
    };
    std::string data;
    // Twenty samples high, then twenty low: i / 20 % 2 is 0 for samples 0 to 19 and 1 for 20 to
    // 39. As 16-bit values the two levels are 32767 and -32767.
    for (int i = 0; i < samples; ++i) data += le(i / 20 % 2 ? 0x8001 : 0x7fff, 2);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make 36, plus the samples. For 220 samples that is 36 + 440 = 476
    // in a file of 484 bytes. The byte rate 88200 is 44100 samples of 2 bytes, and must change
    // along with the rate, width or channels.
    return "RIFF" + le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) +
           le(1, 2) + le(1, 2) + le(44100, 4) + le(88200, 4) + le(2, 2) + le(16, 2) + "data" +
           le(static_cast<std::uint32_t>(data.size()), 4) + data;
}

TEST_F(ConvertCommandTest, AResultTooSmallToUseIsRemoved) {
    // 5 ms of sound: a complete music file of a few hundred bytes, which holds nothing to hear.
    std::string blip = media.write("blip.wav", wavFile(220));
    auto r = convert({blip});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The match stops at the bracket, so the test doesn't depend on the exact size reported after
    // it.
    EXPECT_NE(r.err.find("melodrift convert: " + blip + ": the result is too small to be of use ("),
              std::string::npos)
        << r.err;
    // The input must survive the clean-up; only the result is removed.
    EXPECT_EQ(filesIn(media.path()), std::vector<std::string>{"blip.wav"});
}

// The stop test below runs one child after another with the same output files: a first look at a
// new child's output must not find the text of the one before, or the test acts on it early.
TEST_F(ConvertCommandTest, AChildsOutputNeverShowsAnEarlierChildsText) {
    // Plants old text under the names that the child's captured output uses in this folder, as a
    // previous child would have left it.
    home.write("melodrift.err", "Converting an earlier file\n");
    home.write("melodrift.out", "earlier\n");
    test::ChildProcess child("melodrift", {"--version"}, env, home.path());
    // Looked at straight after the start, without waiting, because that is when old text could
    // still be seen.
    EXPECT_EQ(child.err().find("earlier"), std::string::npos);
    EXPECT_EQ(child.out().find("earlier"), std::string::npos);
    EXPECT_EQ(child.wait(20), 0);
}

TEST_F(ConvertCommandTest, AStopEndsAWaitForANamedPipeWithoutAWriter) {
    struct Case {
        int signal;
        int status;
    };
    // A command stopped by a signal reports 128 plus its number: SIGTERM is 15, giving 143, and
    // SIGINT is 2, giving 130.
    for (Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        // The test never connects to this pipe. Opening a named pipe for reading normally blocks
        // until a writer comes, so the child has to be stopped while it waits.
        test::NamedPipe pipe(media / "nobody-writes.mkv");
        test::ChildProcess child("melodrift", {"convert", pipe.path()}, env, home.path());
        // The label comes once the conversion runs, and so once the command takes its signals.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Ends on the label, on the child's exit or at the deadline; the assertion after it tells
        // the first from the other two. Without the exit check, a child that failed at once would
        // cost the full 20 seconds.
        while (child.err().find("Converting") == std::string::npos && !child.poll() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(child.err().find("Converting nobody-writes.mkv"), std::string::npos)
            << child.err();
        child.signal(c.signal);
        EXPECT_EQ(child.wait(10), c.status) << child.err();
        EXPECT_EQ(child.out(), "");
        // The pipe is the test's own and stays; a nobody-writes.aif beside it would be a leftover.
        EXPECT_EQ(filesIn(media.path()), std::vector<std::string>{"nobody-writes.mkv"});
    }
}

TEST_F(ConvertCommandTest, VolumeScalesTheSound) {
    ASSERT_TRUE(makeClip(media / "clip.mov", {.seconds = 1, .video = false}));
    // Zero doesn't mean silence here: the result must still peak above 1000, and it serves as the
    // unscaled sound that the factor 2 is measured against. The two runs also cover both ways of
    // writing the option, with a space and with an equals sign.
    auto plain = convert({"--volume", "0", media / "clip.mov"});
    auto loud = convert({"--volume=2", media / "clip.mov"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(loud.status, 0) << loud.err;
    // The order of the runs decides the names: the first wrote clip.aif, the second clip-1.aif.
    int plainPeak = AiffFile::read(media / "clip.aif").peak;
    int loudPeak = AiffFile::read(media / "clip-1.aif").peak;
    // Must come before the division: a silent result would make the ratio meaningless or divide by
    // zero.
    ASSERT_GT(plainPeak, 1000);
    EXPECT_NEAR(static_cast<double>(loudPeak) / plainPeak, 2.0, 0.1);
}

TEST_F(ConvertCommandTest, MovieFormatWritesAnMp4BesideTheInput) {
    ASSERT_TRUE(makeClip(media / "clip.mp4", {.seconds = 2}));
    auto r = convert({"--format", "mp4", media / "clip.mp4"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The input already has the name the result would take, so the result has to move to
    // clip-1.mp4 instead of overwriting the file being read.
    EXPECT_EQ(r.out, media / "clip-1.mp4" + "\n");
    EXPECT_GT(std::filesystem::file_size(media / "clip-1.mp4"), 20480u);
}

TEST_F(ConvertCommandTest, RejectsBadArguments) {
    // No test file named x.mov is made, yet the expected status is 2 with the usage text, not the
    // 1 that a missing file gives: the arguments are judged before the files. The volumes -1 and
    // 17 lie outside the accepted range, and `loud` is no number at all.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {},
             {"--format", "wav", "x.mov"},
             {"--format"},
             {"--volume", "loud", "x.mov"},
             {"--volume", "-1", "x.mov"},
             {"--volume", "17", "x.mov"},
             {"--speed", "2", "x.mov"},
         }) {
        auto r = convert(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_NE(r.err.find("usage: melodrift convert"), std::string::npos);
    }
}

TEST_F(ConvertCommandTest, InterruptStopsTheConversionRemovesThePartialFileAndExits130) {
    // The command reads a pipe the test feeds, so the interrupt surely comes mid-conversion.
    std::string source = media / "source.mkv";
    // Matroska can be read from front to back, which a pipe requires since it can't seek. A full
    // minute of sound leaves plenty of data to hold back.
    ASSERT_TRUE(makeClip(source, {.seconds = 60, .video = false, .format = "matroska"}));
    std::string bytes = TempDir::read(source);
    test::NamedPipe pipe(media / "stream.mkv");
    // The child starts before connect(), because the write end of a named pipe needs a reader at
    // the other end.
    test::ChildProcess child("melodrift", {"convert", pipe.path()}, env, home.path());
    ASSERT_TRUE(pipe.connect());
    // With only half of the stream delivered and the pipe still open, the child can't reach the
    // end of its input and finish before the signal.
    size_t half = bytes.size() / 2;
    ASSERT_TRUE(pipe.write(std::string_view(bytes).substr(0, half)));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The output file appearing is the sign that the conversion has begun writing. It also gives
    // the last check its meaning: a file seen here and gone later was removed, not merely never
    // made.
    while (!exists(media / "stream.aif") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(exists(media / "stream.aif"));

    child.signal(SIGINT);
    // Feed the rest slowly so the engine keeps reading packets until it notices the stop.
    for (size_t at = half; at < bytes.size() && !child.poll(); at += 4096) {
        if (!pipe.write(std::string_view(bytes).substr(at, 4096), 5)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Closing before the wait gives the child an end of input, so it can't stay blocked in a read
    // while the test waits for it.
    pipe.close();
    EXPECT_EQ(child.wait(30), 130) << child.err();
    // The path is printed for a finished result only, so an interrupted run prints nothing there.
    EXPECT_EQ(child.out(), "");
    EXPECT_FALSE(exists(media / "stream.aif"));
}

}  // namespace
}  // namespace md
