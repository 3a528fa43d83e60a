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

#include "tests/files/ZipFixture.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::RecordingZipDelegate;
using test::TempDir;
using test::writeZip;
using test::ZipEntrySpec;
using Tree = std::map<std::string, std::string>;

constexpr const char* kFolder = "<folder>";

// Long contents compare by size and hash, so a failure prints something readable.
std::string summary(const std::string& content) {
    if (content.size() <= 64) return content;
    return "<" + std::to_string(content.size()) + " bytes #" +
           std::to_string(std::hash<std::string>{}(content)) + ">";
}

// Everything below `dir`: relative path → file content, kFolder, or "-> target" for a link.
Tree tree(const std::string& dir) {
    Tree out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
        std::string relative = it->path().lexically_relative(dir).string();
        if (it->is_symlink())
            out[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[relative] = kFolder;
        else
            out[relative] = summary(TempDir::read(it->path().string()));
    }
    return out;
}

struct Extraction {
    bool opened = false;
    bool reachedEnd = false;
    RecordingZipDelegate delegate;
};

// Opens `zip`, extracts it into `target` (created first) and closes it.
void extract(const std::string& zip, const std::string& target, Extraction& run,
             bool overwrite = true, const std::string& password = {}) {
    fs::create_directories(target);
    ZipArchive archive;
    archive.setDelegate(&run.delegate);
    run.opened =
        password.empty() ? archive.UnzipOpenFile(zip) : archive.UnzipOpenFile(zip, password);
    run.reachedEnd = archive.UnzipFileTo(target, overwrite);
    archive.UnzipCloseFile();
}

TEST(ZipArchiveTest, ExtractsFoldersAndFilesWithEitherSeparator) {
    TempDir dir;
    std::string big = test::patternedBytes(100'000, 1);
    std::string stored = test::patternedBytes(9'000, 2);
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
    EXPECT_EQ(run.delegate.count, 10);
    EXPECT_TRUE(run.delegate.errors.empty());
    EXPECT_EQ(run.delegate.updates,
              (std::vector<std::string>{"docs", "intro.txt", "empty", "c.txt", "big.bin",
                                        "stored.bin", "dup.txt", "dup.txt", "x.txt", "empty.txt"}));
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
    fs::create_directory_symlink(target + "/real", target + "/innerlink");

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
    EXPECT_EQ(tree(dir.path()), (Tree{{"evil.zip", summary(TempDir::read(dir / "evil.zip"))},
                                      {"outside", kFolder},
                                      {"t", kFolder},
                                      {"t/real", kFolder},
                                      {"t/fslink", "-> " + outside},
                                      {"t/innerlink", "-> " + target + "/real"},
                                      // A link entry is written as a plain file.
                                      {"t/link", outside},
                                      {"t/ok.txt", "ok"}}));
    // Skipped names are silent; entries a link or a file stands in the way of are reported.
    EXPECT_EQ(run.delegate.updates,
              (std::vector<std::string>{"link", "planted.txt", "planted.txt", "fslink", "fslink",
                                        "planted.txt", "ok.txt"}));
    EXPECT_EQ(run.delegate.errors, std::vector<std::string>(5, "Failed to write file"));
}

TEST(ZipArchiveTest, NamesThatAreNotUtf8AreReadAsTheLegacyCodePage) {
    TempDir dir;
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
    EXPECT_TRUE(run.delegate.errors.empty());
    EXPECT_EQ(tree(dir / "out"), (Tree{{"caf\u00e9.txt", "1"},
                                       {"\u00c4\u00d6", kFolder},
                                       {"\u00c4\u00d6/\u00fc.txt", "2"},
                                       {"na\u00efve.txt", "3"},
                                       {"r\u00e9sum\u00e9.txt", "4"},
                                       {"bad\u00a0.txt", "5"},
                                       {"over\u2514\u00bblong.txt", "7"}}));
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
}

// Overwrites `at` bytes of `path` with `bytes`.
void patch(const std::string& path, std::streamoff at, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::streamoff find(const std::string& path, const std::string& needle, int nth = 1) {
    std::string bytes = TempDir::read(path);
    size_t at = std::string::npos;
    for (int i = 0; i < nth; ++i) at = bytes.find(needle, at == std::string::npos ? 0 : at + 1);
    return static_cast<std::streamoff>(at);
}

TEST(ZipArchiveTest, BrokenArchivesReportWhereTheyBreak) {
    std::string a = test::patternedBytes(50'000, 3);
    auto good = [&](const std::string& p) {
        return writeZip(p, {{.name = "a.txt", .content = a},
                            {.name = "b.txt", .content = "b"},
                            {.name = "c.txt", .content = "c"}});
    };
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
         {"Failed", "Error occurs"},
         {}},
        {"zero bytes",
         [](const std::string& p) { std::ofstream{p}; },
         false,
         false,
         {"Failed", "Error occurs"},
         {}},
        {"missing file", [](const std::string&) {}, false, false, {"Failed", "Error occurs"}, {}},
        // minizip refuses to open an archive without entries.
        {"no entries",
         [](const std::string& p) { writeZip(p, {}); },
         false,
         false,
         {"Failed", "Error occurs"},
         {}},
        {"first entry's data damaged",
         [&](const std::string& p) {
             good(p);
             // Past the local header of a.txt (30 bytes and its 5-byte name), inside its data.
             patch(p, 30 + 5 + 40, std::string(16, '\xff'));
         },
         true,
         true,
         {"Failed to reading zip file"},
         {{"a.txt", "part"}, {"b.txt", "b"}, {"c.txt", "c"}}},
        {"second directory record damaged",
         [&](const std::string& p) {
             good(p);
             patch(p, find(p, "PK\x01\x02", 2), "XXXX");
         },
         true,
         false,
         {"Error occurs while getting file info"},
         {{"a.txt", "whole"}}},
        {"second local header damaged",
         [&](const std::string& p) {
             good(p);
             patch(p, find(p, "PK\x03\x04", 2), "XXXX");
         },
         true,
         false,
         {"Error occurs"},
         {{"a.txt", "whole"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string zip = dir / "in.zip";
        c.make(zip);
        Extraction run;
        extract(zip, dir / "out", run);
        EXPECT_EQ(run.opened, c.opened);
        EXPECT_EQ(run.reachedEnd, c.reachedEnd);
        EXPECT_EQ(run.delegate.errors, c.errors);
        Tree files = tree(dir / "out");
        if (files.count("a.txt")) files["a.txt"] = files["a.txt"] == summary(a) ? "whole" : "part";
        EXPECT_EQ(files, c.files);
    }
}

TEST(ZipArchiveTest, RecordedDatesBecomeModificationTimes) {
    TempDir dir;
    ASSERT_TRUE(writeZip(dir / "dated.zip", {{.name = "old.txt",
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
                                              .second = 58}}));
    Extraction run;
    extract(dir / "dated.zip", dir / "out", run);
    ASSERT_TRUE(run.reachedEnd);
    struct Expect {
        const char* file;
        int year, month, day, hour, minute, second;
    } expects[] = {{"old.txt", 2001, 2, 3, 4, 5, 6}, {"deep/leap.txt", 2024, 2, 29, 23, 59, 58}};
    for (const auto& e : expects) {
        std::tm local{};
        local.tm_year = e.year - 1900;
        local.tm_mon = e.month - 1;
        local.tm_mday = e.day;
        local.tm_hour = e.hour;
        local.tm_min = e.minute;
        local.tm_sec = e.second;
        local.tm_isdst = -1;
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out/" + e.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, std::mktime(&local)) << e.file;
    }
}

TEST(ZipArchiveTest, WithoutOverwriteTheDelegateDecides) {
    TempDir dir;
    ASSERT_TRUE(writeZip(dir / "in.zip", {{.name = "keep.txt", .content = "new"},
                                          {.name = "replace.txt", .content = "new"},
                                          {.name = "fresh.txt", .content = "new"},
                                          {.name = "sub/"}}));
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        std::string target = dir / (overwrite ? "on" : "off");
        dir.write((overwrite ? "on" : "off") + std::string("/keep.txt"), "old");
        dir.write((overwrite ? "on" : "off") + std::string("/replace.txt"), "old");
        fs::create_directories(target + "/sub");
        Extraction run;
        run.delegate.keep = {target + "/keep.txt"};
        extract(dir / "in.zip", target, run, overwrite);
        EXPECT_TRUE(run.reachedEnd);
        if (overwrite) {
            EXPECT_TRUE(run.delegate.asked.empty());
        } else {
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
    std::string deflatable = test::patternedBytes(300'000, 4);
    std::string stored = "tiny";
    dir.write("secret.bin", deflatable);
    dir.write("stdin.txt", stored);
    std::string zip = dir / "locked.zip";
    std::string make = "zip -q -j -P opensesame " + zip + " " + (dir / "secret.bin") +
                       " && zip -q -0 -P opensesame " + zip + " - < " + (dir / "stdin.txt");
    ASSERT_EQ(std::system(make.c_str()), 0);

    Extraction right;
    extract(zip, dir / "right", right, true, "opensesame");
    EXPECT_TRUE(right.reachedEnd);
    EXPECT_TRUE(right.delegate.errors.empty());
    EXPECT_EQ(tree(dir / "right"), (Tree{{"secret.bin", summary(deflatable)}, {"-", stored}}));

    for (const char* password : {"guess", ""}) {
        SCOPED_TRACE(password);
        Extraction wrong;
        extract(zip, dir / "wrong", wrong, true, password);
        EXPECT_TRUE(wrong.reachedEnd);
        EXPECT_EQ(wrong.delegate.errors, std::vector<std::string>(2, "Failed to reading zip file"));
        Tree files = tree(dir / "wrong");
        EXPECT_NE(files["secret.bin"], summary(deflatable));
        EXPECT_NE(files["-"], stored);
    }

    // The check byte taken from the checksum, as other tools write it.
    std::string crcChecked = dir / "crc-checked.zip";
    ASSERT_TRUE(
        writeZip(crcChecked, {{.name = "c.txt", .content = "checked by crc", .password = "pw"},
                              {.name = "plain.txt", .content = "not encrypted"}}));
    Extraction withCrc;
    extract(crcChecked, dir / "crc", withCrc, true, "pw");
    EXPECT_TRUE(withCrc.delegate.errors.empty());
    EXPECT_EQ(tree(dir / "crc"),
              (Tree{{"c.txt", "checked by crc"}, {"plain.txt", "not encrypted"}}));
    Extraction withoutCrc;
    extract(crcChecked, dir / "crc-wrong", withoutCrc, true, "wrong");
    EXPECT_EQ(withoutCrc.delegate.errors, std::vector<std::string>{"Failed to reading zip file"});
    EXPECT_EQ(TempDir::read(dir / "crc-wrong/plain.txt"), "not encrypted");
}

// The file size limit stands in for a full disk: writes past it fail with EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(ZipArchiveTest, AFailedWriteIsReportedAndTheRestGoesOn) {
    TempDir dir;
    ASSERT_TRUE(
        writeZip(dir / "in.zip", {{.name = "huge.bin", .content = test::patternedBytes(300'000, 5)},
                                  {.name = "small.txt", .content = "small"}}));
    Extraction run;
    {
        FileSizeLimit limit(64 * 1024);
        extract(dir / "in.zip", dir / "out", run);
    }
    EXPECT_TRUE(run.reachedEnd);
    EXPECT_EQ(run.delegate.errors, std::vector<std::string>{"Failed to write file"});
    EXPECT_EQ(fs::file_size(dir / "out/huge.bin"), 64u * 1024);
    EXPECT_EQ(TempDir::read(dir / "out/small.txt"), "small");
}

}  // namespace
}  // namespace md
