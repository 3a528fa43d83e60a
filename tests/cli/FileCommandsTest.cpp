/*
 * Runs the file commands (mkdir, mv, rename, rm, ls, df, positions and export) against a documents
 * folder in a temporary home, and checks the disk as well as the status and output. Each test
 * makes its own CliHome, whose environment points the program there, and its steps build on the
 * files left by earlier ones. Across the tests, status 1 stands for a request that was refused or
 * failed in part, and 2 for wrong usage. Several tests guard the borders: nothing outside the
 * documents folder may change, and resume positions must follow their files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/MediaClip.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::runProgram;
using test::TempDir;

// `home` has to be declared before `env`, whose initialiser reads its path.
struct CliHome {
    TempDir home;
    // The trash too in the temporary home, never the user's.
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()},
                                           {"XDG_DATA_HOME", home / "data"}};
    // Joins text only and doesn't resolve dots, so doc("../escape") names a place beside the
    // documents folder, which the tests use to try to get out.
    std::string doc(const std::string& relative) const { return home / ("Documents/" + relative); }
    test::CommandResult run(std::vector<std::string> args) const {
        return runProgram("melodrift", std::move(args), env);
    }
};

// The tests run outside the documents folder, so relative names are the documents folder's own.
TEST(FileCommandsTest, RelativeNamesFromOutsideTheDocumentsFolderMeanItsEntries) {
    CliHome h;
    EXPECT_EQ(h.run({"mkdir", "Music/Live"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(h.doc("Music/Live")));
    h.home.write("Documents/a.txt", "a");
    // The target is an existing folder, so the file goes into it under its own name.
    EXPECT_EQ(h.run({"mv", "a.txt", "Music"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(h.doc("Music/a.txt")));
    EXPECT_NE(h.run({"ls", "Music"}).out.find("a.txt"), std::string::npos);
    // Relative names start at the documents folder, so this one climbs out of it and must be
    // refused.
    EXPECT_EQ(h.run({"rm", "../config"}).status, 1);
}

TEST(FileCommandsTest, MkdirRenameAndUsage) {
    CliHome h;
    // Without a name the command picks New Folder, and the second time New Folder-1, since a taken
    // name is not an error here.
    EXPECT_EQ(h.run({"mkdir"}).status, 0);
    EXPECT_EQ(h.run({"mkdir"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(h.doc("New Folder")));
    EXPECT_TRUE(std::filesystem::is_directory(h.doc("New Folder-1")));
    EXPECT_EQ(h.run({"mkdir", h.doc("A/B/C")}).status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(h.doc("A/B/C")));
    EXPECT_EQ(h.run({"mkdir", h.doc("A/B")}).status, 0);  // existing: created
    auto outside = h.run({"mkdir", h.doc("../escape")});
    EXPECT_EQ(outside.status, 1);
    EXPECT_FALSE(std::filesystem::exists(h.home / "escape"));

    h.home.write("Documents/clip.mp4", "clip");
    h.home.write("Documents/taken.mp4", "taken");
    // The rows with status 1 are well formed but can't be done: a taken name, a name with a slash,
    // the parent folder, a missing source. Those with 2 lack an argument, have one too many or
    // give a position that is no number.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"rename", h.doc("clip.mp4"), "taken.mp4"}, 1},
        {{"rename", h.doc("clip.mp4"), "A/x.mp4"}, 1},
        {{"rename", h.doc("clip.mp4"), ".."}, 1},
        {{"rename", h.doc("missing.mp4"), "x.mp4"}, 1},
        {{"rename", h.doc("clip.mp4")}, 2},
        {{"rm"}, 2},
        {{"mv", h.doc("clip.mp4")}, 2},
        {{"positions", "--set", h.doc("clip.mp4"), "soon"}, 2},
        {{"df", "x"}, 2},
    };
    for (const auto& c : cases) {
        auto result = h.run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << result.err;
        // Both files are read back after every row, so a rename that overwrote one shows up at the
        // row that did it.
        EXPECT_EQ(TempDir::read(h.doc("clip.mp4")), "clip");
        EXPECT_EQ(TempDir::read(h.doc("taken.mp4")), "taken");
    }
    EXPECT_NE(h.run({"rename", h.doc("clip.mp4"), "taken.mp4"})
                  .err.find("Sorry, that file could not be renamed."),
              std::string::npos);
    // The rename that succeeds comes after the table, since the rows and their checks need
    // clip.mp4 in place.
    EXPECT_EQ(h.run({"rename", h.doc("clip.mp4"), "holiday.mp4"}).status, 0);
    EXPECT_EQ(TempDir::read(h.doc("holiday.mp4")), "clip");
    // New Folder exists since the first mkdir, so this fails, and with a message of its own for
    // folders.
    EXPECT_EQ(
        h.run({"rename", h.doc("A"), "New Folder"}).err,
        "melodrift rename: The folder could not be renamed. Please provide a different name.\n");

    auto ls = h.run({"ls"});
    // A holds only the folder B, and C inside B isn't counted: the count covers one level, and a
    // folder counts as a file. One gives `File`, zero gives `Files`.
    EXPECT_NE(ls.out.find("A/\t1 File\n"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("New Folder/\t0 Files\n"), std::string::npos) << ls.out;
}

TEST(FileCommandsTest, MoveRemoveAndPositions) {
    CliHome h;
    // Each file contains its own name, so its content still tells which file it was after a move.
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        h.home.write(std::string("Documents/") + name, name);
    h.home.write("Documents/Target/b.mp4", "already there");
    EXPECT_EQ(h.run({"positions", "--set", h.doc("a.mp4"), "12.5"}).status, 0);
    // The dots are resolved before the position is stored: the listing below shows plain b.mp4.
    EXPECT_EQ(h.run({"positions", "--set", h.doc("Target/../b.mp4"), "3"}).status, 0);
    EXPECT_EQ(h.run({"positions"}).out,
              "12.500\t" + h.doc("a.mp4") + "\n3.000\t" + h.doc("b.mp4") + "\n");

    // The last argument is the target. Only b.mp4 meets a file of the same name there, so a.mp4
    // and c.mp4 must still move while the status reports the failure, and neither b.mp4 may
    // change.
    auto mv = h.run({"mv", h.doc("a.mp4"), h.doc("b.mp4"), h.doc("c.mp4"), h.doc("Target")});
    EXPECT_EQ(mv.status, 1);
    EXPECT_EQ(mv.err, "melodrift mv: Some files could not be moved.\n");
    EXPECT_EQ(TempDir::read(h.doc("Target/a.mp4")), "a.mp4");
    EXPECT_EQ(TempDir::read(h.doc("Target/c.mp4")), "c.mp4");
    EXPECT_EQ(TempDir::read(h.doc("Target/b.mp4")), "already there");
    EXPECT_EQ(TempDir::read(h.doc("b.mp4")), "b.mp4");
    // The position of a.mp4 has followed it to its new path; that of b.mp4 stays because the file
    // did.
    EXPECT_EQ(h.run({"positions"}).out,
              "12.500\t" + h.doc("Target/a.mp4") + "\n3.000\t" + h.doc("b.mp4") + "\n");

    EXPECT_EQ(h.run({"rm", h.doc("Target")}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(h.doc("Target")));
    // Removing the folder also drops the position of a.mp4 inside it.
    EXPECT_EQ(h.run({"positions"}).out, "3.000\t" + h.doc("b.mp4") + "\n");
    // This forgets the position and leaves the file alone, which the last line of the test relies
    // on.
    EXPECT_EQ(h.run({"positions", "--remove", h.doc("b.mp4")}).status, 0);
    EXPECT_EQ(h.run({"positions"}).out, "");

    EXPECT_EQ(h.run({"rm", h.doc("missing")}).status, 1);
    // The documents folder itself and the folder above it are refused as well; b.mp4 still being
    // there proves that neither was emptied.
    EXPECT_EQ(h.run({"rm", h.home / "Documents"}).status, 1);
    EXPECT_EQ(h.run({"rm", h.home.path()}).status, 1);
    EXPECT_TRUE(std::filesystem::exists(h.doc("b.mp4")));
}

// rm deletes for good; with --trash the entry goes to the trash of XDG_DATA_HOME with its info,
// and its resume position goes as with rm.
TEST(FileCommandsTest, RmTrashMovesToTheDesktopTrash) {
    CliHome h;
    h.home.write("Documents/clip.mp4", "clip");
    h.home.write("Documents/Sub/clip.mp4", "other");
    h.home.write("Documents/gone.mp4", "gone");
    EXPECT_EQ(h.run({"positions", "--set", h.doc("clip.mp4"), "4"}).status, 0);

    // Two files with the same name from different folders: the trash has to keep both, so the
    // second becomes clip-1.mp4.
    auto trashed = h.run({"rm", "--trash", "clip.mp4", "Sub/clip.mp4"});
    EXPECT_EQ(trashed.status, 0) << trashed.err;
    EXPECT_FALSE(std::filesystem::exists(h.doc("clip.mp4")));
    std::string trash = h.home / "data/Trash";
    EXPECT_EQ(TempDir::read(trash + "/files/clip.mp4"), "clip");
    EXPECT_EQ(TempDir::read(trash + "/files/clip-1.mp4"), "other");
    // The info file takes the name used in the trash, while its Path line keeps the original
    // place, without which the file couldn't be restored.
    std::string info = TempDir::read(trash + "/info/clip-1.mp4.trashinfo");
    // Compares the beginning only, up to the first two digits of the year, because the rest
    // depends on the time of the run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + h.doc("Sub/clip.mp4") + "\nDeletionDate=20", 0),
              0u)
        << info;
    EXPECT_EQ(h.run({"positions"}).out, "");

    auto missing = h.run({"rm", "--trash", "missing.mp4"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.mp4"), std::string::npos) << missing.err;
    EXPECT_EQ(h.run({"rm", "--trash"}).status, 2);
    EXPECT_EQ(h.run({"rm", "gone.mp4"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(h.doc("gone.mp4")));
    EXPECT_FALSE(std::filesystem::exists(trash + "/files/gone.mp4")) << "rm deletes for good";
}

TEST(FileCommandsTest, DfShowsTheDocumentsFileSystem) {
    CliHome h;
    auto df = h.run({"df"});
    EXPECT_EQ(df.status, 0) << df.err;
    // Only the fixed words are checked, since the figures depend on the machine.
    EXPECT_EQ(df.out.rfind("Remaining space: ", 0), 0u) << df.out;
    EXPECT_NE(df.out.find(" bytes, used "), std::string::npos) << df.out;
}

TEST(FileCommandsTest, ExportCopiesCompatibleVideos) {
    CliHome h;
    // An empty relative name gives the documents folder itself, created here so that the clips can
    // be written straight into it.
    std::filesystem::create_directories(h.doc(""));
    ASSERT_TRUE(test::makeClip(h.doc("clip.mp4")));
    ASSERT_TRUE(test::makeClip(h.doc("sound.mp4"), {.video = false}));
    h.home.write("Documents/text.mp4", "not a movie");
    // All three files end in .mp4, but only the one with a picture is listed, so the content
    // decides and not the ending.
    auto list = h.run({"export", "--list"});
    EXPECT_EQ(list.out, "clip.mp4\n") << list.err;

    // Read before the exports, because --delete removes the source.
    std::string original = TempDir::read(h.doc("clip.mp4"));
    EXPECT_EQ(h.run({"export", h.doc("clip.mp4")}).status, 0);
    // The name is taken by the first export, so this copy becomes clip-1.mp4, and only then is the
    // source gone.
    EXPECT_EQ(h.run({"export", "--delete", h.doc("clip.mp4")}).status, 0);
    std::string videos = h.home / "Videos/Melodrift";
    EXPECT_EQ(TempDir::read(videos + "/clip.mp4"), original);
    EXPECT_EQ(TempDir::read(videos + "/clip-1.mp4"), original);
    EXPECT_FALSE(std::filesystem::exists(h.doc("clip.mp4")));
    EXPECT_EQ(h.run({"export", h.doc("text.mp4"), h.doc("sound.mp4")}).status, 1);
    // Still the two copies from before: the refused files left nothing behind, not even a partial
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(videos), {}), 2);

    // A name near the file system's limit of 255 bytes.
    std::string longName = std::string(251, 'v') + ".mp4";
    ASSERT_TRUE(test::makeClip(h.doc(longName)));
    auto result = h.run({"export", h.doc(longName)});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(videos + "/" + longName));
}

TEST(FileCommandsTest, NothingOutsideIsReachedThroughALink) {
    namespace fs = std::filesystem;
    CliHome h;
    h.home.write("elsewhere/victim.txt", "victim");
    h.home.write("elsewhere/dir/inner.txt", "inner");
    h.home.write("Documents/sub/b.txt", "b");
    h.home.write("Documents/Audio/song.mp3", "song");
    // One link leads out of the documents folder. The other has a relative target, which counts
    // from the link's own folder, and so stays inside.
    fs::create_directory_symlink(h.home / "elsewhere", h.doc("linkout"));
    fs::create_directory_symlink("Audio", h.doc("music"));
    // Lists every entry below `elsewhere` by its relative path, sorted because the iteration order
    // isn't fixed. Comparing whole lists catches both a lost entry and a new one.
    auto outside = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(h.home / "elsewhere"))
            found.push_back(entry.path().lexically_relative(h.home / "elsewhere").string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> untouched = {"dir", "dir/inner.txt", "victim.txt"};
    // Checks the helper on the fresh tree first, so that a later match means something.
    ASSERT_EQ(outside(), untouched);
    // The link appears as the folder a name passes through or as the target of a move. The outside
    // tree is listed again after each command, so a leak is pinned to the one that caused it.
    const std::vector<std::vector<std::string>> refused = {
        {"mkdir", "linkout/x"},
        {"mkdir", "linkout/x/y"},
        {"rename", "linkout/victim.txt", "x"},
        {"mv", "sub/b.txt", "linkout"},
        {"mv", "linkout/victim.txt", "sub"},
        {"rm", "linkout/dir"},
        {"rm", "linkout/victim.txt"},
        {"rm", "--trash", "linkout/victim.txt"},
    };
    for (const auto& args : refused) {
        auto result = h.run(args);
        EXPECT_EQ(result.status, 1) << args[0] << " " << args[1];
        EXPECT_EQ(outside(), untouched) << args[0] << " " << args[1];
    }
    // A refused move must leave its source in place; the next move needs it too.
    EXPECT_EQ(TempDir::read(h.doc("sub/b.txt")), "b");

    // A link that stays inside may be walked through.
    EXPECT_EQ(h.run({"mkdir", "music/Live"}).status, 0);
    EXPECT_TRUE(fs::is_directory(h.doc("Audio/Live")));
    EXPECT_EQ(h.run({"mv", "sub/b.txt", "music"}).status, 0);
    EXPECT_EQ(TempDir::read(h.doc("Audio/b.txt")), "b");
    // Deleting the link deletes the link alone.
    EXPECT_EQ(h.run({"rm", "linkout"}).status, 0);
    // symlink_status looks at the link itself; a plain exists() would follow it and answer for the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.doc("linkout"))));
    EXPECT_EQ(outside(), untouched);
}

TEST(FileCommandsTest, ADamagedOrStrangePositionsFileIsNeitherLostNorWaitedOn) {
    CliHome h;
    std::string file = h.home / "Library/Private/PlayIndex.file";
    // The length is given because the bytes include zeros, and without it the string would end at
    // the first one.
    std::string damaged("\x01\x01\x00\x00\x02\x00\x00\x00\x00\x00", 10);  // marker 257, cut
    h.home.write("Library/Private/PlayIndex.file", damaged);
    h.home.write("Documents/a.mp4", "a");
    // None of these may rewrite the file, not even the removal of a.mp4, which really exists.
    // Their status doesn't matter here, only that the bytes stay the same.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rm", "missing.mp4"}, {"rm", "a.mp4"}, {"positions"}}) {
        h.run(args);
        EXPECT_EQ(TempDir::read(file), damaged) << args[0];
    }
    // Setting a position has to write, so the damaged bytes are kept under another name and a new
    // file is started. The video b.mp4 doesn't exist, and its position is stored all the same.
    EXPECT_EQ(h.run({"positions", "--set", "b.mp4", "4"}).status, 0);
    EXPECT_EQ(TempDir::read(file + ".damaged"), damaged);
    EXPECT_EQ(h.run({"positions"}).out, "4.000\t" + h.doc("b.mp4") + "\n");

    // mkfifo fails on a name already in use, so the ordinary file has to go first.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"positions"}, {"rm", "missing.mp4"}}) {
        auto result = test::runProgram("melodrift", args, h.env, 20);
        // Opening a pipe nobody writes to could wait forever. A status of 128 or more stands for
        // an end by a signal, so a lower one shows that the command finished by itself.
        EXPECT_LT(result.status, 128) << args[0] << " " << result.err;
    }
}

}  // namespace
}  // namespace md
