#include "files/Trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A documents folder and a trash in one temporary home, as XDG_DATA_HOME would place it.
struct TrashFixture {
    TempDir home;
    std::string documents = home / "Documents";
    Trash trash{home / "data/Trash"};
    TrashFixture() { fs::create_directories(documents); }
    std::string doc(const std::string& relative) const { return documents + "/" + relative; }
    std::string inTrash(const std::string& relative) const {
        return trash.folder() + "/" + relative;
    }
    bool trashEmpty() const {
        return !fs::exists(inTrash("files")) || fs::is_empty(inTrash("files"));
    }
};

// 2026-12-18 08:30:05 in the test's local time zone.
std::time_t sampleTime() {
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 18;
    when.tm_hour = 8;
    when.tm_min = 30;
    when.tm_sec = 5;
    when.tm_isdst = -1;
    return std::mktime(&when);
}

TEST(TrashTest, InfoTextEncodesThePathAndGivesTheLocalDate) {
    EXPECT_EQ(Trash::infoText("/home/me/Documents/my clip 100%/é.mp4", sampleTime()),
              "[Trash Info]\nPath=/home/me/Documents/my%20clip%20100%25/%C3%A9.mp4\n"
              "DeletionDate=2026-12-18T08:30:05\n");
}

TEST(TrashTest, HomeFolderFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    std::string restore = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(Trash::homeFolder(), "/srv/data/Trash");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(Trash::homeFolder(), std::string(std::getenv("HOME")) + "/.local/share/Trash");
    if (saved)
        ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// A file goes to Trash/files with its info beside, clashing names are numbered, and each comes
// back to its own place; the trash folders are the user's alone.
TEST(TrashTest, MovesToTheTrashAndBack) {
    TrashFixture f;
    f.home.write("Documents/clip.mp4", "top");
    f.home.write("Documents/Sub/clip.mp4", "sub");
    f.home.write("Documents/Sub/Folder/a.txt", "a");

    Trash::Outcome first = f.trash.moveToTrash(f.doc("clip.mp4"), f.documents, sampleTime());
    ASSERT_EQ(first.status, Trash::Status::Trashed);
    Trash::Outcome second = f.trash.moveToTrash(f.doc("Sub/clip.mp4"), f.documents, sampleTime());
    ASSERT_EQ(second.status, Trash::Status::Trashed);
    Trash::Outcome folder = f.trash.moveToTrash(f.doc("Sub/Folder/"), f.documents, sampleTime());
    ASSERT_EQ(folder.status, Trash::Status::Trashed);

    EXPECT_EQ(first.trashed.entry.name, "clip.mp4");
    EXPECT_EQ(second.trashed.entry.name, "clip-1.mp4");
    EXPECT_EQ(second.trashed.entry.originalPath, f.doc("Sub/clip.mp4"));
    EXPECT_FALSE(fs::exists(f.doc("clip.mp4")));
    EXPECT_FALSE(fs::exists(f.doc("Sub/Folder")));
    EXPECT_EQ(TempDir::read(f.inTrash("files/clip.mp4")), "top");
    EXPECT_EQ(TempDir::read(f.inTrash("files/clip-1.mp4")), "sub");
    EXPECT_EQ(TempDir::read(f.inTrash("files/Folder/a.txt")), "a");
    EXPECT_EQ(TempDir::read(f.inTrash("info/clip-1.mp4.trashinfo")),
              Trash::infoText(f.doc("Sub/clip.mp4"), sampleTime()));
    EXPECT_EQ(TempDir::read(f.inTrash("info/Folder.trashinfo")),
              Trash::infoText(f.doc("Sub/Folder"), sampleTime()));
    for (const char* private_ : {"", "/files", "/info"}) {
        struct stat info {};
        ASSERT_EQ(::stat((f.trash.folder() + private_).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << private_;
    }

    // A record left meanwhile at the first place does not make the whole file a partial one.
    f.home.write("Documents/Sub/.clip.mp4.mdresume", "stale");
    EXPECT_TRUE(f.trash.restore(second.trashed, f.documents));
    EXPECT_FALSE(fs::exists(f.doc("Sub/.clip.mp4.mdresume")));
    EXPECT_TRUE(f.trash.restore(folder.trashed, f.documents));
    EXPECT_EQ(TempDir::read(f.doc("Sub/clip.mp4")), "sub");
    EXPECT_EQ(TempDir::read(f.doc("Sub/Folder/a.txt")), "a");
    EXPECT_FALSE(fs::exists(f.inTrash("info/clip-1.mp4.trashinfo")));
    EXPECT_FALSE(fs::exists(f.inTrash("files/clip-1.mp4")));

    // Something took the first file's place meanwhile: it stays in the trash.
    f.home.write("Documents/clip.mp4", "new");
    EXPECT_FALSE(f.trash.restore(first.trashed, f.documents));
    EXPECT_EQ(TempDir::read(f.doc("clip.mp4")), "new");
    EXPECT_EQ(TempDir::read(f.inTrash("files/clip.mp4")), "top");
    EXPECT_TRUE(fs::exists(f.inTrash("info/clip.mp4.trashinfo")));
}

// An info file left without its entry still holds its name: the next one is taken.
TEST(TrashTest, AnInfoFileClaimsItsName) {
    TrashFixture f;
    f.home.write("data/Trash/info/song.mp3.trashinfo", "someone else's");
    f.home.write("data/Trash/files/song-1.mp3", "someone else's file");
    f.home.write("Documents/song.mp3", "song");
    Trash::Outcome outcome = f.trash.moveToTrash(f.doc("song.mp3"), f.documents, sampleTime());
    ASSERT_EQ(outcome.status, Trash::Status::Trashed);
    EXPECT_EQ(outcome.trashed.entry.name, "song-2.mp3");
    EXPECT_EQ(TempDir::read(f.inTrash("info/song.mp3.trashinfo")), "someone else's");
    EXPECT_EQ(TempDir::read(f.inTrash("files/song-1.mp3")), "someone else's file");
    EXPECT_FALSE(fs::exists(f.inTrash("info/song-1.mp3.trashinfo")));
    EXPECT_TRUE(fs::exists(f.inTrash("info/song-2.mp3.trashinfo")));
}

// A partial download's resume record travels with its file, both ways.
TEST(TrashTest, AResumeRecordGoesAlong) {
    TrashFixture f;
    f.home.write("Documents/part.mp4", "partial");
    f.home.write("Documents/.part.mp4.mdresume", "record");
    Trash::Outcome outcome = f.trash.moveToTrash(f.doc("part.mp4"), f.documents, sampleTime());
    ASSERT_EQ(outcome.status, Trash::Status::Trashed);
    ASSERT_TRUE(outcome.trashed.record.has_value());
    EXPECT_FALSE(fs::exists(f.doc(".part.mp4.mdresume")));
    EXPECT_EQ(TempDir::read(f.inTrash("files/" + outcome.trashed.record->name)), "record");
    EXPECT_TRUE(fs::exists(f.inTrash("info/" + outcome.trashed.record->name + ".trashinfo")));
    EXPECT_TRUE(f.trash.restore(outcome.trashed, f.documents));
    EXPECT_EQ(TempDir::read(f.doc("part.mp4")), "partial");
    EXPECT_EQ(TempDir::read(f.doc(".part.mp4.mdresume")), "record");
    EXPECT_TRUE(f.trashEmpty());
}

// Only entries inside the documents folder go, by the same rule as every file act: not the
// folder itself, nothing outside, nothing through a link leading out.
TEST(TrashTest, TheDocumentsRuleHolds) {
    TrashFixture f;
    f.home.write("elsewhere/victim.txt", "victim");
    fs::create_directory_symlink(f.home / "elsewhere", f.doc("linkout"));
    struct Case {
        std::string path;
        Trash::Status status;
    } cases[] = {
        {f.documents, Trash::Status::Refused},
        {f.home / "elsewhere/victim.txt", Trash::Status::Refused},
        {f.doc("../elsewhere/victim.txt"), Trash::Status::Refused},
        {f.doc("linkout/victim.txt"), Trash::Status::Refused},
        {f.doc("missing.txt"), Trash::Status::Missing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.trash.moveToTrash(c.path, f.documents, sampleTime()).status, c.status)
            << c.path;
        EXPECT_EQ(TempDir::read(f.home / "elsewhere/victim.txt"), "victim") << c.path;
        EXPECT_TRUE(f.trashEmpty()) << c.path;
    }
    // The link itself goes, never what it leads to.
    ASSERT_EQ(f.trash.moveToTrash(f.doc("linkout"), f.documents, sampleTime()).status,
              Trash::Status::Trashed);
    EXPECT_TRUE(fs::is_symlink(f.inTrash("files/linkout")));
    EXPECT_EQ(TempDir::read(f.home / "elsewhere/victim.txt"), "victim");
}

// The home trash takes nothing from another file system (the move would be a copy).
TEST(TrashTest, AnotherFileSystemHasNoTrash) {
    struct stat tmp {
    }, shm{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system to try";
    TrashFixture f;
    std::string shmTrash = "/dev/shm/melodrift-trash-test-" + std::to_string(::getpid());
    Trash other(shmTrash + "/Trash");
    f.home.write("Documents/clip.mp4", "clip");
    EXPECT_EQ(other.moveToTrash(f.doc("clip.mp4"), f.documents, sampleTime()).status,
              Trash::Status::NoTrash);
    EXPECT_EQ(TempDir::read(f.doc("clip.mp4")), "clip");
    EXPECT_TRUE(!fs::exists(shmTrash + "/Trash/info") || fs::is_empty(shmTrash + "/Trash/info"));
    fs::remove_all(shmTrash);
}

}  // namespace
}  // namespace md
