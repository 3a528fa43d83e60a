/*
 * Checks the folder listings behind the files pane and the text shown for an entry. Real files,
 * folders and links are created in a temporary folder that plays the documents root, then listed
 * flat, filtered or as a tree. The root passed to each flat listing decides whether a parent entry
 * leads it. Unreadable paths must still give usable entries.
 */
#include "files/FileInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::TempDir;

// Keeps the order of the listing, so comparisons made with it also check the sorting.
std::vector<std::string> names(const std::vector<FileInfo>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.name);
    return out;
}

TEST(FileInfoTest, DocumentsFolderHasNoParentEntryAndFoldersComeFirst) {
    TempDir docs;
    docs.write("z.mp3", "zz");
    std::filesystem::create_directory(docs / "b");
    docs.write("c.txt", "c");
    std::filesystem::create_directory(docs / "a");

    // Folder and root are the same here, so there is nothing to go up to. Files and folders were
    // created in turn, so creation order cannot pass for folders first.
    auto list = FileInfo::readFromDir(docs.path(), docs.path());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[0].isDir && list[1].isDir);
    EXPECT_FALSE(list[2].isDir || list[3].isDir);
    for (const auto& f : list) {
        EXPECT_EQ(f.path, docs.path());
        EXPECT_EQ(f.flag, FileInfo::kPlain);
        EXPECT_NE(f.name, "..");
    }
}

TEST(FileInfoTest, SubFolderListingStartsWithTheParentEntry) {
    TempDir docs;
    docs.write("Music/Live/song.mp3", "x");
    docs.write("Music/.hidden", "x");
    std::string music = docs / "Music";

    auto all = FileInfo::readFromDir(music, docs.path());
    ASSERT_GE(all.size(), 1u);
    EXPECT_EQ(all[0].name, "..");
    // The parent entry carries the folder above, while an ordinary entry carries the folder that
    // was listed.
    EXPECT_EQ(all[0].path, docs.path());
    EXPECT_TRUE(all[0].isDir);
    EXPECT_EQ(all[0].flag, FileInfo::kNavigation);
    EXPECT_EQ(names(all), (std::vector<std::string>{"..", "Live", ".hidden"}));

    // Either filter also drops the parent entry. Names with a leading dot are listed like others.
    EXPECT_EQ(names(FileInfo::readFromDir(music, FileInfo::kFilesOnly, docs.path())),
              (std::vector<std::string>{".hidden"}));
    EXPECT_EQ(names(FileInfo::readFromDir(music, FileInfo::kFoldersOnly, docs.path())),
              (std::vector<std::string>{"Live"}));
}

TEST(FileInfoTest, UnreadableFolderYieldsOnlyTheParentEntry) {
    TempDir docs;
    // The parent entry does not depend on reading the folder, so there is still a way back up.
    EXPECT_EQ(names(FileInfo::readFromDir(docs / "missing", docs.path())),
              (std::vector<std::string>{".."}));
    EXPECT_TRUE(FileInfo::readFromDir(docs / "missing", FileInfo::kFilesOnly, docs.path()).empty());
}

TEST(FileInfoTest, UnreadableAttributesKeepPathAndName) {
    // Path and name come from splitting the string, so they survive when the attributes cannot be
    // read. The date then stays unset instead of becoming 0.
    FileInfo info = FileInfo::fileInfoFor("/nonexistent-dir/clip.mp4");
    EXPECT_EQ(info.path, "/nonexistent-dir");
    EXPECT_EQ(info.name, "clip.mp4");
    EXPECT_EQ(info.size, 0u);
    EXPECT_FALSE(info.isDir);
    EXPECT_FALSE(info.modificationDate);
}

TEST(FileInfoTest, ALinkIsAFileEntry) {
    TempDir docs;
    std::filesystem::create_directory(docs / "real");
    ASSERT_EQ(symlink((docs / "real").c_str(), (docs / "link").c_str()), 0);
    // The link itself is judged, not the folder it points to.
    EXPECT_FALSE(FileInfo::fileInfoFor(docs / "link").isDir);
    EXPECT_TRUE(FileInfo::fileInfoFor(docs / "real").isDir);
}

TEST(FileInfoTest, SubDirsArePreOrderWithRelativeNames) {
    TempDir docs;
    std::filesystem::create_directories(docs / "A/B/C");
    std::filesystem::create_directories(docs / "D");
    docs.write("A/file.txt", "x");
    auto tree = FileInfo::readSubDirs(docs.path());
    auto got = names(tree);
    // File-system order decides between A and D; within A the walk is pre-order.
    auto a = std::find(got.begin(), got.end(), "A");
    ASSERT_NE(a, got.end());
    EXPECT_EQ(std::vector<std::string>(a, a + 3), (std::vector<std::string>{"A", "A/B", "A/B/C"}));
    // A, A/B, A/B/C and D make four; file.txt is left out.
    EXPECT_EQ(got.size(), 4u);
    // Even nested folders keep the starting folder as path, since their names already hold the
    // relative part.
    for (const auto& f : tree) EXPECT_EQ(f.path, docs.path()) << f.name;
}

TEST(FileInfoTest, DetailLineSizeBoundaries) {
    struct Case {
        std::uint64_t size;
        const char* ending;
    } cases[] = {{0, "Size: 0 Bytes"},       {1023, "Size: 1023 Bytes"},
                 {1024, "Size: 1.00 KB"},    {1048575, "Size: 1024.00 KB"},
                 {1048576, "Size: 1.00 MB"}, {5ull << 32, "Size: 20480.00 MB"}};
    // Fixed formatters keep locale and time zone out of the expected text.
    auto date = [](double) { return std::string("12/5/26"); };
    auto time = [](double) { return std::string("2:07 PM"); };
    // The unit changes exactly at 1024 and 1048576 bytes. One byte below a megabyte is 1023.999
    // KB, which rounds to 1024.00 KB. MB is the largest unit: 5 << 32 bytes print as 20480.00 MB,
    // a size that needs 64 bits.
    for (const auto& c : cases) {
        FileInfo info;
        info.size = c.size;
        // Zero is a date that is present, unlike an unset one.
        info.modificationDate = 0;
        EXPECT_EQ(FileInfo::getFileSize(info, date, time),
                  std::string("Date: 12/5/26 2:07 PM ") + c.ending);
    }
}

TEST(FileInfoTest, FullPathJoinsWithOneSeparator) {
    FileInfo info;
    info.path = "/docs";
    info.name = "a.mp3";
    EXPECT_EQ(info.fullPath(), "/docs/a.mp3");
}

}  // namespace
}  // namespace md
