/*
 * Exercises name classification by extension, the choice of free names, file handling relative to
 * a changeable current folder, and a length-prefixed string record. The tests that touch the disk
 * work in a TempDir of their own and check results through paths and bytes read back separately.
 * Record reads and writes share one descriptor, so its offset carries from call to call.
 */
#include "files/FileUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "files/DownloaderUtils.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::TempDir;

TEST(FileUtilsTest, ClassifiesByExtension) {
    struct Case {
        const char* name;
        // A row may expect false three times: a known kind needs a matching last extension, so the
        // dot in "dir.mp4/file" belongs to the folder and does not count.
        bool music, movie, zip;
    } cases[] = {
        {"Clip.Mp4", false, true, false},   {"clip.MP4", false, true, false},
        {"a.3gp", false, true, false},      {"x.qtl", false, true, false},
        {"song.mp3", true, false, false},   {"song.aifc", true, false, false},
        {"song.m4a", false, false, false},  {"noextension", false, false, false},
        {"photos.ZIP", false, false, true}, {"dir.mp4/file", false, false, false},
        {"stream.ts", false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtils::isMusicFile(c.name), c.music) << c.name;
        EXPECT_EQ(FileUtils::isMovieFile(c.name), c.movie) << c.name;
        EXPECT_EQ(FileUtils::isZipFile(c.name), c.zip) << c.name;
    }
    // The extension tests compare exactly: callers upper-case.
    EXPECT_TRUE(FileUtils::isMovieExt("MOV"));
    EXPECT_FALSE(FileUtils::isMovieExt("mov"));
}

TEST(FileUtilsTest, GeneratesCollisionFreeNames) {
    TempDir dir;
    dir.write("song.mp3", "");
    dir.write("a.tar.gz", "");
    std::filesystem::create_directory(dir / "New Folder");
    EXPECT_EQ(FileUtils::generateFilename("free.mp3", dir.path()), "free.mp3");
    EXPECT_EQ(FileUtils::generateFilename("song.mp3", dir.path()), "song-1.mp3");
    dir.write("song-1.mp3", "");
    EXPECT_EQ(FileUtils::generateFilename("song.mp3", dir.path()), "song-2.mp3");
    // The number goes before the last dot, giving a.tar-1.gz; a name without a dot gets it at the
    // end.
    EXPECT_EQ(FileUtils::generateFilename("a.tar.gz", dir.path()), "a.tar-1.gz");
    EXPECT_EQ(FileUtils::generateFilename("New Folder", dir.path()), "New Folder-1");
    // "/" leaves no name to build on, so a fixed one stands in.
    EXPECT_EQ(FileUtils::generateFilename("/", dir.path()), "file");
    // A dangling link occupies its name too.
    ASSERT_EQ(symlink("nowhere", (dir / "link.mov").c_str()), 0);
    // A check that follows links would call link.mov free, because its target is missing.
    EXPECT_EQ(FileUtils::generateFilename("link.mov", dir.path()), "link-1.mov");
}

TEST(FileUtilsTest, CreateOpenAndDeleteInTheCurrentDirectory) {
    TempDir docs;
    std::filesystem::create_directory(docs / "sub");
    CurrentDirectory current(docs.path());
    DownloaderUtils utils(current);

    EXPECT_FALSE(utils.openTheFile("clip.mp4"));
    auto created = utils.createTheFile("clip.mp4");
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->write("abc", 3));
    created->close();
    // Opening keeps the contents and writes at the end, so "def" lands after "abc".
    auto appended = utils.openTheFile("clip.mp4");
    ASSERT_TRUE(appended);
    ASSERT_TRUE(appended->write("def", 3));
    appended->close();
    EXPECT_EQ(TempDir::read(docs / "clip.mp4"), "abcdef");
    // Creating again empties the file.
    utils.createTheFile("clip.mp4");
    EXPECT_EQ(TempDir::read(docs / "clip.mp4"), "");

    // The folder is read at the moment of each call.
    current.set(docs / "sub");
    utils.createTheFile("other.mp3");
    EXPECT_TRUE(std::filesystem::exists(docs / "sub/other.mp3"));
    // The folder "deep" has contents two levels down, so its removal must be recursive.
    docs.write("sub/deep/x/y.txt", "y");
    utils.deleteFile("deep");
    EXPECT_FALSE(std::filesystem::exists(docs / "sub/deep"));
    utils.deleteFile("never-there");  // ignored
}

TEST(FileUtilsTest, StringRecordsRoundTrip) {
    TempDir dir;
    std::string file = dir / "records";
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(FileUtils::write(fd, std::string("héllo")));
    ASSERT_TRUE(FileUtils::write(fd, std::nullopt));
    ASSERT_TRUE(FileUtils::write(fd, std::string("")));
    // The writes left the offset at the end; without the rewind the first read would find no data.
    lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(FileUtils::readString(fd), "héllo");
    // An absent string reads back like an empty one; the two differ in their bytes alone.
    EXPECT_EQ(FileUtils::readString(fd), "");
    EXPECT_EQ(FileUtils::readString(fd), "");
    EXPECT_EQ(FileUtils::readString(fd), "");  // end of data
    close(fd);
    // Layout: native 32-bit length counting the terminating zero.
    std::string bytes = TempDir::read(file);
    std::int32_t length;
    std::memcpy(&length, bytes.data(), 4);
    // é takes two bytes in UTF-8, so the text is 6 bytes and the terminating zero makes 7.
    EXPECT_EQ(length, 7);
    EXPECT_EQ(bytes.substr(4, 7), std::string("héllo\0", 7));
    // The absent string is a bare 4-byte length, the empty one a length plus its zero: 11 + 4 + 5
    // = 20.
    EXPECT_EQ(bytes.size(), 4u + 7 + 4 + 4 + 1);
}

TEST(FileUtilsTest, BadRecordLengthsReadAsEmptyWithoutAllocating) {
    // Negative lengths, the largest one, and 100 with just five bytes behind it.
    for (std::int32_t bad : {-1, -2147483647 - 1, 2147483647, 100}) {
        TempDir dir;
        std::string file = dir / "records";
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &bad, 4);
        bytes += "short";
        dir.write("records", bytes);
        int fd = open(file.c_str(), O_RDONLY);
        EXPECT_EQ(FileUtils::readString(fd), "") << bad;
        EXPECT_EQ(FileUtils::readString(fd), "") << bad;
        close(fd);
    }
}

}  // namespace
}  // namespace md
