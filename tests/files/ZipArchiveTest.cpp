/*
 * Extracts archives made on the spot into a temporary folder and compares what lies on disk, what
 * the delegate was told and what the archive lists as failed or unsafe. The helper extract drives
 * one run: set the delegate, open, extract, copy the two lists, close. The helper tree turns the
 * result into a map, so that one comparison shows missing, extra and changed files alike. Archives
 * come from writeZip, Python scripts or the zip command, and some are then damaged by patching
 * bytes at known places.
 */
#include "files/ZipArchive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "tests/files/ZipFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PythonZip.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::FileSizeLimit;
using test::RecordingZipDelegate;
using test::TempDir;
using test::writeZip;
using test::ZipEntrySpec;
using Tree = std::map<std::string, std::string>;

// Stands for a folder in a Tree; no file in these tests holds this text, so it cannot be mistaken
// for content.
constexpr const char* kFolder = "<folder>";

// Long contents compare by size and hash, so a failure prints something readable.
std::string summary(const std::string& content) {
    // Up to 64 bytes are kept as they are. The hash of longer contents is good just within one run
    // of the program, so both sides of a comparison must come from this function.
    if (content.size() <= 64) return content;
    return "<" + std::to_string(content.size()) + " bytes #" +
           std::to_string(std::hash<std::string>{}(content)) + ">";
}

// Everything below `dir`: relative path → file content, kFolder, or "-> target" for a link.
Tree tree(const std::string& dir) {
    // The error code keeps a missing or unreadable folder from throwing: the walk just ends, and
    // the tree stays empty or short.
    Tree out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
        std::string relative = it->path().lexically_relative(dir).string();
        // Links are tested first because is_directory follows them and would show a link to a
        // folder as a folder. The walk itself does not enter linked folders, so nothing below a
        // link is listed.
        if (it->is_symlink())
            out[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[relative] = kFolder;
        else
            out[relative] = summary(TempDir::read(it->path().string()));
    }
    return out;
}

using Problems = std::vector<ZipArchive::Problem>;

// What one run left behind. The two problem lists are copies, as the archive itself is gone when
// extract returns; the delegate can be given its answers before the run.
struct Extraction {
    bool opened = false;
    bool reachedEnd = false;
    RecordingZipDelegate delegate;
    Problems failed;
    Problems unsafe;
};

// Opens `zip`, extracts it into `target` (created first) and closes it.
void extract(const std::string& zip, const std::string& target, Extraction& run,
             bool overwrite = true, const std::string& password = {}) {
    fs::create_directories(target);
    ZipArchive archive;
    // Set before opening, because an archive that cannot be opened is reported through the
    // delegate too.
    archive.setDelegate(&run.delegate);
    // An empty password means none and picks the call without one, which leads to another reason
    // for encrypted entries than a wrong password does.
    run.opened =
        password.empty() ? archive.UnzipOpenFile(zip) : archive.UnzipOpenFile(zip, password);
    // Called even when opening failed: reachedEnd must then come back false, which the table of
    // broken archives checks.
    run.reachedEnd = archive.UnzipFileTo(target, overwrite);
    run.failed = archive.failedEntries();
    run.unsafe = archive.unsafeEntries();
    archive.UnzipCloseFile();
}

TEST(ZipArchiveTest, ExtractsFoldersAndFilesWithEitherSeparator) {
    TempDir dir;
    std::string big = test::patternedBytes(100'000, 1);
    std::string stored = test::patternedBytes(9'000, 2);
    // Backslashes separate like slashes, a trailing one of either kind marks a folder, and single
    // dots and doubled slashes vanish, so ./dot//x.txt lands in dot/x.txt. Folders without an
    // entry of their own, such as a/b, are made on the way.
    std::vector<ZipEntrySpec> entries = {
        {.name = "docs/"},
        {.name = "docs\\guide\\intro.txt", .content = "intro"},
        {.name = "win\\empty\\"},
        {.name = "a/b/c.txt", .content = "c"},
        {.name = "big.bin", .content = big},
        {.name = "stored.bin", .content = stored, .stored = true},
        {.name = "dup.txt", .content = "the first, longer content"},
        {.name = "dup.txt", .content = "second"},
        {.name = "./dot//x.txt", .content = "x"},
        {.name = "empty.txt"},
    };
    ASSERT_TRUE(writeZip(dir / "in.zip", entries));

    Extraction run;
    extract(dir / "in.zip", dir / "out", run);
    EXPECT_TRUE(run.opened);
    EXPECT_TRUE(run.reachedEnd);
    // Entries are counted, not files: folders and the repeated dup.txt count too.
    EXPECT_EQ(run.delegate.count, 10);
    EXPECT_TRUE(run.delegate.errors.empty());
    EXPECT_EQ(run.delegate.updates,
              (std::vector<std::string>{"docs", "intro.txt", "empty", "c.txt", "big.bin",
                                        "stored.bin", "dup.txt", "dup.txt", "x.txt", "empty.txt"}));
    // The second dup.txt is shorter than the first, so its exact content shows that the old file
    // was emptied and not just written over from the start.
    EXPECT_EQ(tree(dir / "out"), (Tree{{"docs", kFolder},
                                       {"docs/guide", kFolder},
                                       {"docs/guide/intro.txt", "intro"},
                                       {"win", kFolder},
                                       {"win/empty", kFolder},
                                       {"a", kFolder},
                                       {"a/b", kFolder},
                                       {"a/b/c.txt", "c"},
                                       {"big.bin", summary(big)},
                                       {"stored.bin", summary(stored)},
                                       {"dup.txt", "second"},
                                       {"dot", kFolder},
                                       {"dot/x.txt", "x"},
                                       {"empty.txt", ""}}));
}

TEST(ZipArchiveTest, NothingIsWrittenOutsideTheTarget) {
    TempDir dir;
    std::string outside = dir / "outside";
    std::string target = dir / "t";
    fs::create_directories(outside);
    fs::create_directories(target + "/real");
    // Links the file system already holds inside the target.
    fs::create_directory_symlink(outside, target + "/fslink");
    // This link stays inside the target, yet nothing may be written through it either: where a
    // link leads makes no difference.
    fs::create_directory_symlink(target + "/real", target + "/innerlink");

    // Fourteen entries: the first eight are skipped as unsafe, four fail on links already on disk,
    // and link/planted.txt and ok.txt are written. In a/../../escape2.txt the first .. just undoes
    // a, and the second leaves the target; sub/.. comes back to the target itself and is turned
    // away as well.
    std::vector<ZipEntrySpec> entries = {
        {.name = "../escape1.txt", .content = "x"},
        {.name = "a/../../escape2.txt", .content = "x"},
        {.name = "..\\escape3.txt", .content = "x"},
        {.name = "sub/..", .content = "x"},
        {.name = outside + "/abs1.txt", .content = "x"},
        {.name = "\\" + outside.substr(1) + "\\abs2.txt", .content = "x"},
        {.name = "/", .content = "x"},
        test::symlinkEntry("link", outside),
        {.name = "link/planted.txt", .content = "x"},
        {.name = "fslink/planted.txt", .content = "x"},
        {.name = "fslink", .content = "x"},
        {.name = "fslink/"},
        {.name = "innerlink/planted.txt", .content = "x"},
        {.name = "ok.txt", .content = "ok"},
    };
    ASSERT_TRUE(writeZip(dir / "evil.zip", entries));

    Extraction run;
    extract(dir / "evil.zip", target, run);
    EXPECT_TRUE(run.reachedEnd);
    EXPECT_TRUE(fs::is_empty(outside));
    // The whole temporary folder is compared, not just the target, so a file that got out next to
    // it would show up here.
    EXPECT_EQ(tree(dir.path()), (Tree{{"evil.zip", summary(TempDir::read(dir / "evil.zip"))},
                                      {"outside", kFolder},
                                      {"t", kFolder},
                                      {"t/real", kFolder},
                                      {"t/fslink", "-> " + outside},
                                      {"t/innerlink", "-> " + target + "/real"},
                                      // The link entry was left out, so this is a folder.
                                      {"t/link", kFolder},
                                      {"t/link/planted.txt", "x"},
                                      {"t/ok.txt", "ok"}}));
    // Without its leading slash, as the entry with backslashes has it.
    std::string outsideName = outside.substr(1);
    EXPECT_EQ(run.unsafe, (Problems{{"../escape1.txt", "leads outside the folder"},
                                    {"a/../../escape2.txt", "leads outside the folder"},
                                    {"..\\escape3.txt", "leads outside the folder"},
                                    {"sub/..", "leads outside the folder"},
                                    {outside + "/abs1.txt", "absolute path"},
                                    {"\\" + outsideName + "\\abs2.txt", "absolute path"},
                                    {"/", "absolute path"},
                                    {"link", "symbolic link"}}));
    // Entries a link already in the folder stands in the way of fail.
    std::vector<std::string> blocked;
    for (const auto& problem : run.failed) {
        blocked.push_back(problem.name);
        // Just the start is checked, as the text in the brackets is the system's own error text.
        EXPECT_EQ(problem.reason.rfind("cannot be written (", 0), 0u) << problem.reason;
    }
    EXPECT_EQ(blocked, (std::vector<std::string>{"fslink/planted.txt", "fslink", "fslink/",
                                                 "innerlink/planted.txt"}));
    // Unsafe entries are turned away before they are announced, so none of the eight is here;
    // entries blocked by a link are announced first and fail afterwards.
    EXPECT_EQ(run.delegate.updates,
              (std::vector<std::string>{"planted.txt", "planted.txt", "fslink", "fslink",
                                        "planted.txt", "ok.txt"}));
    // One report at the end says all of it.
    ASSERT_EQ(run.delegate.errors.size(), 1u);
    // Failures lead the report and unsafe entries follow; 14 counts all entries, the unsafe ones
    // too.
    EXPECT_EQ(run.delegate.errors[0].rfind("4 of 14 entries failed:\nfslink/planted.txt: ", 0), 0u)
        << run.delegate.errors[0];
    EXPECT_NE(run.delegate.errors[0].find("\n8 entries skipped as unsafe:\n../escape1.txt: "
                                          "leads outside the folder\n"),
              std::string::npos)
        << run.delegate.errors[0];
}

TEST(ZipArchiveTest, NamesThatAreNotUtf8AreReadAsTheLegacyCodePage) {
    TempDir dir;
    // A name that is valid UTF-8 is taken as such with or without the flag; other names are read
    // byte by byte in the legacy code page, where \x82 is é. The digits in the contents tell which
    // entry made which file.
    std::vector<ZipEntrySpec> entries = {
        {.name = "caf\x82.txt", .content = "1"},
        {.name = "\x8e\x99\\\x81.txt", .content = "2"},
        {.name = "na\xc3\xafve.txt", .content = "3", .utf8Flag = true},
        {.name = "r\xc3\xa9sum\xc3\xa9.txt", .content = "4"},
        // Flagged as UTF-8 but is not: still decoded, not dropped.
        {.name = "bad\xff.txt", .content = "5", .utf8Flag = true},
        {.name = "\x82/../../escape.txt", .content = "6"},
        // An overlong "/" must not become a separator.
        {.name = "over\xc0\xaflong.txt", .content = "7"},
    };
    ASSERT_TRUE(writeZip(dir / "names.zip", entries));

    Extraction run;
    extract(dir / "names.zip", dir / "out", run);
    EXPECT_TRUE(run.reachedEnd);
    EXPECT_TRUE(run.failed.empty());
    // The path is judged after decoding, and the report carries the decoded name.
    EXPECT_EQ(run.unsafe, (Problems{{"\u00e9/../../escape.txt", "leads outside the folder"}}));
    // Bad UTF-8 does not lose the entry: the two bytes of the overlong slash become two ordinary
    // characters, so that entry stays one file directly in the target, with no folder made for it.
    EXPECT_EQ(tree(dir / "out"), (Tree{{"caf\u00e9.txt", "1"},
                                       {"\u00c4\u00d6", kFolder},
                                       {"\u00c4\u00d6/\u00fc.txt", "2"},
                                       {"na\u00efve.txt", "3"},
                                       {"r\u00e9sum\u00e9.txt", "4"},
                                       {"bad\u00a0.txt", "5"},
                                       {"over\u2514\u00bblong.txt", "7"}}));
    // Entry 6 would land here: é/.. is the target again, and the next .. is its parent.
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
}

// Overwrites `at` bytes of `path` with `bytes`.
void patch(const std::string& path, std::streamoff at, const std::string& bytes) {
    // Opening for reading as well keeps the existing content; for writing alone, the file would be
    // emptied first. The size stays the same as long as the bytes end inside the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::streamoff find(const std::string& path, const std::string& needle, int nth = 1) {
    std::string bytes = TempDir::read(path);
    size_t at = std::string::npos;
    // Each further round starts one byte behind the last hit; nth counts from 1, so 2 gives the
    // second header or record.
    for (int i = 0; i < nth; ++i) at = bytes.find(needle, at == std::string::npos ? 0 : at + 1);
    return static_cast<std::streamoff>(at);
}

TEST(ZipArchiveTest, BrokenArchivesAndEntriesAreNamedWithTheReason) {
    // Long enough that damage further in finds part of the file already written.
    std::string a = test::patternedBytes(50'000, 3);
    auto good = [&](const std::string& p) {
        return writeZip(p, {{.name = "a.txt", .content = a},
                            {.name = "b.txt", .content = "b"},
                            {.name = "c.txt", .content = "c"}});
    };
    // Changes the second entry: `at` bytes into its local header or its directory record.
    auto second = [](const std::string& p, const char* signature, std::streamoff at,
                     const std::string& bytes) { patch(p, find(p, signature, 2) + at, bytes); };
    // These signatures start each local header and each directory record, and the offsets below
    // count from them: the compression method is at byte 8 of a header and byte 10 of a record,
    // the checksum at byte 16 of a record.
    const char* local = "PK\x03\x04";
    const char* record = "PK\x01\x02";
    // Opening and reaching the end are expected separately: a damaged entry is passed over and the
    // end still reached, while a damaged directory stops the walk in an archive that did open.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool opened;
        bool reachedEnd;
        std::vector<std::string> errors;
        Tree files;  // a.txt shows as "whole" or "part"
    } cases[] = {
        {"not a zip",
         [](const std::string& p) { std::ofstream(p) << "this is not an archive"; },
         false,
         false,
         {"in.zip: not a zip archive"},
         {}},
        {"zero bytes",
         [](const std::string& p) { std::ofstream{p}; },
         false,
         false,
         {"in.zip: not a zip archive"},
         {}},
        {"missing file",
         [](const std::string&) {},
         false,
         false,
         {"in.zip: cannot be read (No such file or directory)"},
         {}},
        {"cut short before its directory",
         [&](const std::string& p) {
             good(p);
             // 1000 bytes end inside the data of a.txt, so its local header is there but the
             // directory is gone. That is told apart from a file that is no zip at all.
             fs::resize_file(p, 1000);
         },
         false,
         false,
         {"in.zip: damaged or incomplete zip archive"},
         {}},
        {"no entries", [](const std::string& p) { writeZip(p, {}); }, true, true, {}, {}},
        // Past the local header of a.txt (30 bytes and its 5-byte name), inside its data.
        {"first entry's data damaged at its start",
         [&](const std::string& p) {
             good(p);
             // Byte 75 of the file, 40 bytes into the data. The damage is met before any content
             // is written, so no a.txt is left behind.
             patch(p, 30 + 5 + 40, std::string(16, '\xff'));
         },
         true,
         true,
         {"1 of 3 entries failed:\na.txt: damaged data"},
         {{"b.txt", "b"}, {"c.txt", "c"}}},
        {"first entry's data damaged further in",
         [&](const std::string& p) {
             good(p);
             // Byte 20,035 of the file. What was decoded before the damage stays on disk, so a.txt
             // is there in part.
             patch(p, 30 + 5 + 20'000, std::string(16, '\xff'));
         },
         true,
         true,
         {"1 of 3 entries failed:\na.txt: damaged data"},
         {{"a.txt", "part"}, {"b.txt", "b"}, {"c.txt", "c"}}},
        {"second directory record damaged",
         [&](const std::string& p) {
             good(p);
             // Entries are found through the directory, one record after the other. With the
             // second unreadable, the third is out of reach as well: 3 - 1 = 2 are missing.
             second(p, record, 0, "XXXX");
         },
         true,
         false,
         {"The archive's directory is damaged: 2 entries could not be read."},
         {{"a.txt", "whole"}}},
        {"second local header damaged",
         [&](const std::string& p) {
             good(p);
             // The directory is whole, so c.txt is still found and just b.txt fails.
             second(p, local, 0, "XXXX");
         },
         true,
         true,
         {"1 of 3 entries failed:\nb.txt: damaged header"},
         {{"a.txt", "whole"}, {"c.txt", "c"}}},
        {"second entry in a method nothing decodes",
         [&](const std::string& p) {
             good(p);
             // The same number goes in both places, so that header and record agree. The length 2
             // is given because the second byte is zero and would end a plain C string.
             second(p, local, 8, std::string("\x09\x00", 2));
             second(p, record, 10, std::string("\x09\x00", 2));
         },
         true,
         true,
         {"1 of 3 entries failed:\nb.txt: unsupported compression method 9 (Deflate64)"},
         {{"a.txt", "whole"}, {"c.txt", "c"}}},
        {"second entry's checksum wrong",
         [&](const std::string& p) {
             good(p);
             // The data is intact and just the expected checksum is wrong, which shows once the
             // entry has been decoded: b.txt is reported as failed but stays on disk.
             second(p, record, 16, "XXXX");
         },
         true,
         true,
         {"1 of 3 entries failed:\nb.txt: CRC mismatch"},
         {{"a.txt", "whole"}, {"b.txt", "b"}, {"c.txt", "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case; the archive keeps the name in.zip, because the expected
        // messages contain it.
        TempDir dir;
        std::string zip = dir / "in.zip";
        // In the missing-file case this does nothing, so there is no in.zip to open.
        c.make(zip);
        Extraction run;
        extract(zip, dir / "out", run);
        EXPECT_EQ(run.opened, c.opened);
        EXPECT_EQ(run.reachedEnd, c.reachedEnd);
        EXPECT_EQ(run.delegate.errors, c.errors);
        Tree files = tree(dir / "out");
        // The summary of a partial file depends on how far decoding got, so it is reduced to one
        // word; an a.txt that is not there stays out of the map.
        if (files.count("a.txt")) files["a.txt"] = files["a.txt"] == summary(a) ? "whole" : "part";
        EXPECT_EQ(files, c.files);
    }
}

// The process's time zone while it lives.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        // Copied before setenv, which may change the memory that getenv points into.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        // A TZ that was not set is removed again rather than left empty, as the two can mean
        // different zones; tzset then makes the C library take up the change.
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> saved_;
};

TEST(ZipArchiveTest, RecordedDatesBecomeModificationTimes) {
    // Five hours east of Greenwich, so that local time and UTC differ.
    TimeZone zone("XST-5");
    constexpr std::time_t kFiveHours = 5 * 3600;
    TempDir dir;
    // DOS times have no zone and go in steps of two seconds, hence the even seconds in the first
    // two entries. The third expects an odd one, 1'000'000'001, which a DOS time cannot hold; that
    // moment is also in 2001, not in its DOS year 2010.
    ASSERT_TRUE(
        writeZip(dir / "dated.zip",
                 {{.name = "old.txt",
                   .content = "o",
                   .year = 2001,
                   .month = 2,
                   .day = 3,
                   .hour = 4,
                   .minute = 5,
                   .second = 6},
                  {.name = "deep/leap.txt",
                   .content = "l",
                   .year = 2024,
                   .month = 2,
                   .day = 29,
                   .hour = 23,
                   .minute = 59,
                   .second = 58},
                  // The extended-time field wins over the DOS time.
                  {.name = "utc.txt", .content = "u", .year = 2010, .unixTime = 1'000'000'001}}));
    Extraction run;
    extract(dir / "dated.zip", dir / "out", run);
    ASSERT_TRUE(run.reachedEnd);
    // Reads the fields as UTC, so the zone set above has no part in it. The recorded times are
    // local: 4:05:06 on 3 February, five hours east, is 23:05:06 UTC on 2 February, which is why
    // kFiveHours is taken off below.
    auto utc = [](int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return ::timegm(&t);
    };
    struct Expect {
        const char* file;
        std::time_t when;
    } expects[] = {{"old.txt", utc(2001, 2, 3, 4, 5, 6) - kFiveHours},
                   {"deep/leap.txt", utc(2024, 2, 29, 23, 59, 58) - kFiveHours},
                   {"utc.txt", 1'000'000'001}};
    for (const auto& e : expects) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out/" + e.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, e.when) << e.file;
    }
}

TEST(ZipArchiveTest, WithoutOverwriteTheDelegateDecides) {
    TempDir dir;
    ASSERT_TRUE(writeZip(dir / "in.zip", {{.name = "keep.txt", .content = "new"},
                                          {.name = "replace.txt", .content = "new"},
                                          {.name = "fresh.txt", .content = "new"},
                                          {.name = "sub/"}}));
    // First without overwriting, where the delegate is asked, then with it, where it must not be;
    // both runs start with the same files on disk.
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        std::string target = dir / (overwrite ? "on" : "off");
        dir.write((overwrite ? "on" : "off") + std::string("/keep.txt"), "old");
        dir.write((overwrite ? "on" : "off") + std::string("/replace.txt"), "old");
        fs::create_directories(target + "/sub");
        Extraction run;
        // The delegate will refuse to replace this file. It is asked with the full path, not the
        // entry's name, so the path has to match exactly; with overwrite on, the answer has no
        // effect.
        run.delegate.keep = {target + "/keep.txt"};
        extract(dir / "in.zip", target, run, overwrite);
        EXPECT_TRUE(run.reachedEnd);
        if (overwrite) {
            EXPECT_TRUE(run.delegate.asked.empty());
        } else {
            // Asked just for files that are already there: fresh.txt has nothing to replace, and
            // the existing folder sub is used without a question.
            EXPECT_EQ(run.delegate.asked,
                      (std::vector<std::string>{target + "/keep.txt", target + "/replace.txt"}));
        }
        EXPECT_EQ(TempDir::read(target + "/keep.txt"), overwrite ? "new" : "old");
        EXPECT_EQ(TempDir::read(target + "/replace.txt"), "new");
        EXPECT_EQ(TempDir::read(target + "/fresh.txt"), "new");
        // An entry kept by the delegate is not reported as being extracted.
        EXPECT_EQ(run.delegate.updates.size(), overwrite ? 4u : 3u);
    }
}

TEST(ZipArchiveTest, PasswordProtectedEntries) {
    // minizip writes no encrypted entries, so Info-ZIP's zip makes them: one entry from a file,
    // one from standard input (whose sizes follow the data, which changes the password check).
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zip command";
    TempDir dir;
    // One long entry that can be deflated and, with -0 below, one that is stored, so that
    // decryption is tried in front of both methods.
    std::string deflatable = test::patternedBytes(300'000, 4);
    std::string stored = "tiny";
    dir.write("secret.bin", deflatable);
    dir.write("stdin.txt", stored);
    std::string zip = dir / "locked.zip";
    // The option -j leaves out the folders, so the first entry is called secret.bin. The second
    // call adds to the same archive: a file name of - means standard input, and the entry is then
    // called - as well.
    std::string make = "zip -q -j -P opensesame " + zip + " " + (dir / "secret.bin") +
                       " && zip -q -0 -P opensesame " + zip + " - < " + (dir / "stdin.txt");
    ASSERT_EQ(std::system(make.c_str()), 0);

    Extraction right;
    extract(zip, dir / "right", right, true, "opensesame");
    EXPECT_TRUE(right.reachedEnd);
    EXPECT_TRUE(right.delegate.errors.empty());
    EXPECT_EQ(tree(dir / "right"), (Tree{{"secret.bin", summary(deflatable)}, {"-", stored}}));

    // Without the password (as the application always extracts) or with a wrong one, nothing
    // is written for an encrypted entry.
    struct Wrong {
        // An empty one makes extract open the archive with no password at all, hence the other
        // reason.
        const char* password;
        const char* reason;
    } wrongs[] = {{"guess", "wrong password"}, {"", "encrypted"}};
    for (const auto& w : wrongs) {
        SCOPED_TRACE(w.password);
        std::string out = dir / ("wrong-" + std::string(w.password));
        Extraction wrong;
        extract(zip, out, wrong, true, w.password);
        EXPECT_TRUE(wrong.reachedEnd);
        // Each entry is judged by itself, so both fail and the end is still reached.
        EXPECT_EQ(wrong.failed, (Problems{{"secret.bin", w.reason}, {"-", w.reason}}));
        EXPECT_EQ(wrong.delegate.errors,
                  std::vector<std::string>{"2 of 2 entries failed:\nsecret.bin: " +
                                           std::string(w.reason) + "\n-: " + w.reason});
        // The password is checked before an entry is announced, so the delegate hears of neither.
        EXPECT_TRUE(wrong.delegate.updates.empty());
        EXPECT_EQ(tree(out), Tree{});
    }

    // The check byte taken from the checksum, as other tools write it.
    std::string crcChecked = dir / "crc-checked.zip";
    // One encrypted and one plain entry, so that a wrong password can be seen to cost just the
    // encrypted one.
    ASSERT_TRUE(
        writeZip(crcChecked, {{.name = "c.txt", .content = "checked by crc", .password = "pw"},
                              {.name = "plain.txt", .content = "not encrypted"}}));
    Extraction withCrc;
    // The same reader has to accept this form of the check and the one that zip wrote for standard
    // input above.
    extract(crcChecked, dir / "crc", withCrc, true, "pw");
    EXPECT_TRUE(withCrc.delegate.errors.empty());
    EXPECT_EQ(tree(dir / "crc"),
              (Tree{{"c.txt", "checked by crc"}, {"plain.txt", "not encrypted"}}));
    Extraction withoutCrc;
    extract(crcChecked, dir / "crc-wrong", withoutCrc, true, "wrong");
    EXPECT_EQ(withoutCrc.failed, (Problems{{"c.txt", "wrong password"}}));
    EXPECT_EQ(tree(dir / "crc-wrong"), (Tree{{"plain.txt", "not encrypted"}}));
}

TEST(ZipArchiveTest, AFailedWriteIsReportedAndTheRestGoesOn) {
    TempDir dir;
    ASSERT_TRUE(
        writeZip(dir / "in.zip", {{.name = "huge.bin", .content = test::patternedBytes(300'000, 5)},
                                  {.name = "small.txt", .content = "small"}}));
    Extraction run;
    {
        // Starts after the archive was written, so that the archive cannot be cut, and ends with
        // the block. The first entry needs 300,000 bytes and gets 65,536; small.txt, with 5, fits.
        FileSizeLimit limit(64 * 1024);
        extract(dir / "in.zip", dir / "out", run);
    }
    EXPECT_TRUE(run.reachedEnd);
    EXPECT_EQ(run.delegate.errors,
              std::vector<std::string>{"1 of 2 entries failed:\nhuge.bin: cannot be written (File "
                                       "too large)"});
    // The part that fitted stays on disk, and the extraction goes on to the next entry.
    EXPECT_EQ(fs::file_size(dir / "out/huge.bin"), 64u * 1024);
    EXPECT_EQ(TempDir::read(dir / "out/small.txt"), "small");
}

TEST(ZipArchiveTest, ALongListOfProblemsIsCut) {
    TempDir dir;
    std::vector<ZipEntrySpec> entries;
    // From up0 to up11: the report names ten of them and just counts the rest, 12 - 10 = 2.
    for (int i = 0; i < 12; ++i)
        entries.push_back({.name = "../up" + std::to_string(i) + ".txt", .content = "x"});
    ASSERT_TRUE(writeZip(dir / "in.zip", entries));
    Extraction run;
    extract(dir / "in.zip", dir / "out", run);
    // The cut is in the message alone; the list keeps all twelve.
    EXPECT_EQ(run.unsafe.size(), 12u);
    ASSERT_EQ(run.delegate.errors.size(), 1u);
    const std::string& message = run.delegate.errors[0];
    EXPECT_EQ(message.rfind("12 entries skipped as unsafe:\n../up0.txt: ", 0), 0u) << message;
    EXPECT_NE(message.find("\n../up9.txt: leads outside the folder\nand 2 more"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("up10"), std::string::npos) << message;
}

// The content every Python-made archive below holds, next to the name it has there.
const std::string& pythonContent() {
    // Made on first use and kept, so the reference stays valid. The scripts see these bytes as
    // data and the path of the archive to write as out.
    static const std::string content = test::patternedBytes(200'000, 6);
    return content;
}

TEST(ZipArchiveTest, ExtractsBzip2AndLzmaEntries) {
    struct Case {
        const char* method;
        // Pasted into the script as the name of a zipfile constant.
        const char* constant;
    } cases[] = {{"stored", "ZIP_STORED"},
                 {"deflate", "ZIP_DEFLATED"},
                 {"bzip2", "ZIP_BZIP2"},
                 {"lzma", "ZIP_LZMA"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        TempDir dir;
        std::string zip = dir / "in.zip";
        // The method is set for the whole archive, so the small entry and the empty one are tried
        // with it too, not just the long one.
        ASSERT_TRUE(test::writeZipWithPython(zip,
                                             "with zipfile.ZipFile(out, 'w', zipfile." +
                                                 std::string(c.constant) +
                                                 ") as z:\n"
                                                 "    z.writestr('big.bin', data)\n"
                                                 "    z.writestr('dir/small.txt', b'small')\n"
                                                 "    z.writestr('empty.txt', b'')\n",
                                             pythonContent()));
        Extraction run;
        extract(zip, dir / "out", run);
        EXPECT_TRUE(run.reachedEnd);
        EXPECT_EQ(run.delegate.errors, std::vector<std::string>{});
        EXPECT_EQ(tree(dir / "out"), (Tree{{"big.bin", summary(pythonContent())},
                                           {"dir", kFolder},
                                           {"dir/small.txt", "small"},
                                           {"empty.txt", ""}}));
    }
}

TEST(ZipArchiveTest, ExtractsZip64Archives) {
    // Limits of 0 make Python treat the smallest archive as too large for the old fields, so it
    // writes the zip64 ones. The Stream class has no seek or tell, so Python cannot go back to
    // fill in the headers and writes the sizes behind the data.
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"zip64 fields in the local headers",
         "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    for name, content in (('big.bin', data), ('small.txt', b'small')):\n"
         "        with z.open(name, 'w', force_zip64=True) as f: f.write(content)\n"},
        // As archives beyond 4 GiB or 65535 entries are written, in miniature.
        {"zip64 sizes, offsets and end records",
         "zipfile.ZIP64_LIMIT = 0\n"
         "zipfile.ZIP_FILECOUNT_LIMIT = 0\n"
         "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.writestr('big.bin', data)\n"
         "    z.writestr('small.txt', b'small')\n"},
        {"streamed, with zip64 data descriptors",
         "class Stream:\n"
         "    def __init__(self, f): self.f = f\n"
         "    def write(self, b): return self.f.write(b)\n"
         "    def flush(self): self.f.flush()\n"
         "with open(out, 'wb') as f, zipfile.ZipFile(Stream(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    for name, content in (('big.bin', data), ('small.txt', b'small')):\n"
         "        with z.open(name, 'w', force_zip64=True) as e: e.write(content)\n"},
        // Its offsets count from the archive's start, not the file's.
        {"behind a self-extractor stub",
         "import io\n"
         "zipfile.ZIP64_LIMIT = 0\n"
         "zipfile.ZIP_FILECOUNT_LIMIT = 0\n"
         "archive = io.BytesIO()\n"
         "with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.writestr('big.bin', data)\n"
         "    z.writestr('small.txt', b'small')\n"
         "open(out, 'wb').write(b'#!/bin/sh\\nexit 0\\n' + archive.getvalue())\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string zip = dir / "in.zip";
        ASSERT_TRUE(test::writeZipWithPython(zip, c.script, pythonContent()));
        Extraction run;
        // The self-extractor stub is 17 bytes long, so the first entry lies at byte 17 of the file
        // while the archive gives its offset as 0; the difference has to be found and added to
        // reach the data.
        extract(zip, dir / "out", run);
        EXPECT_TRUE(run.opened);
        EXPECT_EQ(run.delegate.count, 2);
        EXPECT_TRUE(run.reachedEnd);
        EXPECT_EQ(run.delegate.errors, std::vector<std::string>{});
        EXPECT_EQ(tree(dir / "out"),
                  (Tree{{"big.bin", summary(pythonContent())}, {"small.txt", "small"}}));
    }
}

TEST(ZipArchiveTest, AnLzmaEntryAskingForAHugeDictionaryIsRefused) {
    // Its header claims a 512 MiB dictionary and the directory 600 MiB of contents, so nothing
    // caps the dictionary below what the header asks for.
    TempDir dir;
    std::string zip = dir / "in.zip";
    // The first seek goes past the local header (30 bytes), the name (7), the 4 bytes in front of
    // the LZMA settings and the 1 byte before the dictionary size, 42 in all. The second goes to
    // the uncompressed size, at byte 24 of the directory record. As bytes, 512 << 20 is
    // 536,870,912 and 600 << 20 is 629,145,600.
    ASSERT_TRUE(test::writeZipWithPython(zip,
                                         "with zipfile.ZipFile(out, 'w', zipfile.ZIP_LZMA) as z:\n"
                                         "    z.writestr('big.bin', data)\n"
                                         "    z.writestr('after.txt', b'after')\n"
                                         "info = zipfile.ZipFile(out).getinfo('big.bin')\n"
                                         "with open(out, 'r+b') as f:\n"
                                         "    record = f.read().index(b'PK\\x01\\x02')\n"
                                         "    f.seek(info.header_offset + 30 + 7 + 4 + 1)\n"
                                         "    f.write(struct.pack('<I', 512 << 20))\n"
                                         "    f.seek(record + 24)\n"
                                         "    f.write(struct.pack('<I', 600 << 20))\n",
                                         pythonContent()));
    Extraction run;
    extract(zip, dir / "out", run);
    // Refused before a file is made for it: the tree below holds after.txt alone, which also
    // proves that the extraction went on.
    EXPECT_EQ(run.failed, (Problems{{"big.bin", "unsupported compression settings"}}));
    EXPECT_EQ(tree(dir / "out"), (Tree{{"after.txt", "after"}}));
}

TEST(ZipArchiveTest, DamagedCompressedDataIsNamed) {
    // Each method's stream with bytes in its middle flipped, then one intact entry.
    for (const char* method : {"ZIP_DEFLATED", "ZIP_BZIP2", "ZIP_LZMA"}) {
        SCOPED_TRACE(method);
        TempDir dir;
        std::string zip = dir / "in.zip";
        // The write starts in the middle of the compressed data: 30 bytes of header, 7 of name,
        // then half of compress_size. Header and directory stay whole, so the damage shows just
        // when the data is decoded.
        ASSERT_TRUE(test::writeZipWithPython(
            zip,
            "with zipfile.ZipFile(out, 'w', zipfile." + std::string(method) +
                ") as z:\n"
                "    z.writestr('big.bin', data)\n"
                "    z.writestr('after.txt', b'after')\n"
                "info = zipfile.ZipFile(out).getinfo('big.bin')\n"
                "with open(out, 'r+b') as f:\n"
                "    f.seek(info.header_offset + 30 + 7 + info.compress_size // 2)\n"
                "    f.write(b'\\x55' * 64)\n",
            pythonContent()));
        Extraction run;
        extract(zip, dir / "out", run);
        EXPECT_TRUE(run.reachedEnd);
        // One entry fails and the next still comes out whole. What is left of big.bin on disk is
        // not checked.
        ASSERT_EQ(run.failed.size(), 1u);
        EXPECT_EQ(run.failed[0].name, "big.bin");
        // Which of the two shows depends on where the stream's own checks catch it.
        EXPECT_TRUE(run.failed[0].reason == "damaged data" ||
                    run.failed[0].reason == "CRC mismatch")
            << run.failed[0].reason;
        EXPECT_EQ(TempDir::read(dir / "out/after.txt"), "after");
    }
}

TEST(ZipArchiveTest, MoreThan65535EntriesWithoutZip64RecordsAreAllExtracted) {
    // As many tools write it: only the 16-bit count, wrapped to 1.
    TempDir dir;
    std::string zip = dir / "in.zip";
    // Python writes zip64 records for this many entries, so the script cuts them off and puts the
    // old end record right behind the directory, with both its counts set to 65537 & 0xFFFF = 1.
    // The names run from f00000 to f65536.
    ASSERT_TRUE(test::writeZipWithPython(
        zip,
        "import io\n"
        "archive = io.BytesIO()\n"
        "with zipfile.ZipFile(archive, 'w') as z:\n"
        "    for i in range(65537): z.writestr('f%05d' % i, b'')\n"
        "b = archive.getvalue()\n"
        "end = bytearray(b[b.rindex(b'PK\\x05\\x06'):])\n"
        "struct.pack_into('<HH', end, 8, 65537 & 0xFFFF, 65537 & 0xFFFF)\n"
        "open(out, 'wb').write(b[:b.rindex(b'PK\\x06\\x06')] + bytes(end))\n"));
    Extraction run;
    extract(zip, dir / "out", run);
    // The wrapped count of 1 must not be believed: the number has to be that of the records really
    // there.
    EXPECT_EQ(run.delegate.count, 65537);
    EXPECT_TRUE(run.reachedEnd);
    EXPECT_EQ(run.delegate.errors, std::vector<std::string>{});
    // Counted on disk as well, since the delegate's number alone would not show that the files
    // were made; each regular file adds 1.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir / "out")) files += entry.is_regular_file();
    EXPECT_EQ(files, 65537u);
    EXPECT_TRUE(fs::exists(dir / "out/f65536"));
}

TEST(ZipArchiveTest, ArchivesWhoseEntriesShareDataAreRefusedBeforeWriting) {
    // Either way a small archive would unpack to far more than it holds.
    const char* putRecords =
        "def finish(head, records):\n"
        "    cd = b''.join(records)\n"
        "    open(out, 'wb').write(head + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0,\n"
        "        len(records), len(records), len(cd), len(head), 0))\n"
        "def record(b, name, offset):\n"
        "    r = bytearray(b[b.index(b'PK\\x01\\x02'):b.index(b'PK\\x05\\x06')])\n"
        "    old = struct.unpack_from('<H', r, 28)[0]\n"
        "    struct.pack_into('<H', r, 28, len(name))\n"
        "    struct.pack_into('<I', r, 42, offset)\n"
        "    return bytes(r[:46]) + name + bytes(r[46 + old:])\n"
        "def archive(name, content, method):\n"
        "    import io\n"
        "    a = io.BytesIO()\n"
        "    with zipfile.ZipFile(a, 'w', method) as z: z.writestr(name, content)\n"
        "    return a.getvalue()\n";
    // The helper record copies an archive's one directory record with a new name and header
    // offset; finish writes head, records and an end record by hand. In the first case 100 records
    // point at offset 0, so 1 MiB of zeros would unpack to 100 MiB. In the second, inner.txt
    // starts at byte 30 + 9 = 39, right behind the header and name of outer.bin and so inside its
    // stored data.
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"a hundred records at one deflated body",
         "b = archive('bomb.bin', bytes(1 << 20), zipfile.ZIP_DEFLATED)\n"
         "finish(b[:b.index(b'PK\\x01\\x02')],\n"
         "       [record(b, b'b%07d' % i, 0) for i in range(100)])\n"},
        {"an entry inside another's stored data",
         "inner = archive('inner.txt', b'hello', zipfile.ZIP_STORED)\n"
         "head = inner[:inner.index(b'PK\\x01\\x02')]\n"
         "outer = archive('outer.bin', head, zipfile.ZIP_STORED)\n"
         "finish(outer[:outer.index(b'PK\\x01\\x02')],\n"
         "       [record(outer, b'outer.bin', 0), record(inner, b'inner.txt', 30 + 9)])\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string zip = dir / "in.zip";
        // The helpers have to come first, as the case's own lines call them.
        ASSERT_TRUE(test::writeZipWithPython(zip, putRecords + c.script));
        Extraction run;
        extract(zip, dir / "out", run);
        // The overlap is found on opening, before any entry is extracted, so the target folder
        // stays empty.
        EXPECT_FALSE(run.opened);
        EXPECT_EQ(run.delegate.errors,
                  std::vector<std::string>{"in.zip: damaged archive: entries overlap"});
        EXPECT_EQ(tree(dir / "out"), Tree{});
    }
}

}  // namespace
}  // namespace md
