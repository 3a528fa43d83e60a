// `melodrift play` end to end: the built command on music the test generates, its lines read
// from a pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "conversion/FfmpegMediaConverter.h"
#include "tests/support/MediaClip.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::runProgram;
using test::TempDir;

// getline drops the line ends, so a final newline adds no empty item and empty text gives an empty
// list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Fills `music` with four files that have music names, of which b.mp3 cannot be played, and
// notes.txt, which must not be counted. The "/4" counters and the total time expected below depend
// on this set.
class PlayCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tone(music / "a.wav", "0.5"));
        ASSERT_TRUE(tone(music / "c.mp3", "0.5"));
        // Bytes that only end in ".mp3".
        std::mt19937 random(42);
        // The fixed seed makes the same 20000 bytes on each run, so b.mp3 behaves alike every
        // time.
        std::string bytes(20000, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        music.write("b.mp3", bytes);
        // The converter's own output.
        test::ClipOptions clip;
        clip.seconds = 1;
        // The source clip goes to `home`, since in `music` it would be one more file in the folder
        // under test.
        ASSERT_TRUE(test::makeClip(home / "clip.mp4", clip));
        MediaConverter::Request request;
        request.inputPath = home / "clip.mp4";
        request.outputPath = music / "d.aif";
        request.inputExtension = "mp4";
        request.outputFormat = "aif";
        // 1 is the converter's result for success here.
        ASSERT_EQ(FfmpegMediaConverter().convert(request, nullptr, nullptr), 1);
        music.write("notes.txt", "not music");
    }
    // ffmpeg generates the sine tone itself and picks the format from the extension of `path`, so
    // no sample files are needed.
    static bool tone(const std::string& path, const char* seconds) {
        return test::runFfmpeg(
            {"-f", "lavfi", "-i", std::string("sine=duration=") + seconds, path});
    }
    // Program data goes to a folder apart from `music`, so nothing saved there can change what is
    // played.
    test::CommandResult play(std::vector<std::string> args) {
        args.insert(args.begin(), "play");
        return runProgram("melodrift", args, {{"MELODRIFT_HOME", home / "md"}}, 60);
    }

    TempDir home;
    TempDir music;
};

TEST_F(PlayCommandTest, PlaysTheFolderFromTheFileGivenInTimeAndPassesOverWhatCannotPlay) {
    const auto started = std::chrono::steady_clock::now();
    const test::CommandResult result = play({music / "c.mp3"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> shown = lines(result.out);
    ASSERT_EQ(shown.size(), 4u) << result.out;
    // Playback begins with the file given, not with the first of the folder, and that file is
    // counted as 1.
    EXPECT_EQ(shown[0], "c.mp3  1/4");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The second line, with i = 1, must end in "  2/4"; what stands before that is the file
        // name. The names are sorted afterwards, so the order after the first file is left open.
        const std::string counter = "  " + std::to_string(i + 1) + "/4";
        ASSERT_EQ(shown[i].substr(shown[i].size() - counter.size()), counter) << shown[i];
        names.push_back(shown[i].substr(0, shown[i].size() - counter.size()));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.mp3", "c.mp3", "d.aif"}));
    // The broken file still gets its line and its number, and the run still ends with 0; only
    // standard error tells of it.
    EXPECT_NE(result.err.find("melodrift play: cannot play b.mp3"), std::string::npos)
        << result.err;
    // Each item keeps its own time: 0.5 + 0.5 + 1 s, and nothing for the broken one.
    EXPECT_GE(seconds, 1.9);
}

TEST_F(PlayCommandTest, ShufflePlaysEveryFileOnce) {
    const test::CommandResult result = play({"--shuffle", music.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> shown = lines(result.out);
    std::sort(shown.begin(), shown.end());
    // Four lines, with each of the four names found at the start of one, leave no room for a
    // repeat. The two spaces after the name make sure it is matched whole.
    ASSERT_EQ(shown.size(), 4u) << result.out;
    for (const char* name : {"a.wav", "b.mp3", "c.mp3", "d.aif"}) {
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& line) {
            return line.rfind(std::string(name) + "  ", 0) == 0;
        })) << name;
    }
}

TEST_F(PlayCommandTest, RefusesWhatItCannotPlayFrom) {
    TempDir empty;
    empty.write("notes.txt", "not music");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // A wrong number of arguments gives 2; a path that is missing or holds no music gives 1. The
    // folder with only notes.txt belongs to the second kind.
    for (const Case& each : std::vector<Case>{
             {{}, 2, "give the file or folder to play"},
             {{music.path(), music / "a.wav"}, 2, "give one file or folder"},
             {{music / "missing.mp3"}, 1, "no such file or folder"},
             {{empty.path()}, 1, "no music files in"},
         }) {
        const test::CommandResult result = play(each.args);
        EXPECT_EQ(result.status, each.status) << result.err;
        EXPECT_NE(result.err.find(each.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
}  // namespace md
