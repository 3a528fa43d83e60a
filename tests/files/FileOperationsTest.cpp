#include <gtest/gtest.h>

#include <filesystem>

#include "files/FileInfo.h"
#include "files/FileOperations.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::TempDir;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A partial download's resume record follows its file through a rename or a move, so the file
// stays resumable and incomplete; a record an earlier file left at the new name marks nothing.
TEST(FileOperationsTest, ARenamedOrMovedFileTakesItsResumeRecordAlong) {
    TempDir documents;
    std::filesystem::create_directories(documents / "Sub");
    const std::string partial = documents.write("big-1.mp4", "v");
    documents.write(".big-1.mp4.mdresume", R"({"url":"http://127.0.0.1:1/b.mp4","written":1})");

    ASSERT_TRUE(FileOperations::renameInside(partial, documents / "film.mp4", documents.path()));
    EXPECT_FALSE(exists(documents / ".big-1.mp4.mdresume"));
    EXPECT_TRUE(exists(documents / ".film.mp4.mdresume"));
    EXPECT_TRUE(FileInfo::fileInfoFor(documents / "film.mp4").isIncompleteDownload());

    ASSERT_TRUE(FileOperations::renameInside(documents / "film.mp4", documents / "Sub/film.mp4",
                                             documents.path()));
    EXPECT_TRUE(exists(documents / "Sub/.film.mp4.mdresume"));
    EXPECT_TRUE(FileInfo::fileInfoFor(documents / "Sub/film.mp4").isIncompleteDownload());

    // A whole file renamed to a name with a stale record left beside it is no partial file.
    const std::string whole = documents.write("whole.mp4", "w");
    documents.write(".stale.mp4.mdresume", R"({"url":"http://127.0.0.1:1/s.mp4","written":1})");
    ASSERT_TRUE(FileOperations::renameInside(whole, documents / "stale.mp4", documents.path()));
    EXPECT_FALSE(exists(documents / ".stale.mp4.mdresume"));
    EXPECT_FALSE(FileInfo::fileInfoFor(documents / "stale.mp4").isIncompleteDownload());
}

}  // namespace
}  // namespace md
