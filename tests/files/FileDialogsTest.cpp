/*
 * Walks through the dialogs of the files pane: renaming files and folders, creating folders,
 * moving files, and naming a download. Most tests open a dialog from the pane's action sheet, fill
 * in its fields, confirm, and compare the disk, the last alert and the pane's editing state.
 * Snapshots of the documents folder taken before a refused action prove that nothing on disk
 * changed. Work queued on the loop is run before the next dialog is opened.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "files/FileOperations.h"
#include "files/SaveAsViewController.h"
#include "tests/support/FilesPaneFixture.h"

namespace md {
namespace {

using test::PaneFixture;
using test::snapshot;

class FileDialogsTest : public ::testing::Test, protected PaneFixture {
  protected:
    // Takes the same path as a user: action sheet, Rename, then a tap on the row. The name must
    // already be in the table, so updateDownloadsTable() has to run after files are written
    // directly to disk.
    void openRenameFile(const std::string& name) {
        pane.doAction();
        ui.tap("Rename");
        pane.renameFile(static_cast<size_t>(rowOf(name)));
    }
};

TEST_F(FileDialogsTest, RenameFile) {
    write("clip.mp4", "clip");
    pane.updateDownloadsTable();
    openRenameFile("clip.mp4");
    RenameFileViewController* dialog = pane.renameFileDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog splits the name into stem and extension, and doRename() joins the two again.
    EXPECT_EQ(dialog->filename, "clip");
    EXPECT_EQ(dialog->extension, "mp4");
    dialog->filename = "holiday";
    dialog->doRename();
    loop.runPending();
    EXPECT_EQ(test::TempDir::read(doc("holiday.mp4")), "clip");
    EXPECT_FALSE(std::filesystem::exists(doc("clip.mp4")));
    EXPECT_EQ(pane.renameFileDialog(), nullptr);
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);
    EXPECT_GE(rowOf("holiday.mp4"), 0);
    // Rename does not carry positions.
    EXPECT_TRUE(host.moved.empty());

    // Unchanged fields close the dialog without touching the file.
    openRenameFile("holiday.mp4");
    auto before = snapshot(documents);
    pane.renameFileDialog()->doRename();
    EXPECT_EQ(snapshot(documents), before);
    // Each openRenameFile() shows one sheet, so a count of two means that no alert appeared.
    EXPECT_EQ(ui.shown.size(), 2u);  // only the two action sheets
}

TEST_F(FileDialogsTest, RenameFileRefusals) {
    write("clip.mp4", "clip");
    write("taken.mp4", "taken");
    std::filesystem::create_directories(doc("Dir"));
    pane.updateDownloadsTable();
    auto before = snapshot(documents);
    struct Case {
        // A std::string with an explicit length, because one case holds a NUL byte. As a C string
        // it would end after "a" and test an ordinary name instead.
        std::string filename;
        const char* extension;
        const char* message;
        bool staysOpen;
    } cases[] = {
        {"  \t\n", "mp4", "Please enter a name for the file.", true},
        {"taken", "mp4", "Sorry, that file could not be renamed.", false},
        {"../outside", "mp4", "Sorry, that file could not be renamed.", false},
        {"Dir/inside", "mp4", "Sorry, that file could not be renamed.", false},
        {"..", "", "Sorry, that file could not be renamed.", false},
        {".", "", "Sorry, that file could not be renamed.", false},
        {std::string("a\0b", 3), "mp4", "Sorry, that file could not be renamed.", false},
    };
    // Only the blank name keeps the dialog open for another try; the other refusals close it, so
    // each round opens a new one. The dot names come with an empty extension, so that the dots are
    // the whole name.
    for (const auto& c : cases) {
        openRenameFile("clip.mp4");
        ASSERT_NE(pane.renameFileDialog(), nullptr);
        pane.renameFileDialog()->filename = c.filename;
        pane.renameFileDialog()->extension = c.extension;
        pane.renameFileDialog()->doRename();
        EXPECT_EQ(ui.last().title, "Rename File") << c.filename;
        EXPECT_EQ(ui.last().message, c.message) << c.filename;
        EXPECT_EQ(pane.renameFileDialog() != nullptr, c.staysOpen) << c.filename;
        EXPECT_EQ(snapshot(documents), before) << c.filename;
        if (c.staysOpen) pane.renameFileDialog()->doCancel();
        loop.runPending();
    }
}

TEST_F(FileDialogsTest, CreateAndRenameFolders) {
    std::filesystem::create_directories(doc("New Folder"));
    std::filesystem::create_directories(doc("New Folder-1"));
    write("Old/a.txt", "a");
    pane.updateDownloadsTable();
    pane.doAction();
    ui.tap("Create Folder");
    CreateFolderViewController* dialog = pane.folderDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Create Folder");
    EXPECT_EQ(dialog->confirmTitle(), "Create");
    // "New Folder" and "New Folder-1" are taken, so the suggestion counts on to the first free
    // number, 2.
    EXPECT_EQ(dialog->folderName, "New Folder-2");
    // Blanks and tabs around the name are trimmed, and slashes create the whole chain of folders.
    dialog->folderName = " \tA/B/C\t ";
    dialog->doFolderRename();
    loop.runPending();
    EXPECT_TRUE(std::filesystem::is_directory(doc("A/B/C")));
    EXPECT_EQ(pane.folderDialog(), nullptr);
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);

    auto before = snapshot(documents);
    struct Case {
        const char* name;
        const char* title;
        const char* message;
    } cases[] = {
        {" \t ", "Create Folder", "Please enter a name for the folder."},
        {"..", "Create Folder",
         "The folder could not be created. Please provide a different name."},
        {"a/../../x", "Create Folder",
         "The folder could not be created. Please provide a different name."},
        {"/tmp/x", "Create Folder",
         "The folder could not be created. Please provide a different name."},
        {"Old/a.txt", "Create Folder",
         "The folder could not be created. Please provide a different name."},
    };
    // Unlike a refused file rename, a refused folder name leaves the dialog open, so each round
    // has to cancel it. The names cover a blank, the parent folder, a path that climbs out
    // halfway, an absolute path and a path already taken by a file.
    for (const auto& c : cases) {
        pane.doAction();
        ui.tap("Create Folder");
        pane.folderDialog()->folderName = c.name;
        pane.folderDialog()->doFolderRename();
        EXPECT_EQ(ui.last().title, c.title) << c.name;
        EXPECT_EQ(ui.last().message, c.message) << c.name;
        ASSERT_NE(pane.folderDialog(), nullptr) << c.name;
        EXPECT_EQ(snapshot(documents), before) << c.name;
        pane.folderDialog()->doCancel();
        loop.runPending();
    }
    // An existing folder counts as created.
    pane.doAction();
    ui.tap("Create Folder");
    pane.folderDialog()->folderName = "A/B";
    pane.folderDialog()->doFolderRename();
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);
    loop.runPending();

    // Rename mode.
    pane.doAction();
    ui.tap("Rename");
    pane.renameFile(static_cast<size_t>(rowOf("Old")));
    dialog = pane.folderDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Rename Folder");
    EXPECT_EQ(dialog->confirmTitle(), "Rename");
    EXPECT_EQ(dialog->folderName, "Old");
    // "A" is an existing folder, and "x/y" is refused here although creating accepts nested names.
    // The dialog stays open after each refusal, so the same pointer serves for the next name and
    // for the successful rename below.
    for (const char* refused : {"A", "x/y", ".."}) {
        before = snapshot(documents);
        dialog->folderName = refused;
        dialog->doFolderRename();
        EXPECT_EQ(ui.last().title, "Rename Folder") << refused;
        EXPECT_EQ(ui.last().message,
                  "The folder could not be renamed. Please provide a different name.");
        EXPECT_EQ(snapshot(documents), before) << refused;
    }
    dialog->folderName = "Newer";
    dialog->doFolderRename();
    loop.runPending();
    // The file inside is read back to show that the contents came along.
    EXPECT_EQ(test::TempDir::read(doc("Newer/a.txt")), "a");
    EXPECT_EQ(pane.folderDialog(), nullptr);
}

TEST_F(FileDialogsTest, MoveFilesNeverReplaces) {
    write("a.mp4", "a");
    write("b.mp4", "b");
    write("c.mp4", "c");
    write("busy.mp4", "partial");
    // This file has the same name as one being moved, which makes one of the three moves fail.
    write("Target/b.mp4", "already there");
    write("Target/Deeper/x", "");
    // The running job keeps busy.mp4 off the list; folders are not offered either.
    host.jobs = {{documents, "busy.mp4"}};
    pane.updateDownloadsTable();
    pane.doAction();
    ui.tap("Move Files");
    MoveViewController* move = pane.moveDialog();
    ASSERT_NE(move, nullptr);
    std::vector<std::string> names;
    for (const FileInfo& f : move->files()) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    for (size_t i = 0; i < move->rowCount(); ++i) {
        ExportTableViewCell cell = move->cellForRow(i);
        EXPECT_STREQ(cell.checkImage(), "unchecked.png");
        // The cell is a local object, yet the press marks the row in the dialog itself:
        // moveFiles() later passes on all three files.
        cell.pressCheckButton();
    }
    move->moveFiles();
    FoldersViewController* folders = move->moveToFoldersViewController();
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->filesToMove().size(), 3u);
    ASSERT_EQ(folders->folders().size(), 3u);
    // Row 0 is the documents folder under its display name; the others show paths relative to it.
    EXPECT_EQ(folders->titleForRow(0), "Downloads");
    EXPECT_EQ(folders->titleForRow(1), "Target");
    EXPECT_EQ(folders->titleForRow(2), "Target/Deeper");
    // One collision does not stop the rest: a.mp4 and c.mp4 move, b.mp4 stays where it was, and a
    // single alert covers the failure.
    folders->didSelectRow(1);
    loop.runPending();
    EXPECT_EQ(ui.last().title, "Move Files");
    EXPECT_EQ(ui.last().message, "Some files could not be moved.");
    EXPECT_EQ(test::TempDir::read(doc("Target/a.mp4")), "a");
    EXPECT_EQ(test::TempDir::read(doc("Target/c.mp4")), "c");
    EXPECT_EQ(test::TempDir::read(doc("Target/b.mp4")), "already there");
    EXPECT_EQ(test::TempDir::read(doc("b.mp4")), "b");
    // The host hears only of the two files that really moved.
    ASSERT_EQ(host.moved.size(), 2u);
    // Just the folder part of the new key is compared, so the test does not depend on which file
    // moved first.
    EXPECT_EQ(host.moved[0].second.rfind(FileOperations::fileUrlKey(doc("Target")) + "/", 0), 0u);
    EXPECT_EQ(pane.moveDialog(), nullptr);
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);

    // Moving into the folder a file is already in fails without touching it.
    pane.doAction();
    ui.tap("Move Files");
    // With a.mp4 and c.mp4 gone and busy.mp4 still excluded, row 0 can only be b.mp4. Folder row 0
    // is the folder it already lies in.
    pane.moveDialog()->cellForRow(0).pressCheckButton();
    pane.moveDialog()->moveFiles();
    auto before = snapshot(documents);
    pane.moveDialog()->moveToFoldersViewController()->didSelectRow(0);
    EXPECT_EQ(ui.last().message, "Some files could not be moved.");
    EXPECT_EQ(snapshot(documents), before);
}

TEST(SaveAsViewControllerTest, NamesGoToTheDownloadFlow) {
    test::RecordingUI ui;
    std::vector<std::string> names;
    int closed = 0;
    SaveAsViewController dialog(
        ui, [&](const std::string& n) { names.push_back(n); }, [&] { ++closed; });
    dialog.saveAsField = "left by the opener";
    // Text left in the field from before is cleared each time the dialog appears.
    dialog.viewWillAppear();
    EXPECT_EQ(dialog.saveAsField, "");
    // Colons are removed and the blanks around the name trimmed, which leaves "myclip".
    dialog.saveAsField = " my:clip\t";
    dialog.doSaveAs();
    EXPECT_EQ(names, std::vector<std::string>{"myclip"});
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(dialog.saveAsField, "");
    // Nothing remains of this name after the same cleaning, so the dialog alerts and stays open,
    // with the closed count still at 1.
    dialog.saveAsField = " : :";
    dialog.doSaveAs();
    EXPECT_EQ(ui.last().title, "Save As");
    EXPECT_EQ(ui.last().message, "Please enter a file name.");
    EXPECT_EQ(closed, 1);
    // Cancelling closes the dialog without passing on a name.
    dialog.doCancel();
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(names.size(), 1u);
}

}  // namespace
}  // namespace md
