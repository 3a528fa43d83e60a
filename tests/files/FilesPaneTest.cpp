/*
 * Drives a folder listing through its public calls against real files in a temporary documents
 * folder. A test writes files, has the pane read the folder with updateDownloadsTable, then looks
 * a row up by name and taps, renames or deletes it. The host supplies running jobs and extractions
 * and records what the pane asks of it, ui keeps the dialogs shown so that a test can answer them,
 * and current holds the folder being listed. A row index is good until the next re-read, so tests
 * look it up again after changing the folder.
 */
#include "files/FilesPane.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "files/FileOperations.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FilesPaneFixture.h"

namespace md {
namespace {

using test::PaneFixture;
using test::snapshot;

// GoogleTest builds a new object for each test, so files, jobs and dialogs do not carry over from
// one test to the next.
class FilesPaneTest : public ::testing::Test, protected PaneFixture {};

TEST_F(FilesPaneTest, HeaderAndFolderRows) {
    write("One/a.mp3", "x");
    std::filesystem::create_directories(doc("Empty"));
    // Nested holds a folder and no file, yet "1 File" is expected: direct entries of either kind
    // count, and what lies deeper does not.
    std::filesystem::create_directories(doc("Nested/Inner"));
    write("Two/a", "");
    write("Two/b", "");
    pane.updateDownloadsTable();
    EXPECT_EQ(pane.headerText(), "Downloads Folder");
    // rowOf gives -1 for a name that has no row; the top folder has no way up to offer.
    EXPECT_EQ(rowOf(".."), -1);
    struct Case {
        const char* name;
        const char* detail;
    } cases[] = {{"One", "1 File"}, {"Empty", "0 Files"}, {"Nested", "1 File"}, {"Two", "2 Files"}};
    for (const auto& c : cases) {
        int index = rowOf(c.name);
        // The -1 has to be ruled out before the cast, which would turn it into a huge index.
        ASSERT_GE(index, 0) << c.name;
        FilesPane::Row row = pane.row(static_cast<size_t>(index));
        EXPECT_EQ(row.detail, c.detail) << c.name;
        EXPECT_EQ(row.icon, "folder.png") << c.name;
        EXPECT_FALSE(row.detailRed) << c.name;
        EXPECT_TRUE(row.editable) << c.name;
    }

    // Selecting a folder enters it and re-reads the listing at once, which is why Inner can be
    // looked up on the next line without an update call.
    pane.didSelectRow(static_cast<size_t>(rowOf("Nested")));
    pane.didSelectRow(static_cast<size_t>(rowOf("Inner")));
    EXPECT_EQ(current.get(), doc("Nested/Inner"));
    EXPECT_EQ(pane.headerText(), "In Folder: Nested/Inner");
    ASSERT_EQ(rowOf(".."), 0);
    FilesPane::Row up = pane.row(0);
    EXPECT_EQ(up.detail, "Go back to the previous folder");
    EXPECT_EQ(up.icon, "upfolder.png");
    EXPECT_FALSE(up.editable);
    pane.didSelectRow(0);
    EXPECT_EQ(current.get(), doc("Nested"));
    // Out of range: ignored.
    pane.didSelectRow(99);
    EXPECT_EQ(current.get(), doc("Nested"));
}

TEST_F(FilesPaneTest, NewFilesAreMarkedForLessThanThirtyMinutes) {
    struct Case {
        const char* name;
        // Seconds since the file was written. The limit itself is no longer new: 29 * 60 = 1740 is
        // marked, 1800 is not.
        double age;
        bool isNew;
        const char* icon;
    } cases[] = {
        {"a.mp4", 29 * 60, true, "movienew.png"}, {"b.mp4", 31 * 60, false, "movie.png"},
        {"c.mp4", 1800, false, "movie.png"},      {"d.mp3", 60, true, "musicnew.png"},
        {"e.txt", 60, true, "filenew.png"},       {"f.txt", 3600, false, "file.png"},
        {"g.aif", 4000, false, "music.png"},
    };
    // Files are dated back before the listing is read, so the pane meets them with their final
    // times.
    for (const auto& c : cases) age(write(c.name, "data"), c.age);
    std::filesystem::create_directories(doc("Fresh"));
    pane.updateDownloadsTable();
    for (const auto& c : cases) {
        FilesPane::Row row = pane.row(static_cast<size_t>(rowOf(c.name)));
        EXPECT_EQ(row.detailRed, c.isNew) << c.name;
        EXPECT_EQ(row.icon, c.icon) << c.name;
        EXPECT_EQ(row.detail.rfind("Date: ", 0), 0u) << c.name;
        EXPECT_NE(row.detail.find("Size: 4 Bytes"), std::string::npos) << c.name;
    }
    // The folder was made a moment ago and would qualify by age, but the mark is for files.
    EXPECT_FALSE(pane.row(static_cast<size_t>(rowOf("Fresh"))).detailRed);
}

TEST_F(FilesPaneTest, ADownloadedFileIsAProgressRowAndCannotBeOpened) {
    write("clip.mp4", std::string(30000, 'v'));
    write("other.mp4", std::string(30000, 'v'));
    // The first job has the right name in another folder, the second the right folder in another
    // case. The row must therefore point at index 1: folder and name both have to match, and
    // letter case is ignored.
    host.jobs = {{doc("Sub"), "clip.mp4"}, {documents, "CLIP.MP4"}};
    pane.updateDownloadsTable();
    FilesPane::Row row = pane.row(static_cast<size_t>(rowOf("clip.mp4")));
    ASSERT_TRUE(row.download.has_value());
    EXPECT_EQ(*row.download, 1u);
    EXPECT_FALSE(pane.row(static_cast<size_t>(rowOf("other.mp4"))).download.has_value());

    pane.didSelectRow(static_cast<size_t>(rowOf("clip.mp4")));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Play Movie");
    EXPECT_EQ(ui.last().message, "Please wait while that file is being downloaded.");
    // The tap ends at the message; nothing is passed on to the host to play or convert.
    EXPECT_TRUE(host.calls.empty());

    // Once the job has left the list, the same row is a file row again.
    host.jobs.clear();
    // No update call comes between, so whether a row shows a download is settled when the row is
    // asked for, not when the folder is read.
    EXPECT_FALSE(pane.row(static_cast<size_t>(rowOf("clip.mp4"))).download.has_value());
}

// A partial file left by a quit or a crash (its resume record beside it) is never a finished
// file: its row says so, a tap resumes it, nothing plays or converts it, the record is no row.
// A failed job keeps its row even though it left no file.
TEST_F(FilesPaneTest, IncompleteDownloadsAndFailedJobsHaveRowsOfTheirOwn) {
    write("big-1.mp4", std::string(30000, 'v'));
    write(".big-1.mp4.mdresume", R"({"url":"http://127.0.0.1:1/big.mp4","written":30000})");
    write("whole.mp4", std::string(30000, 'v'));
    // Neither job has a file on disk. The one in the listed folder still gets a row; the one in
    // Sub must not show up here.
    host.jobs = {{documents, "failed.mp3"}, {doc("Sub"), "elsewhere.mp3"}};
    pane.updateDownloadsTable();
    EXPECT_EQ(rowOf(".big-1.mp4.mdresume"), -1);
    EXPECT_EQ(rowOf("elsewhere.mp3"), -1);
    ASSERT_GE(rowOf("failed.mp3"), 0);
    EXPECT_TRUE(pane.row(static_cast<size_t>(rowOf("failed.mp3"))).download.has_value());

    size_t partial = static_cast<size_t>(rowOf("big-1.mp4"));
    EXPECT_TRUE(pane.files()[partial].isIncompleteDownload());
    // Both files have the same size and contents; the record beside big-1.mp4 is what tells them
    // apart.
    EXPECT_FALSE(pane.files()[static_cast<size_t>(rowOf("whole.mp4"))].isIncompleteDownload());
    EXPECT_EQ(pane.row(partial).detail, "Incomplete — Resume");
    EXPECT_EQ(pane.row(partial).icon, "file.png");
    pane.didSelectRow(partial);
    EXPECT_EQ(host.calls, std::vector<std::string>{"resume " + doc("big-1.mp4")});
    EXPECT_FALSE(pane.playFile(pane.files()[partial]));
    // Still the one call from the tap: playFile refuses a partial file without turning to the
    // host, and does not resume it either.
    EXPECT_EQ(host.calls.size(), 1u);

    // Deleting the partial file takes its record along.
    host.jobs.clear();
    pane.updateDownloadsTable();
    pane.commitDelete(doc("big-1.mp4"));
    EXPECT_EQ(
        snapshot(documents),
        (std::map<std::string, std::string>{{"whole.mp4", "file " + std::string(30000, 'v')}}));
}

// Actions carry the entry's path: after a re-read put another file in the row, the named file
// is the one deleted, and a file gone meanwhile is not replaced by its row's new occupant.
TEST_F(FilesPaneTest, DeleteByPathActsOnThatEntryOnly) {
    write("b.txt", "b");
    pane.updateDownloadsTable();
    // The path is taken while b.txt is in the row, as a menu would do it, and stays tied to that
    // file whatever the rows do later.
    std::string clicked = pane.entryPath(static_cast<size_t>(rowOf("b.txt")));
    write("a.txt", "a");
    pane.updateDownloadsTable();
    pane.commitDelete(clicked);
    EXPECT_EQ(snapshot(documents), (std::map<std::string, std::string>{{"a.txt", "file a"}}));
    // The path no longer exists, so a second deletion must do nothing, and a.txt stays.
    pane.commitDelete(clicked);
    EXPECT_EQ(snapshot(documents), (std::map<std::string, std::string>{{"a.txt", "file a"}}));
}

TEST_F(FilesPaneTest, TappedFilesOpenByKindAndSize) {
    struct Case {
        const char* name;
        size_t size;
        bool hideOpenIn;
        // Size limits are inclusive for the preview: a movie of 20480 bytes or music of 1024 is
        // previewed, and one byte more sends it to "convert" or "music". The zip goes its own way
        // at 10 bytes, and the last row shows that a large movie is converted whatever hideOpenIn
        // says.
        const char* call;
    } cases[] = {
        {"m20480.mp4", 20480, true, "preview"},
        {"m20481.mp4", 20481, true, "convert"},
        {"s1024.mp3", 1024, true, "preview"},
        {"s1025.mp3", 1025, true, "music"},
        {"a.zip", 10, true, "zip"},
        {"doc.txt", 10, false, "openin"},
        {"m20481b.mp4", 20481, false, "convert"},
    };
    for (const auto& c : cases) write(c.name, std::string(c.size, 'x'));
    pane.updateDownloadsTable();
    for (const auto& c : cases) {
        // Emptied for each tap, so that the single call checked below belongs to this file.
        host.calls.clear();
        host.hideOpenInSetting = c.hideOpenIn;
        pane.didSelectRow(static_cast<size_t>(rowOf(c.name)));
        ASSERT_EQ(host.calls.size(), 1u) << c.name;
        EXPECT_EQ(host.calls[0], std::string(c.call) + " " + doc(c.name)) << c.name;
    }
    // The loop's last case left hideOpenInSetting false, so doc.txt takes the same route as
    // before, this time with the host unable to show it.
    host.previewWorks = false;
    host.calls.clear();
    EXPECT_FALSE(pane.playFile(pane.files()[static_cast<size_t>(rowOf("doc.txt"))]));
    EXPECT_EQ(ui.last().title, "Play File");
    EXPECT_EQ(ui.last().message, "Sorry, Melodrift cannot play or convert files of that format.");
}

TEST_F(FilesPaneTest, PlayFileOpensTheEntrysOwnPath) {
    // A file handed over by another program lands in the documents folder while the pane shows
    // another folder.
    write("Sub/same.mp4", std::string(30000, 's'));
    // The same name with other contents exists in both folders. Joining the name to the current
    // folder would open Sub/same.mp4 instead.
    write("same.mp4", std::string(30000, 'd'));
    current.set(doc("Sub"));
    pane.updateDownloadsTable();
    EXPECT_TRUE(pane.playFile(FileInfo::fileInfoFor(doc("same.mp4"))));
    // A direct playFile plays the movie, whereas a tap on a movie above 20480 bytes leads to
    // "convert".
    EXPECT_EQ(host.calls.back(), "video " + doc("same.mp4"));
}

TEST_F(FilesPaneTest, DeletingAFileDropsItsPosition) {
    write("a.mp4", "a");
    write("keep.mp4", "k");
    pane.updateDownloadsTable();
    pane.commitDelete(static_cast<size_t>(rowOf("a.mp4")));
    // A plain file goes at once, with no question to answer first.
    EXPECT_FALSE(std::filesystem::exists(doc("a.mp4")));
    EXPECT_EQ(rowOf("a.mp4"), -1);
    ASSERT_EQ(host.dropped.size(), 1u);
    EXPECT_EQ(host.dropped[0].first, FileOperations::fileUrlKey(doc("a.mp4")));
    // The second value tells whether positions below the path go too: false for a file, true in
    // the folder test that follows.
    EXPECT_FALSE(host.dropped[0].second);
}

TEST_F(FilesPaneTest, DeletingAFolderAsksAndDropsEveryPositionBelowIt) {
    write("Music/a.mp3", "a");
    write("Music/Live/b.mp3", "b");
    pane.updateDownloadsTable();
    int index = rowOf("Music");
    pane.commitDelete(static_cast<size_t>(index));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Warning!");
    EXPECT_EQ(ui.last().message,
              "Deleting the folder will delete all files and folders in the folder.");
    // The tag carries the row, shifted by 10000: row 0 would give 10000.
    EXPECT_EQ(ui.last().tag, index + 10000);
    EXPECT_EQ(ui.lastButtons(), (std::vector<std::string>{"Delete", "Cancel"}));
    ui.tap("Cancel");
    EXPECT_TRUE(std::filesystem::exists(doc("Music/a.mp3")));
    // Cancelling changed nothing on disk or in the listing, so the same index still means Music.
    pane.commitDelete(static_cast<size_t>(index));
    ui.tap("Delete");
    EXPECT_FALSE(std::filesystem::exists(doc("Music")));
    // One entry for the folder, with its flag set, covers a.mp3 and Live/b.mp3; the files are not
    // reported one by one.
    ASSERT_EQ(host.dropped.size(), 1u);
    EXPECT_EQ(host.dropped[0].first, FileOperations::fileUrlKey(doc("Music")));
    EXPECT_TRUE(host.dropped[0].second);
}

TEST_F(FilesPaneTest, BusyEntriesAreNeitherDeletedNorRenamed) {
    write("Dl/Deep/part.mp4", "partial");
    write("Zip/out.txt", "x");
    write("file.mp4", "f");
    write("free.mp4", "free");
    pane.updateDownloadsTable();
    auto before = snapshot(documents);
    struct Case {
        const char* name;
        std::vector<FilesPaneHost::ActiveFile> jobs;
        // The folder being unpacked into. Zip/inner does not exist on disk, yet its being below
        // Zip is enough to hold Zip back.
        std::optional<std::string> extraction;
    } cases[] = {
        {"Dl", {{doc("dl/deep"), "part.mp4"}}, std::nullopt},  // below it, any case
        {"Dl", {{doc("Dl"), "x.mp4"}}, std::nullopt},
        {"Zip", {}, doc("Zip/inner")},
        {"file.mp4", {{documents, "FILE.mp4"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        host.jobs = c.jobs;
        host.extraction = c.extraction;
        // With the list emptied, the one alert expected next must come from willBeginEditingRow.
        ui.shown.clear();
        size_t index = static_cast<size_t>(rowOf(c.name));
        pane.willBeginEditingRow(index);
        ASSERT_EQ(ui.shown.size(), 1u) << c.name;
        EXPECT_EQ(ui.last().title, "Delete File") << c.name;
        pane.commitDelete(index);
        EXPECT_EQ(ui.last().title, "Delete File") << c.name;
        EXPECT_EQ(ui.last().message, "Please wait while that file is being downloaded.") << c.name;
        pane.renameFile(index);
        EXPECT_EQ(ui.last().title, "Rename File") << c.name;
        // The refusal comes before a dialog is made, for files and folders alike.
        EXPECT_EQ(pane.renameFileDialog(), nullptr) << c.name;
        EXPECT_EQ(pane.folderDialog(), nullptr) << c.name;
        EXPECT_EQ(snapshot(documents), before) << c.name;
    }
    // A download that starts while the warning is up still stops the deletion.
    host.jobs.clear();
    host.extraction.reset();
    pane.commitDelete(static_cast<size_t>(rowOf("Dl")));
    EXPECT_EQ(ui.last().title, "Warning!");
    // The job appears after the warning was raised, so the check has to be repeated when the
    // answer arrives.
    host.jobs = {{doc("Dl"), "late.mp4"}};
    ui.shown.back().onAnswer(ChoiceAnswer{ui.last().tag, 0, "Delete", {}});
    EXPECT_EQ(ui.last().title, "Delete File");
    EXPECT_EQ(snapshot(documents), before);
    // Refused deletions must leave the saved positions alone as well.
    EXPECT_TRUE(host.dropped.empty());
}

TEST_F(FilesPaneTest, TheFolderWarningDeletesOnlyTheFolderItWasRaisedFor) {
    write("A/a.txt", "a");
    write("B/b.txt", "b");
    pane.updateDownloadsTable();
    pane.commitDelete(static_cast<size_t>(rowOf("A")));
    // A copy keeps the answer callback usable after the listing has changed beneath the warning.
    Choice warning = ui.last();
    // Beneath the alert, A is replaced by another folder of the same name and rows shift.
    std::filesystem::rename(doc("A"), doc("Old A"));
    write("A/new.txt", "n");
    write("0/zero.txt", "0");
    pane.updateDownloadsTable();
    // Both the row and the path may now lead to another folder, so the callback has to recognise
    // the folder itself; since it is no longer there under that name, nothing is deleted.
    warning.onAnswer(ChoiceAnswer{warning.tag, 0, "Delete", {}});
    EXPECT_TRUE(std::filesystem::exists(doc("A/new.txt")));
    EXPECT_TRUE(std::filesystem::exists(doc("Old A/a.txt")));
    EXPECT_TRUE(std::filesystem::exists(doc("B/b.txt")));
    EXPECT_TRUE(host.dropped.empty());
}

TEST_F(FilesPaneTest, DeletingALinkToAnOutsideFolderLosesOnlyTheLink) {
    test::TempDir outside;
    outside.write("precious.txt", "keep me");
    ASSERT_EQ(symlink(outside.path().c_str(), doc("link").c_str()), 0);
    pane.updateDownloadsTable();
    int index = rowOf("link");
    ASSERT_GE(index, 0);
    // The link counts as a file although it leads to a folder, so it is removed directly, without
    // the folder warning and without going into the target.
    EXPECT_FALSE(pane.files()[static_cast<size_t>(index)].isDir);
    pane.commitDelete(static_cast<size_t>(index));
    // symlink_status looks at the link itself; a plain exists would follow it and answer for the
    // target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(doc("link"))));
    EXPECT_EQ(test::TempDir::read(outside / "precious.txt"), "keep me");
}

TEST_F(FilesPaneTest, ActionSheetModes) {
    write("a.mp4", "a");
    pane.updateDownloadsTable();
    struct Case {
        const char* button;
        FilesPane::EDIT_ENUM mode;
        // Rename and Delete lock the action button and offer the cancel button until they are
        // ended; Create Folder offers cancel but leaves the action button usable.
        bool actionEnabled;
        bool cancelHidden;
        bool tableEditing;
    } cases[] = {
        {"Cancel", FilesPane::EDIT_NONE, true, true, false},
        {"Save to Videos folder", FilesPane::EDIT_EXPORT, true, true, false},
        {"Rename", FilesPane::EDIT_RENAME, false, false, false},
        {"Move Files", FilesPane::EDIT_MOVE, true, true, false},
        {"Delete", FilesPane::EDIT_DELETE, false, false, true},
        {"Create Folder", FilesPane::EDIT_CREATE_FOLDER, true, false, false},
        {"Batch Play Videos", FilesPane::EDIT_BATCH_PLAY, true, true, false},
    };
    for (const auto& c : cases) {
        // Ends the mode the previous case left behind, so that the sheet opens from the same state
        // each time.
        pane.doRenameDownloads();
        pane.doAction();
        // The button stays off while the sheet is up, which keeps a second sheet from being opened
        // over it.
        EXPECT_FALSE(pane.actionButtonEnabled());
        EXPECT_EQ(ui.last().style, Choice::Style::Sheet);
        EXPECT_EQ(ui.last().tag, 3);
        EXPECT_EQ(ui.lastButtons(), (std::vector<std::string>{
                                        "Save to Videos folder", "Rename", "Move Files", "Delete",
                                        "Create Folder", "Batch Play Videos", "Cancel"}));
        ASSERT_TRUE(ui.tap(c.button)) << c.button;
        EXPECT_EQ(pane.currentEditing(), c.mode) << c.button;
        EXPECT_EQ(pane.actionButtonEnabled(), c.actionEnabled) << c.button;
        EXPECT_EQ(pane.cancelDownloadsButtonHidden(), c.cancelHidden) << c.button;
        EXPECT_EQ(pane.tableEditing(), c.tableEditing) << c.button;
    }
    EXPECT_EQ(host.calls.back(), "batch play");
    // Rename mode: a "Rename" button on every row but "..".
    pane.doRenameDownloads();
    pane.doAction();
    ui.tap("Rename");
    // Row 0 is a.mp4 here, as the top folder has no ".." row.
    EXPECT_TRUE(pane.row(0).renameButton);
    pane.doRenameDownloads();
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);
    EXPECT_FALSE(pane.row(0).renameButton);
}

// Files dropped from elsewhere: copies of regular files only, under names free in the current
// folder, leaving the sources and everything already there alone.
TEST_F(FilesPaneTest, ImportedFilesAreCopiedUnderFreeNames) {
    test::TempDir outside;
    std::string taken = outside.write("clip.mp4", "new clip");
    std::string fresh = outside.write("song.mp3", "song");
    std::string folder = outside / "Folder";
    std::filesystem::create_directories(folder);
    std::string pipe = outside / "pipe.mp4";
    // Opening a pipe that has no writer blocks, so an import that tried to read it would hang the
    // test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // The link leads to a regular file, so it is accepted, and its copy takes the link's own name.
    std::filesystem::create_symlink(fresh, outside / "link.mp3");
    write("Sub/clip.mp4", "old clip");
    current.set(doc("Sub"));
    pane.updateDownloadsTable();

    std::vector<std::string> copies = pane.importFiles(
        {taken, fresh, folder, pipe, outside / "missing.txt", outside / "link.mp3"});
    // Results keep the order of the sources and leave out the folder, the pipe and the missing
    // file. clip.mp4 is taken in Sub, so its copy becomes clip-1.mp4.
    EXPECT_EQ(copies, (std::vector<std::string>{doc("Sub/clip-1.mp4"), doc("Sub/song.mp3"),
                                                doc("Sub/link.mp3")}));
    EXPECT_EQ(snapshot(doc("Sub")),
              (std::map<std::string, std::string>{{"clip.mp4", "file old clip"},
                                                  {"clip-1.mp4", "file new clip"},
                                                  {"song.mp3", "file song"},
                                                  {"link.mp3", "file song"}}));
    EXPECT_EQ(test::TempDir::read(taken), "new clip");
    EXPECT_GE(rowOf("clip-1.mp4"), 0) << "the listing is re-read";
}

TEST_F(FilesPaneTest, AnImportThatCannotBeWrittenLeavesNoPartialFile) {
    test::TempDir outside;
    // 1 << 20 is 1048576 bytes, far above the 65536 the child may write, so the copy fails partway
    // with some data already written.
    std::string big = outside.write("big.bin", std::string(1 << 20, 'b'));
    std::map<std::string, std::string> before = snapshot(documents);
    // In a child: the size limit would otherwise hold for the whole test process.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        test::FileSizeLimit limit(64 * 1024);
        // _exit skips the destructors and the test runner's own shutdown, which belong to the
        // parent. The exit status carries the result back, since a failed expectation in the child
        // would not reach the parent.
        _exit(pane.importFiles({big}).empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status to read, so this is settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed copy was reported as made";
    // The child worked on the same folder on disk, so a partial copy it left would show up here.
    EXPECT_EQ(snapshot(documents), before);
}

}  // namespace
}  // namespace md
