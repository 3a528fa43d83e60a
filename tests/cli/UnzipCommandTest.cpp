/*
 * Builds zip archives in a temporary folder, runs `melodrift unzip` on them and checks the status,
 * both output streams and the extracted files. Ordinary archives are written with minizip, and
 * those with unusual entries by a Python script. On extraction, standard output carries just the
 * path of the new folder, while problems go to standard error, so the tests compare the two
 * streams separately.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/PythonZip.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::runProgram;
using test::TempDir;

// Writes the entries in order and returns whether every step worked. After a failure `ok` stays
// false and short-circuits the remaining minizip calls.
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
    // zipClose stands first so that it runs even when `ok` is false; the other way round, a failed
    // entry would leave the archive open.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

TEST(UnzipCommandTest, ExtractsBesideTheArchiveOrIntoTheGivenFolder) {
    TempDir dir;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", dir / "home"}};
    std::string zip = dir / "photos.zip";
    // The backslash in the second name has to be taken as a folder separator: the file is expected
    // at sub/b.jpg.
    ASSERT_TRUE(writeZip(zip, {{"a.jpg", "A"}, {"sub\\b.jpg", "B"}}));

    // The order matters. The first run creates photos, so the second finds the name taken and uses
    // photos-1; the same happens again in out/deeper, which does not exist before the third run.
    // Both spellings of `--dir` are covered.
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
    fs::create_directory(dir / "folder.zip");

    auto broken = runProgram("melodrift", {"unzip", dir / "broken.zip"}, env);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    // The whole text is compared: a title line, then the archive's name without its folder and the
    // reason.
    EXPECT_EQ(broken.err, "Unzip Error\nbroken.zip: not a zip archive\n");
    EXPECT_FALSE(fs::exists(dir / "broken"));

    // a.zip and b.zip do not exist, yet the answer is about their number, so the arguments are
    // checked before the disk. In the same way an unknown option is reported ahead of the broken
    // archive.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* stderrHas;
    } cases[] = {
        {{"unzip", dir / "missing.zip"}, 1, "no such file"},
        {{"unzip", dir / "folder.zip"}, 1, "not a file"},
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
    // A refused archive must not leave an empty target folder behind.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "notes"));
    EXPECT_FALSE(fs::exists(dir / "folder"));
}

TEST(UnzipCommandTest, AnEmptyArchiveSucceedsWithAnEmptyFolder) {
    TempDir dir;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", dir / "home"}};
    // With no entries the loop in writeZip does nothing, and closing still produces a valid
    // archive.
    ASSERT_TRUE(writeZip(dir / "empty.zip", {}));
    auto r = runProgram("melodrift", {"unzip", dir / "empty.zip"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "empty\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(dir / "empty"));
}

// One archive mixes good entries with each kind of bad one, to show that a bad entry does not stop
// those after it. Python takes the central directory from the changed entry objects when it closes
// the file. The local headers are already written by then, so they are patched by offset: the
// flags lie at byte 6 and the method at byte 8 of a header. The changed CRC goes only into the
// central directory.
TEST(UnzipCommandTest, EntriesThatCannotBeExtractedAreListedAtTheEnd) {
    TempDir dir;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", dir / "home"}};
    std::string zip = dir / "mixed.zip";
    // Python writes the bzip2 and LZMA entries; the method and encryption marks of two more
    // are set afterwards in both headers (the data stays plain, nothing decodes it).
    ASSERT_TRUE(test::writeZipWithPython(zip, R"(
marks = []
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('first.txt', b'first')
    z.writestr(zipfile.ZipInfo('song.txt'), b'bzip2 ' * 50, compress_type=zipfile.ZIP_BZIP2)
    z.writestr(zipfile.ZipInfo('clip.txt'), b'lzma ' * 50, compress_type=zipfile.ZIP_LZMA)
    z.writestr('old.bin', b'deflate64')
    info = z.getinfo('old.bin')
    info.compress_type = 9
    marks.append((info.header_offset + 8, 9))
    z.writestr('secret.txt', b'secret')
    info = z.getinfo('secret.txt')
    info.flag_bits |= 1
    marks.append((info.header_offset + 6, info.flag_bits))
    z.writestr('../up.txt', b'up')
    link = zipfile.ZipInfo('link')
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, b'/etc')
    z.writestr('odd\x1b[2Jname.txt', b'odd')
    z.getinfo('odd\x1b[2Jname.txt').CRC ^= 1
    z.writestr('last.txt', b'last')
with open(out, 'r+b') as f:
    for at, value in marks:
        f.seek(at)
        f.write(struct.pack('<H', value))
)"));
    auto r = runProgram("melodrift", {"unzip", zip}, env);
    // The status is 1 although some files were extracted, and the folder is still printed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir / "mixed\n");
    // Of the 9 entries 3 fail and 2 are skipped, which leaves 4 extracted: first, song, clip and
    // last. Failures and skips are counted apart, each in archive order, and the escape byte in
    // the odd name is shown as a question mark.
    EXPECT_EQ(r.err,
              "Unzip Error\n"
              "3 of 9 entries failed:\n"
              "old.bin: unsupported compression method 9 (Deflate64)\n"
              "secret.txt: encrypted\n"
              "odd?[2Jname.txt: CRC mismatch\n"
              "2 entries skipped as unsafe:\n"
              "../up.txt: leads outside the folder\n"
              "link: symbolic link\n");
    EXPECT_EQ(TempDir::read(dir / "mixed/first.txt"), "first");
    // Rebuilds the text that the Python script made with `* 50`.
    auto repeated = [](const std::string& word) {
        std::string text;
        for (int i = 0; i < 50; ++i) text += word;
        return text;
    };
    EXPECT_EQ(TempDir::read(dir / "mixed/song.txt"), repeated("bzip2 "));
    EXPECT_EQ(TempDir::read(dir / "mixed/clip.txt"), repeated("lzma "));
    EXPECT_EQ(TempDir::read(dir / "mixed/last.txt"), "last");
    EXPECT_FALSE(fs::exists(dir / "mixed/old.bin"));
    EXPECT_FALSE(fs::exists(dir / "mixed/secret.txt"));
    // exists() follows links, so a link to /etc that had been created would be found here.
    EXPECT_FALSE(fs::exists(dir / "mixed/link"));
    // This is where ../up.txt would land if it were joined to the `mixed` folder as written.
    EXPECT_FALSE(fs::exists(dir / "up.txt"));
}

}  // namespace
}  // namespace md
