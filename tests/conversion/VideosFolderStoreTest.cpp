/*
 * Runs the POSIX video folder store against real files in a temporary folder: freshly made clips,
 * damaged copies, named pipes and folders. Compatibility is judged by the store together with the
 * FFmpeg probe handed to it as a callback. Saving goes through saveVideo, whose result is reported
 * while the virtual loop is pumped, so a test has to wait on that loop before it looks at the
 * folder. The write failure is tested on the static copyInto instead, in a forked child.
 */
#include "platform/posix/VideosFolderStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "conversion/FfmpegMediaTools.h"
#include "tests/support/MediaClip.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

using test::TempDir;

class VideosFolderStoreTest : public ::testing::Test {
  protected:
    TempDir dir;
    test::VirtualRunLoop loop;
    FfmpegMediaTools tools;
    // The store is built from the loop and this path, and its callback uses tools, so all three
    // are declared before it and outlive it.
    std::string videos = dir / "Videos/Melodrift";
    VideosFolderStore store{loop, videos,
                            [this](const std::string& p) { return tools.isPlayableVideo(p); }};

    // A folder that does not exist yet counts as empty, because the directory iterator would throw
    // on it. Hidden entries are counted too, so a leftover temporary file shows up.
    size_t entriesInVideos() const {
        if (!std::filesystem::exists(videos)) return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(videos), {}));
    }
};

TEST_F(VideosFolderStoreTest, CompatibleMeansARegularFileThePlayerPlays) {
    ASSERT_TRUE(test::makeClip(dir / "clip.mp4"));
    ASSERT_TRUE(test::makeClip(dir / "clip.mov"));
    ASSERT_TRUE(test::makeClip(dir / "sound.mp4", {.video = false}));
    // An MP4 container under a .txt name: here the name has to rule the file out.
    ASSERT_TRUE(test::makeClip(dir / "clip.txt", {.format = "mp4"}));
    dir.write("text.mp4", "just some text, not a movie at all");
    std::string whole = TempDir::read(dir / "clip.mp4");
    dir.write("truncated.mp4", whole.substr(0, whole.size() / 2));
    ASSERT_EQ(mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.mp4");
    struct Case {
        const char* name;
        bool compatible;
    } cases[] = {
        {"clip.mp4", true},  {"clip.mov", true},    {"sound.mp4", false},
        {"clip.txt", false}, {"text.mp4", false},   {"truncated.mp4", false},
        {"fifo.mp4", false}, {"folder.mp4", false}, {"missing.mp4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(store.isCompatible(dir / c.name), c.compatible) << c.name;
    // The probe itself refuses a named pipe without waiting for a writer.
    EXPECT_FALSE(tools.isPlayableVideo(dir / "fifo.mp4"));
}

TEST_F(VideosFolderStoreTest, SavesByteIdenticalCopiesUnderFreeNames) {
    ASSERT_TRUE(test::makeClip(dir / "clip.mp4"));
    // Sets the mode explicitly, so the check of the copy's mode does not depend on the umask of
    // the run.
    ASSERT_EQ(::chmod((dir / "clip.mp4").c_str(), 0644), 0);
    std::string original = TempDir::read(dir / "clip.mp4");
    std::vector<bool> results;
    // Both saves are requested before the loop is pumped; the second still has to end up as
    // clip-1.mp4.
    for (int i = 0; i < 2; ++i)
        store.saveVideo(dir / "clip.mp4", [&](bool ok) { results.push_back(ok); });
    ASSERT_TRUE(loop.waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(TempDir::read(videos + "/clip.mp4"), original);
    EXPECT_EQ(TempDir::read(videos + "/clip-1.mp4"), original);
    // The copy is as readable as its source, not private like the temporary file it was.
    struct stat saved {};
    ASSERT_EQ(::stat((videos + "/clip.mp4").c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 0777, 0644u);
    EXPECT_EQ(entriesInVideos(), 2u);  // no temporary file left behind

    // A source that is not a regular file fails without leaving anything.
    ASSERT_EQ(mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
    bool fifoResult = true;
    bool reported = false;
    store.saveVideo(dir / "fifo.mp4", [&](bool ok) {
        fifoResult = ok;
        reported = true;
    });
    ASSERT_TRUE(loop.waitUntil([&] { return reported; }));
    EXPECT_FALSE(fifoResult);
    EXPECT_EQ(entriesInVideos(), 2u);
}

TEST_F(VideosFolderStoreTest, AFailedWriteLeavesNoPartialCopy) {
    std::string source = dir.write("big.mp4", std::string(1 << 20, 'v'));
    std::filesystem::create_directories(videos);
    // The size limit set below applies to a whole process, so a child takes it and the test run
    // keeps its own.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Passing the limit raises SIGXFSZ, which kills the process by default. Ignored, the write
        // fails with an error that copyInto gets to handle.
        signal(SIGXFSZ, SIG_IGN);
        // 64 KiB against a source of 1 MiB: the copy can begin but not finish.
        struct rlimit limit {
            64 * 1024, 64 * 1024
        };
        setrlimit(RLIMIT_FSIZE, &limit);
        // Status 0 means that copyInto returned an empty string, its sign of failure. _exit leaves
        // without returning into the test, whose teardown belongs to the parent.
        _exit(VideosFolderStore::copyInto(source, videos).empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy was reported as saved";
    EXPECT_EQ(entriesInVideos(), 0u);
    EXPECT_EQ(TempDir::read(source).size(), 1u << 20);
}

}  // namespace
}  // namespace md
