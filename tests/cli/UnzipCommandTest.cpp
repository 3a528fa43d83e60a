#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::runProgram;
using test::TempDir;

bool writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        ok = ok &&
             zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK &&
             zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) ==
                 ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

TEST(UnzipCommandTest, ExtractsBesideTheArchiveOrIntoTheGivenFolder) {
    TempDir dir;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", dir / "home"}};
    std::string zip = dir / "photos.zip";
    ASSERT_TRUE(writeZip(zip, {{"a.jpg", "A"}, {"sub\\b.jpg", "B"}}));

    struct Case {
        std::vector<std::string> args;
        std::string folder;
    } cases[] = {
        {{"unzip", zip}, dir / "photos"},
        {{"unzip", zip}, dir / "photos-1"},
        {{"unzip", "--dir", dir / "out/deeper", zip}, dir / "out/deeper/photos"},
        {{"unzip", "--dir=" + (dir / "out/deeper"), zip}, dir / "out/deeper/photos-1"},
    };
    for (const auto& c : cases) {
        auto r = runProgram("melodrift", c.args, env);
        EXPECT_EQ(r.status, 0) << r.err;
        // Standard output is a pipe here: no progress bar, only the new folder.
        EXPECT_EQ(r.out, c.folder + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(TempDir::read(c.folder + "/a.jpg"), "A");
        EXPECT_EQ(TempDir::read(c.folder + "/sub/b.jpg"), "B");
    }
}

TEST(UnzipCommandTest, ErrorsPrintTheAlertsAndFail) {
    TempDir dir;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", dir / "home"}};
    dir.write("broken.zip", "not an archive at all");
    dir.write("notes.txt", "text");

    auto broken = runProgram("melodrift", {"unzip", dir / "broken.zip"}, env);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "Unzip Error\nFailed\nUnzip Error\nError occurs\n");
    EXPECT_TRUE(fs::is_empty(dir / "broken"));

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* stderrHas;
    } cases[] = {
        {{"unzip", dir / "missing.zip"}, 1, "no such file"},
        {{"unzip", dir / "notes.txt"}, 1, "not a .zip file"},
        {{"unzip"}, 2, "usage:"},
        {{"unzip", "--dir"}, 2, "usage:"},
        {{"unzip", "--verbose", dir / "broken.zip"}, 2, "unknown option"},
        {{"unzip", dir / "a.zip", dir / "b.zip"}, 2, "one archive"},
    };
    for (const auto& c : cases) {
        auto r = runProgram("melodrift", c.args, env);
        EXPECT_EQ(r.status, c.status) << c.stderrHas;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "notes"));
}

}  // namespace
}  // namespace md
