// `melodrift download` with streams and --music, run as a separate process against a loopback
// server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

#include "tests/downloads/LoopbackServer.h"
#include "tests/downloads/StreamFixtures.h"
#include "tests/support/AiffFile.h"
#include "tests/support/MediaClip.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;

// Sorted so that a comparison doesn't depend on which download finished first. A last line without
// a line end still counts.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

// Lists every entry directly in the folder, so comparing the whole list also catches segments or
// partial files left behind.
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Serves a playlist with its segments and a single movie from memory, keyed by request path; any
// other path gets a 404. Each test runs the real program on these addresses and judges it by exit
// status, output and the files in its folder.
class MusicDownloadCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto& clip = test::segmentedClip(test::ClipKind::Ts);
        for (const auto& [length, name] : clip.segments)
            files["/hls/" + name] = test::TempDir::read(clip.dir + "/" + name);
        files["/hls/show.m3u8"] = test::mediaPlaylist(clip, "");
        test::ClipOptions movie;
        movie.seconds = 2;
        // The conversion test measures this tone again in movie.aif, within 6 Hz, to show that the
        // sound came from this movie.
        movie.toneHz = 660;
        ASSERT_TRUE(test::makeClip(work / "movie.mp4", movie));
        files["/files/movie.mp4"] = test::TempDir::read(work / "movie.mp4");
        // Runs on the server's threads and reads the map without a lock, which holds only while
        // nothing writes to it after start().
        server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        ASSERT_TRUE(server.start());
        fs::create_directory(out);
    }

    // Puts the subcommand and the target folder before the test's own arguments. MELODRIFT_HOME
    // points the program at a temporary folder, and the run is limited to 120 seconds.
    test::CommandResult download(std::vector<std::string> args) {
        args.insert(args.begin(), {"download", "--dir", out});
        return test::runProgram("melodrift", args, {{"MELODRIFT_HOME", home.path()}}, 120);
    }

    // out is built from work and has to follow it. The server comes last so that it stops before
    // the map its handler reads is destroyed.
    test::TempDir home;
    test::TempDir work;
    std::string out = work / "out";
    std::map<std::string, std::string> files;  // written before the server starts
    test::LoopbackServer server;
};

TEST_F(MusicDownloadCommandTest, AStreamIsJoinedAndItsPathPrinted) {
    test::CommandResult result = download({server.url("/hls/show.m3u8")});
    EXPECT_EQ(result.status, 0) << result.err;
    // The joined file's path is all that standard output holds, so a script can use it as it is.
    EXPECT_EQ(result.out, out + "/show.mp4\n");
    EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"show.mp4"}));
}

TEST_F(MusicDownloadCommandTest, MusicConvertsEachResultNextToItsDownload) {
    test::CommandResult result =
        download({"--music", server.url("/hls/show.m3u8"), server.url("/files/movie.mp4")});
    // Both addresses succeed, so the status is 0. Only the stream has parts to join, which is why
    // standard error names show.mp4 alone.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(sortedLines(result.out),
              (std::vector<std::string>{out + "/movie.aif", out + "/show.aif"}));
    EXPECT_EQ(entriesOf(out),
              (std::vector<std::string>{"movie.aif", "movie.mp4", "show.aif", "show.mp4"}));
    // The engine's description of each file and the libraries' warnings go to the log.
    EXPECT_EQ(result.err, "Joining show.mp4. Please wait.\n");
    test::AiffFile show = test::AiffFile::read(out + "/show.aif");
    ASSERT_TRUE(show.valid);
    // Tone and length are compared with a tolerance, since encoding and conversion don't keep them
    // exact.
    EXPECT_NEAR(show.toneHz, test::kClipToneHz, 4);
    EXPECT_NEAR(show.seconds(), test::kClipSeconds, 0.2);
    test::AiffFile movie = test::AiffFile::read(out + "/movie.aif");
    ASSERT_TRUE(movie.valid);
    EXPECT_NEAR(movie.toneHz, 660, 6);
}

// One address works and the other gets a 404. The failure makes the status 1 but doesn't stop the
// good one: its music is printed and kept, and its show.mp4 is removed.
TEST_F(MusicDownloadCommandTest, NoKeepRemovesTheDownloadsOnceTheMusicIsThere) {
    test::CommandResult result = download(
        {"--music", "--no-keep", server.url("/hls/show.m3u8"), server.url("/files/none.mp4")});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, out + "/show.aif\n");
    EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"show.aif"}));
    EXPECT_NE(result.err.find(server.url("/files/none.mp4") + ": Download failed"),
              std::string::npos)
        << result.err;
    // Without --music the option is refused with status 2, apart from the 1 of a failed download,
    // though the movie itself can be fetched.
    EXPECT_EQ(download({"--no-keep", server.url("/files/movie.mp4")}).status, 2);
}

}  // namespace
}  // namespace md
