/*
 * Checks stored playback positions from the list in memory down to the bytes on disk. The lists
 * are plain values owned by the test and passed to PlayState functions, so the tests share no
 * state. File tests save a list into a fresh temporary folder, then read the raw bytes or load the
 * list back and compare. Expected bytes come from le32, le64 and record, which do not go through
 * the writer under test. The later tests put load and save under trouble: damaged files, a FIFO in
 * the file's place, a read-only folder and a process killed while saving.
 */
#include "playback/PlayState.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::TempDir;

// Copies the value as it lies in memory, so the result is little-endian where the host is.
std::string le32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}
std::string le64(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}
// One record as stored: 8 bytes of position, a 4-byte length, then the key and a NUL that the
// length counts. For the key "k" the length is 2 and the record takes 14 bytes.
std::string record(double start, const std::string& key) {
    return le64(start) + le32(static_cast<std::int32_t>(key.size() + 1)) + key + '\0';
}

// Spellings of one path must give one key, or a position saved under one would not be found under
// another. Doubled slashes, "." and ".." are resolved, a trailing slash is dropped and a space
// becomes %20.
TEST(PlayStateTest, KeysAreTheFileUrlOfTheNormalPath) {
    EXPECT_EQ(PlayState::keyFor("/home/u/Documents/a b.mp4"), "file:///home/u/Documents/a%20b.mp4");
    EXPECT_EQ(PlayState::keyFor("/home/u//Documents/./x/../Music/"),
              "file:///home/u/Documents/Music");
    EXPECT_EQ(PlayState::keyFor("/home/u/Documents/Music"),
              PlayState::keyFor("/home/u/Documents/Music/"));
}

TEST(PlayStateTest, OperationsKeepOneRecordPerKey) {
    PlayState::List list;
    PlayState::savePlayState(list, "file:///d/a.mp4", 10);
    PlayState::savePlayState(list, "file:///d/a.mp4", 12);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].playStart(), 12);
    // The list now holds 12 and then 3 under the same key. The removal below takes just the first
    // match, so 3 is what remains.
    PlayState::addPlayState(list, "file:///d/a.mp4", 3);  // appends without looking
    EXPECT_EQ(list.size(), 2u);
    PlayState::removePlayState(list, "file:///d/a.mp4");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].playStart(), 3);

    // Re-keying onto a key that already has a record leaves one record, the moved one.
    PlayState::savePlayState(list, "file:///d/b.mp4", 40);
    // Before the move the list is a at 3 and b at 40. The old record of a has to go, or two
    // records would share the key and a lookup could return the stale 3.
    PlayState::moveKey(list, "file:///d/b.mp4", "file:///d/a.mp4");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filePath(), "file:///d/a.mp4");
    EXPECT_EQ(list[0].playStart(), 40);
    // With no record under the old key nothing happens; in particular the record already under the
    // new key is not dropped.
    PlayState::moveKey(list, "file:///d/none.mp4", "file:///d/a.mp4");
    EXPECT_EQ(list.size(), 1u);
}

TEST(PlayStateTest, FolderRemovalIsAPrefixMatch) {
    PlayState::List list;
    for (const char* key :
         {"file:///d/Music/a.mp4", "file:///d/Music Live/b.mp4", "file:///d/Movies/c.mp4"})
        PlayState::savePlayState(list, key, 5);
    PlayState::removePlayStatesInPath(list, PlayState::keyFor("/d/Music"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filePath(), "file:///d/Movies/c.mp4");
}

TEST(PlayStateTest, StopAndResumeRules) {
    PlayState::List list;
    // A stop within about a tenth of a second of the end counts as played out and leaves no
    // record: 600 - 599.95 is 0.05. At 599.8 there is 0.2 left, so the position is kept.
    PlayState::recordStop(list, "k", 599.95, 600);
    EXPECT_EQ(PlayState::findPlayState(list, "k"), nullptr);
    PlayState::recordStop(list, "k", 599.8, 600);
    ASSERT_NE(PlayState::findPlayState(list, "k"), nullptr);
    EXPECT_EQ(PlayState::findPlayState(list, "k")->playStart(), 599.8);
    // Exactly at the margin the position goes too.
    PlayState::recordStop(list, "k", 600 - static_cast<double>(0.1f), 600);
    EXPECT_EQ(PlayState::findPlayState(list, "k"), nullptr);

    PlayState::savePlayState(list, "k", 0.4);
    // Resuming goes back one second but not below zero, and writes the result into the record: 0.4
    // becomes 0, and 30 becomes 29.
    EXPECT_EQ(PlayState::resumePosition(list, "k"), 0);
    EXPECT_EQ(PlayState::findPlayState(list, "k")->playStart(), 0);
    PlayState::savePlayState(list, "k", 30);
    EXPECT_EQ(PlayState::resumePosition(list, "k"), 29);
    EXPECT_EQ(PlayState::resumePosition(list, "missing"), 0);
    // A position that is not finite resumes at the beginning. Subtracting a second would leave it
    // NaN or infinite, so it needs a check of its own.
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        PlayState::savePlayState(list, "k", bad);
        EXPECT_EQ(PlayState::resumePosition(list, "k"), 0);
    }
}

TEST(PlayStateTest, FileBytesAreExact) {
    TempDir dir;
    std::string file = PlayState::getPlayStateFile(dir.path());
    EXPECT_EQ(file, dir / "PlayIndex.file");

    ASSERT_TRUE(PlayState::savePlayStates({}, file));
    // An empty list still writes a header of 8 bytes: the marker 256 and a count of 0.
    EXPECT_EQ(TempDir::read(file), le32(256) + le32(0));

    PlayState::List list{{"file:///d/a.mp4", 12.5}, {"file:///d/b%20c.mov", 0}};
    ASSERT_TRUE(PlayState::savePlayStates(list, file));
    // The records follow the header in list order with no padding. Here that is 8 + 28 + 32 = 68
    // bytes.
    std::string golden =
        le32(256) + le32(2) + record(12.5, "file:///d/a.mp4") + record(0, "file:///d/b%20c.mov");
    EXPECT_EQ(TempDir::read(file), golden);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    PlayState::List loaded = PlayState::loadPlayStates(file);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].filePath(), "file:///d/a.mp4");
    EXPECT_EQ(loaded[0].playStart(), 12.5);
    EXPECT_EQ(loaded[1].filePath(), "file:///d/b%20c.mov");
}

TEST(PlayStateTest, DamagedFilesLoadWhatTheyHold) {
    // The count is an upper limit, not a promise: loading stops at the count or where the bytes
    // run out, whichever comes first. A record that breaks off is still added with what was read,
    // its missing parts being 0 or an empty key, and nothing after it is read. So "string past the
    // end" gives one record at 4 although the count says 2.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<std::string, double>> expected;
    } cases[] = {
        {"empty", "", {}},
        {"short marker", "\x00\x01", {}},
        {"foreign marker", le32(255) + le32(1) + record(1, "k"), {}},
        {"zero count", le32(256) + le32(0) + record(1, "k"), {}},
        {"negative count", le32(256) + le32(-3) + record(1, "k"), {}},
        {"no count", le32(256), {}},
        {"huge count, one record", le32(256) + le32(0x7fffffff) + record(7, "k"), {{"k", 7}}},
        {"count above records",
         le32(256) + le32(3) + record(1, "a") + record(2, "b"),
         {{"a", 1}, {"b", 2}}},
        {"short position", le32(256) + le32(1) + std::string("\x00\x00\x00", 3), {{"", 0}}},
        {"string past the end", le32(256) + le32(2) + le64(4) + le32(1000) + "abc", {{"", 4}}},
        {"negative string length", le32(256) + le32(1) + le64(4) + le32(-5), {{"", 4}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::string file = dir.write(std::string(c.name) + ".file", c.bytes);
        PlayState::List loaded = PlayState::loadPlayStates(file);
        ASSERT_EQ(loaded.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_EQ(loaded[i].filePath(), c.expected[i].first) << c.name;
            EXPECT_EQ(loaded[i].playStart(), c.expected[i].second) << c.name;
        }
        // Every one of them but the empty file may hold positions: the next save keeps it.
        ASSERT_TRUE(PlayState::savePlayStates({{"new", 1}}, file)) << c.name;
        EXPECT_EQ(PlayState::loadPlayStates(file), (PlayState::List{{"new", 1}})) << c.name;
        // The old bytes are kept beside the file under its name plus ".damaged", unchanged. A file
        // without bytes has nothing to keep.
        if (c.bytes.empty())
            EXPECT_FALSE(std::filesystem::exists(file + ".damaged")) << c.name;
        else
            EXPECT_EQ(TempDir::read(file + ".damaged"), c.bytes) << c.name;
    }
    EXPECT_TRUE(PlayState::loadPlayStates(dir / "missing.file").empty());

    // A foreign file is replaced by the next save, once kept.
    std::string file = dir.write("PlayIndex.file", "garbage!");
    // No load comes before this save, so the save itself has to notice that the file is not one of
    // its own.
    ASSERT_TRUE(PlayState::savePlayStates({{"k", 1}}, file));
    EXPECT_EQ(PlayState::loadPlayStates(file).size(), 1u);
    EXPECT_EQ(TempDir::read(file + ".damaged"), "garbage!");
}

TEST(PlayStateTest, ASaveOfTheListTheFileHoldsWritesNothing) {
    TempDir dir;
    std::string file = PlayState::getPlayStateFile(dir.path());
    PlayState::List list{{"file:///d/a.mp4", 12.5}};
    ASSERT_TRUE(PlayState::savePlayStates(list, file));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(PlayState::savePlayStates(PlayState::loadPlayStates(file), file));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Replacing the file with a newly written one would give the name another inode. The same
    // inode shows that no replacement took place.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(PlayStateTest, AFifoInPlaceOfTheFileIsNotWaitedOn) {
    TempDir dir;
    std::string file = PlayState::getPlayStateFile(dir.path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // A blocking open would wait for a writer for ever; the alarm turns that into a failure.
    ::alarm(10);
    EXPECT_TRUE(PlayState::loadPlayStates(file).empty());
    EXPECT_TRUE(PlayState::savePlayStates({{"k", 1}}, file));
    ::alarm(0);
    // Getting the record back shows that the save put a regular file where the FIFO was.
    EXPECT_EQ(PlayState::loadPlayStates(file).size(), 1u);
}

TEST(PlayStateTest, ASaveThatCannotWriteKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    std::string file = PlayState::getPlayStateFile(dir.path());
    ASSERT_TRUE(PlayState::savePlayStates({{"k", 1}}, file));
    std::string before = TempDir::read(file);
    // Only the folder loses its write permission; the mode of the file stays as it was. The save
    // must fail because it cannot put a new file in the folder, and must not fall back to writing
    // over the old one.
    std::filesystem::permissions(
        dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(PlayState::savePlayStates({{"k", 2}, {"j", 3}}, file));
    // Given back before the checks end, because without write permission the folder's contents
    // could not be deleted.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(TempDir::read(file), before);
}

// A process killed at any moment of a save leaves the old or the new list, never a mix.
TEST(PlayStateTest, KilledSavesLeaveTheOldOrTheNewList) {
    TempDir dir;
    std::string file = PlayState::getPlayStateFile(dir.path());
    // The lists differ in length and in their keys, so the length tells which one was loaded and
    // the keys reveal a mix.
    PlayState::List a, b;
    for (int i = 0; i < 200; ++i) a.emplace_back("file:///d/a" + std::to_string(i) + ".mp4", i);
    for (int i = 0; i < 300; ++i) b.emplace_back("file:///d/b" + std::to_string(i) + ".mp4", i);
    ASSERT_TRUE(PlayState::savePlayStates(a, file));
    for (int round = 0; round < 12; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            // The lists alternate because a save of what the file already holds writes nothing,
            // and a kill would then hit no write. One byte goes to the parent after each save.
            for (int i = 0; i < 100000; ++i) {
                PlayState::savePlayStates(i % 2 ? a : b, file);
                if (write(ready[1], "x", 1) != 1) _exit(1);
            }
            // _exit leaves without running the exit handlers and destructors the child inherited
            // from the test process.
            _exit(0);
        }
        // While the parent held the write end open, its read would not see the end of the pipe if
        // the child died early.
        close(ready[1]);
        // Let the child complete a round-dependent number of saves, then kill it mid-way.
        char buf[64];
        // Round 0 waits for 1 save and round 11 for 12. The child does not pause after a byte, so
        // the kill can land anywhere in a later save.
        for (int got = 0; got < round + 1;) {
            ssize_t n = read(ready[0], buf,
                             std::min<size_t>(sizeof buf, static_cast<size_t>(round + 1 - got)));
            if (n <= 0) break;
            got += static_cast<int>(n);
        }
        kill(pid, SIGKILL);
        // The child has to be gone before the file is loaded, or it could still be replacing it.
        waitpid(pid, nullptr, 0);
        close(ready[0]);
        PlayState::List loaded = PlayState::loadPlayStates(file);
        ASSERT_TRUE(loaded.size() == a.size() || loaded.size() == b.size()) << loaded.size();
        const PlayState::List& expected = loaded.size() == a.size() ? a : b;
        for (size_t i = 0; i < loaded.size(); ++i)
            ASSERT_EQ(loaded[i].filePath(), expected[i].filePath());
    }
}

}  // namespace
}  // namespace md
