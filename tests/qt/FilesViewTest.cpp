// The files pane's widgets on a real pane over a temporary documents folder, offscreen.
#include "shell/qt/files/FilesView.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <map>

#include "downloads/DownloadProgressCell.h"
#include "shell/qt/files/FilesRowDelegate.h"
#include "shell/qt/files/FilesTableModel.h"
#include "tests/support/FilesPaneFixture.h"
#include "tests/support/TrashHome.h"

namespace md {
namespace {

using test::snapshot;
using test::TempDir;

// Each test fills the documents folder through the fixture's helpers first and then calls view(),
// which reads the folder and builds the widgets once. Files written or removed after that show up
// once pane.updateDownloadsTable() has run and settle() has let the events through. Checks go two
// ways: shownNames() and cell() read what the table draws, while snapshot() reads what is really
// on disk.
class FilesViewTest : public ::testing::Test, protected test::PaneFixture {
  protected:
    // The view on the pane, listing the current folder, drawn at a fixed size.
    FilesView& view() {
        // The view is built on the first call, so whatever a test sets up before it (files, jobs,
        // the current folder) is part of the first listing. Later calls return the same view and
        // read nothing again.
        if (!view_) {
            // The file system of the folder shown: 3.8 GB, 1.9 GB of it available.
            mounts.table = std::vector<MountTable::Mount>{{"/dev/root", "/", "ext4"}};
            // The figures are stored under the folder that is current now, so a test that wants
            // another folder's footer sets current before its first view().
            mounts.figures[current.get()] = {4096, 1'000'000, 600'000, 500'000};
            pane.updateDownloadsTable();
            // The function looks into cells at the time of each call, so a test may fill the
            // vector before or after the view exists. A row past the end, or one whose pointer is
            // empty, has no progress cell and yields null.
            view_ = std::make_unique<FilesView>(pane, [this](size_t row) {
                return row < cells.size() ? cells[row].get() : nullptr;
            });
            // The tester watches the view's own model, not the sorted proxy the table shows. It
            // checks the model's signals and indexes at each change; in this mode a broken rule is
            // logged as a Qt warning and does not fail the test by itself.
            tester_ = std::make_unique<QAbstractItemModelTester>(
                view_->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
            view_->resize(720, 560);
            view_->show();
            settle();
        }
        return *view_;
    }
    // Handling one event can queue another, as when a closed dialog leads to a re-read and that to
    // a repaint, hence several passes. The number is fixed, so this never waits for a timer that
    // is not yet due.
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The names as the list shows them, top to bottom.
    QStringList shownNames() {
        QStringList names;
        // The table's model is the proxy, so row numbers here are in sorted order. They are not
        // rows of view().model(), nor of the pane, which rowOf() gives.
        QAbstractItemModel* shown = view().table()->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            names << shown->index(row, FilesTableModel::Name).data().toString();
        return names;
    }
    // The list's row (as drawn) of the entry named `name`, or -1.
    int listRow(const std::string& name) {
        return static_cast<int>(shownNames().indexOf(QString::fromStdString(name)));
    }
    // The row is looked up by name at each call, so the result is right after any sort or re-read.
    // A missing name gives row -1 and so an invalid index with empty data; a test expecting empty
    // data has to check listRow() first.
    QModelIndex cell(const std::string& name, int column = FilesTableModel::Name) {
        return view().table()->model()->index(listRow(name), column);
    }
    // Replaces the selection. Names are taken relative to the documents folder, so "Music" becomes
    // doc("Music") when the pane has that entry; a name without an entry is handed on unchanged.
    void choose(std::vector<std::string> names) {
        std::vector<std::string> paths;
        for (const std::string& name : names)
            paths.push_back(pane.entry(doc(name)) ? doc(name) : name);
        view().select(paths);
    }
    // The key goes to the table itself, so it takes the same path as a key typed with the list
    // focused, and its effects have settled on return.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view().table(), static_cast<Qt::Key>(key), modifiers);
        settle();
    }
    // Chooses an item of the folder menu button by its title.
    void chooseAction(const QString& title) {
        QTest::mouseClick(view().actionButton(), Qt::LeftButton);
        QMenu* menu = view().actionMenu();
        // A failed ASSERT leaves this helper alone, not the test that called it; the test goes on
        // and meets the missing dialog in its own ASSERT.
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == title) chosen = action;
        ASSERT_NE(chosen, nullptr) << title.toStdString();
        // The menu is closed before the action fires, as QMenu does on a real click. No settle()
        // may come between the two: a menu closed with events running and nothing chosen is the
        // cancel case that FolderMenuClosedWithoutAChoiceCancels tests.
        menu->hide();
        chosen->trigger();
        settle();
    }
    // The row menu's items by object name.
    static QStringList itemNames(QMenu* menu) {
        QStringList names;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) names << action->objectName();
        return names;
    }
    // Null when the menu lacks the item, so callers assert on the result where the item's presence
    // is in question.
    static QAction* item(QMenu* menu, const QString& name) {
        for (QAction* action : menu->actions())
            if (action->objectName() == name) return action;
        return nullptr;
    }

    // Members are destroyed from the last to the first: the tester goes before the model it
    // watches, and the view before the cells its function looks up. Keep this order.
    std::vector<std::unique_ptr<DownloadProgressCell>> cells;
    std::unique_ptr<FilesView> view_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(FilesViewTest, ColumnsShowTheListingWithNewFilesMarked) {
    write("Music/Old song.mp3", std::string(2000, 'm'));
    write("Music/fresh clip.mp4", std::string(30000, 'v'));
    write("Music/notes.txt", "notes");
    write("Music/Inner/a.txt", "a");
    // Ages are in seconds and lie around half an hour: 29 minutes (1740 s) still counts as new,
    // while exactly 1800 s and 31 minutes (1860 s) do not.
    age(doc("Music/Old song.mp3"), 31 * 60);
    age(doc("Music/fresh clip.mp4"), 29 * 60);
    age(doc("Music/notes.txt"), 1800);
    current.set(doc("Music"));
    FilesView& shown = view();
    EXPECT_EQ(shown.header()->text(), QStringLiteral("In Folder: Music"));
    // Plain text keeps a folder name holding markup from being drawn as rich text.
    EXPECT_EQ(shown.header()->textFormat(), Qt::PlainText);
    // 4096 × 500,000 available blocks are 2,048,000,000 bytes, which divided by 2^30 is 1.907,
    // shown as 1.91; 500,000 of 1,000,000 blocks is 50%. Counting the 600,000 blocks instead would
    // give 2.29 GB and 60%, so the line shows which of the two figures is used.
    EXPECT_EQ(shown.footer()->text(), QStringLiteral("Remaining space: 1.91 GB (50%)"));
    EXPECT_TRUE(shown.upButton()->isEnabled());
    QAbstractItemModel* list = shown.table()->model();
    QStringList titles;
    for (int column = 0; column < list->columnCount(); ++column)
        titles << list->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Name", "Size", "Modified", "Kind"}));
    EXPECT_TRUE(shown.table()->horizontalHeader()->isVisible());

    // A folder's size is its entry count, and a file's is in decimal units: 2000 bytes are "2.0
    // kB". Inner was written a moment ago and still is not marked, so the mark is for files.
    struct Case {
        const char* name;
        const char* size;
        const char* kind;
        const char* icon;
        bool isNew;
    } cases[] = {
        {"Inner", "1 File", "Folder", "folder.png", false},
        {"Old song.mp3", "2.0 kB", "Music", "music.png", false},
        {"fresh clip.mp4", "30.0 kB", "Video", "movie.png", true},
        {"notes.txt", "5 bytes", "TXT file", "file.png", false},
    };
    // "Old song.mp3" comes last because case is ignored; by byte value its capital O would put it
    // ahead of the two other files.
    EXPECT_EQ(shownNames(), (QStringList{"Inner", "fresh clip.mp4", "notes.txt", "Old song.mp3"}))
        << "folders first, then by name; no \"..\" row";
    for (const Case& c : cases) {
        ASSERT_GE(listRow(c.name), 0) << c.name;
        EXPECT_EQ(cell(c.name, FilesTableModel::Size).data().toString(), QString(c.size)) << c.name;
        EXPECT_EQ(cell(c.name, FilesTableModel::Kind).data().toString(), QString(c.kind)) << c.name;
        EXPECT_EQ(cell(c.name).data(FilesTableModel::IconNameRole).toString(), QString(c.icon))
            << c.name;
        EXPECT_EQ(cell(c.name).data(FilesTableModel::NewRole).toBool(), c.isNew) << c.name;
        EXPECT_FALSE(cell(c.name, FilesTableModel::Modified).data().toString().isEmpty()) << c.name;
    }
}

// A header click sorts by the column's raw values with the folders first either way; a re-read
// keeps the chosen rows and never resets the model.
TEST_F(FilesViewTest, SortsFoldersFirstAndKeepsTheSelectionThroughARead) {
    // The sizes run against the names: a is the largest (2000), b is 300 and c is 10. A list
    // sorted by size therefore cannot pass for one sorted by name.
    write("b.mp3", std::string(300, 'b'));
    write("a.mp3", std::string(2000, 'a'));
    write("c.mp3", std::string(10, 'c'));
    write("Zed/x.txt", "x");
    write("Alpha/x.txt", "x");
    // Digits compare as numbers: 9 and 009 are equal, so the character after them decides and "9."
    // comes before "009a"; 10 is larger than both. Comparing character by character, ignoring
    // case, would put "009a" first and "9" last.
    write("Rec/take 10.mp3", "10");
    write("Rec/Take 9.mp3", "9");
    write("Rec/take 009a.mp3", "9a");
    current.set(doc("Rec"));
    view();
    EXPECT_EQ(shownNames(), (QStringList{"Take 9.mp3", "take 009a.mp3", "take 10.mp3"}))
        << "names in counting order, whatever their case";
    view().goUp();
    settle();
    FilesView& shown = view();
    QHeaderView* header = shown.table()->horizontalHeader();
    EXPECT_EQ(shownNames(), (QStringList{"Alpha", "Rec", "Zed", "a.mp3", "b.mp3", "c.mp3"}));
    // The click lands 10 px inside the Size section, clear of the edge where a press would start
    // resizing the column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(FilesTableModel::Size) + 10, 5));
    settle();
    // Alpha and Zed hold one file each and Rec three, so the equal pair falls back to name order.
    EXPECT_EQ(shownNames(), (QStringList{"Alpha", "Zed", "Rec", "c.mp3", "b.mp3", "a.mp3"}))
        << "folders by their entry count";
    // Descending turns the order round within each group, the tie between Zed and Alpha included,
    // but the groups themselves do not change places.
    shown.table()->sortByColumn(FilesTableModel::Size, Qt::DescendingOrder);
    EXPECT_EQ(shownNames(), (QStringList{"Rec", "Zed", "Alpha", "a.mp3", "b.mp3", "c.mp3"}))
        << "folders stay first in a descending order";

    choose({"b.mp3", "c.mp3"});
    // A reset would make the table's selection model drop its selection and the list lose its
    // place. The re-read has to be told as rows inserted and removed, which is what the zero count
    // below checks.
    QSignalSpy resets(shown.model(), &QAbstractItemModel::modelReset);
    // One file arrives and another leaves in the same read. At 5000 bytes d.mp3 takes the first
    // place among the files, where a.mp3 was, while b.mp3 and c.mp3 stay chosen.
    write("d.mp3", std::string(5000, 'd'));
    std::filesystem::remove(doc("a.mp3"));
    pane.updateDownloadsTable();
    settle();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(shownNames(), (QStringList{"Rec", "Zed", "Alpha", "d.mp3", "b.mp3", "c.mp3"}));
    EXPECT_EQ(shown.selectedPaths(), (std::vector<std::string>{doc("b.mp3"), doc("c.mp3")}));
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(shown.selectedPaths().size(), 6u);

    // The header's state brings the sort back in a view of the next run.
    QByteArray state = shown.headerState();
    // A second view on the same pane stands in for the next run. It has no cell function, and none
    // of these rows is a download.
    FilesView again(pane, {});
    again.restoreHeaderState(state);
    EXPECT_EQ(again.table()->horizontalHeader()->sortIndicatorSection(), FilesTableModel::Size);
    EXPECT_EQ(again.table()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The first row is checked too, since the header's arrow alone would not show that the rows
    // were sorted again: ascending by size would start with Alpha.
    EXPECT_EQ(again.table()->model()->index(0, FilesTableModel::Name).data().toString(),
              QStringLiteral("Rec"));
}

// The list's keys: Return opens (a folder is entered), Backspace and Alt+Up go up, F2 renames
// through the dialog.
TEST_F(FilesViewTest, KeysOpenGoUpAndRename) {
    write("Music/a.mp3", "a");
    write("clip.mp4", "clip");
    FilesView& shown = view();
    // The documents folder is the top, so there is nothing to go up to until Music is entered.
    EXPECT_FALSE(shown.upButton()->isEnabled());
    choose({"Music"});
    key(Qt::Key_Return);
    EXPECT_EQ(shown.header()->text(), QStringLiteral("In Folder: Music"));
    EXPECT_GE(listRow("a.mp3"), 0);
    key(Qt::Key_Backspace);
    EXPECT_EQ(shown.header()->text(), QStringLiteral("Downloads Folder"));
    choose({"Music"});
    key(Qt::Key_Return);
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(shown.header()->text(), QStringLiteral("Downloads Folder"));

    choose({"clip.mp4"});
    key(Qt::Key_F2);
    RenameFileDialog* dialog = shown.renameDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog is modal to its window but does not block the caller, so the test can go on to
    // fill its field.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // The field holds the name without its extension, and the extension is put back on confirming:
    // "clip" edited to "holiday" becomes holiday.mp4.
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("clip"));
    dialog->nameField()->setText(QStringLiteral("holiday"));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    settle();
    // snapshot() maps each path below the folder to "dir" or to "file " and the content. Comparing
    // the whole map also shows that the old name is gone and that nothing else was created or
    // changed.
    EXPECT_EQ(snapshot(documents),
              (std::map<std::string, std::string>{
                  {"Music", "dir"}, {"Music/a.mp3", "file a"}, {"holiday.mp4", "file clip"}}));
    EXPECT_EQ(shown.renameDialog(), nullptr);
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE) << "no mode is left behind";
    EXPECT_GE(listRow("holiday.mp4"), 0);
}

// Needs no view: elidedTitle() works from a name, a font and a width alone. The row with "&" and
// tags fits its width and must come back untouched, neither as a shortcut mark nor as markup.
TEST_F(FilesViewTest, LongNamesAreElidedInTheMiddle) {
    QFont font = QApplication::font();
    struct Case {
        QString name;
        int width;
        bool elided;
    } cases[] = {
        {QStringLiteral("short.mp4"), 400, false},
        {QStringLiteral("a very long recording of the evening concert in the park.mp4"), 160, true},
        {QStringLiteral("x&y <b>bold</b>.mp3"), 400, false},
    };
    for (const Case& c : cases) {
        QString shown = FilesRowDelegate::elidedTitle(c.name, font, c.width);
        if (!c.elided) {
            EXPECT_EQ(shown, c.name);
            continue;
        }
        EXPECT_NE(shown, c.name);
        // The cut is in the middle, so both the start of the title and the extension stay
        // readable. The width limit covers the ellipsis as well, measured in the same font that
        // was passed in.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("a v"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(".mp4"))) << shown.toStdString();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), c.width);
    }
}

// The folder menu keeps the pane's sheet items that are no act on chosen rows; closed without a
// choice it answers "Cancel" and the button comes back.
TEST_F(FilesViewTest, FolderMenuClosedWithoutAChoiceCancels) {
    FilesView& shown = view();
    QTest::mouseClick(shown.actionButton(), Qt::LeftButton);
    QMenu* menu = shown.actionMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Save to Videos folder", "Create Folder", "Batch Play Videos"}));
    // The button stays disabled while its menu is open, which keeps a second click from opening
    // another on top of it.
    EXPECT_FALSE(shown.actionButton()->isEnabled());
    menu->hide();
    settle();
    EXPECT_TRUE(shown.actionButton()->isEnabled());
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);
}

// The folder dialog: Return confirms, Escape cancels; either way the mode ends.
TEST_F(FilesViewTest, FolderDialogAnswersReturnAndEscape) {
    // Escape has to come first: once Return has created Trips, the folder would exist in the
    // Escape case as well and its check would fail.
    struct Case {
        Qt::Key key;
        bool created;
    } cases[] = {{Qt::Key_Escape, false}, {Qt::Key_Return, true}};
    view();
    for (const Case& c : cases) {
        chooseAction(QStringLiteral("Create Folder"));
        FolderDialog* dialog = view().folderDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Create Folder"));
        EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("New Folder"));
        // A name is typed in both cases, so Escape is shown to discard a changed field and not
        // merely an untouched one.
        dialog->nameField()->setText(QStringLiteral("Trips"));
        QTest::keyClick(dialog->nameField(), c.key);
        settle();
        EXPECT_EQ(std::filesystem::is_directory(doc("Trips")), c.created) << c.key;
        EXPECT_EQ(view().folderDialog(), nullptr) << c.key;
        EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE) << c.key;
        EXPECT_TRUE(view().actionButton()->isEnabled()) << c.key;
    }
    EXPECT_GE(listRow("Trips"), 0);
}

// The row menu holds what applies to the chosen rows; "Move to…" opens the folder chooser with
// them, never replacing a file.
TEST_F(FilesViewTest, RowMenuOffersWhatAppliesAndMovesTheChosenFiles) {
    write("a.txt", "a");
    write("b.txt", "b");
    write("movie.mp4", std::string(30000, 'v'));
    write("song.mp3", std::string(3000, 'm'));
    write("pack.zip", "zip");
    std::filesystem::create_directories(doc("Target"));
    view();
    // Opening and renaming need a single row, playing a film or song, and extracting an archive.
    // Moving is for files: one folder among the chosen rows takes "move" away, as a.txt with
    // Target shows. Trash, delete and show are offered in every case.
    struct Case {
        std::vector<std::string> chosen;
        QStringList items;
    } cases[] = {
        {{"movie.mp4"}, {"open", "play", "rename", "move", "trash", "delete", "show"}},
        {{"song.mp3"}, {"open", "play", "rename", "move", "trash", "delete", "show"}},
        {{"pack.zip"}, {"open", "extract", "rename", "move", "trash", "delete", "show"}},
        {{"Target"}, {"open", "rename", "trash", "delete", "show"}},
        {{"a.txt", "Target"}, {"trash", "delete", "show"}},
        {{"a.txt", "b.txt"}, {"move", "trash", "delete", "show"}},
    };
    for (const Case& c : cases) {
        choose(c.chosen);
        QMenu* menu = view().openRowMenu(listRow(c.chosen.front()), QPoint());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(itemNames(menu), c.items) << c.chosen.front();
        menu->hide();
        settle();
    }
    // None of the lists above has "convert", since it is offered once a converter is set. The
    // converter here merely records the path it is given.
    view().setConvert(
        [this](const std::string& path) { host.calls.push_back("to music " + path); });
    choose({"movie.mp4"});
    QMenu* menu = view().openRowMenu(listRow("movie.mp4"), QPoint());
    ASSERT_NE(item(menu, "convert"), nullptr);
    item(menu, "convert")->trigger();
    EXPECT_EQ(host.calls.back(), "to music " + doc("movie.mp4"));
    menu->hide();

    // A right click on a row outside the selection chooses it alone.
    choose({"a.txt", "b.txt"});
    // The menu opens on a.txt, one of the two chosen rows, and the move that follows takes both.
    menu = view().openRowMenu(listRow("a.txt"), QPoint());
    ASSERT_NE(item(menu, "move"), nullptr);
    item(menu, "move")->trigger();
    settle();
    MoveDialog* dialog = view().moveDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->choosingFolder());
    QStringList targets;
    for (int i = 0; i < dialog->folderList()->count(); ++i)
        targets << dialog->folderList()->item(i)->text();
    // The documents folder itself heads the list under the name "Downloads", which makes Target
    // row 1.
    EXPECT_EQ(targets, (QStringList{"Downloads", "Target"}));
    dialog->folderList()->setCurrentRow(1);
    QTest::keyClick(dialog->folderList(), Qt::Key_Return);
    settle();
    EXPECT_EQ(snapshot(doc("Target")),
              (std::map<std::string, std::string>{{"a.txt", "file a"}, {"b.txt", "file b"}}));
    EXPECT_EQ(view().moveDialog(), nullptr);
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);
    EXPECT_TRUE(ui.shown.empty()) << "nothing failed";
}

// Delete moves the chosen rows to the trash of XDG_DATA_HOME with a notice and Undo; Shift+Delete
// asks before deleting for good; a file being downloaded stays.
TEST_F(FilesViewTest, DeleteKeysTrashWithUndoAndDeleteForGoodAsking) {
    // Comes before anything is thrown away, so the files land in a trash below the test's
    // temporary home and not in the user's own.
    test::TrashHome trashHome(home / "data");
    write("keep.txt", "keep");
    write("gone.txt", "gone");
    write("busy.mp4", "partial");
    write("Folder/inside.txt", "inside");
    // A job names its folder and file. The cells made below stay empty, so busy.mp4 is a download
    // without a progress cell to draw from.
    host.jobs = {{documents, "busy.mp4"}};
    cells.resize(8);
    FilesView& shown = view();
    EXPECT_TRUE(shown.noticeBar()->isHidden());

    choose({"gone.txt", "Folder"});
    key(Qt::Key_Delete);
    EXPECT_EQ(
        snapshot(trashHome.trash() + "/files"),
        (std::map<std::string, std::string>{
            {"Folder", "dir"}, {"Folder/inside.txt", "file inside"}, {"gone.txt", "file gone"}}));
    // The desktop's trash keeps a .trashinfo record beside each item with the path it came from,
    // so the test looks for the record as well as the file.
    EXPECT_TRUE(std::filesystem::exists(trashHome.trash() + "/info/gone.txt.trashinfo"));
    EXPECT_EQ(listRow("gone.txt"), -1);
    // The list was busy.mp4, Folder, gone.txt, keep.txt. With rows 1 and 2 thrown away, keep.txt
    // moves up to row 1, and the selection goes to it.
    EXPECT_EQ(shown.selectedPaths(), std::vector<std::string>{doc("keep.txt")})
        << "the row taking the first thrown row's place (below the progress row) is chosen";
    EXPECT_FALSE(shown.noticeBar()->isHidden());
    EXPECT_EQ(shown.noticeText()->text(), QStringLiteral("2 items moved to the Trash"));
    QTest::mouseClick(shown.undoButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(TempDir::read(doc("gone.txt")), "gone");
    EXPECT_EQ(TempDir::read(doc("Folder/inside.txt")), "inside");
    EXPECT_TRUE(shown.noticeBar()->isHidden());
    EXPECT_GE(listRow("gone.txt"), 0);

    choose({"keep.txt"});
    key(Qt::Key_Delete, Qt::ShiftModifier);
    // ui.shown grows through the whole test and is never cleared: this is the first alert, since
    // the trash and Undo steps raised none, and the one for busy.mp4 below is the second.
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Delete \u201ckeep.txt\u201d for good?");
    ASSERT_TRUE(ui.tap("Delete"));
    settle();
    EXPECT_FALSE(std::filesystem::exists(doc("keep.txt")));
    EXPECT_EQ(listRow("keep.txt"), -1);

    choose({"busy.mp4"});
    key(Qt::Key_Delete);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.last().title, "Delete File");
    EXPECT_TRUE(std::filesystem::exists(doc("busy.mp4")));
}

// The row menu names its files, not its rows: a download's refresh re-reads the folder while the
// menu is open and new files arrive; "Move to Trash" still takes the clicked file, and nothing
// once that file is gone.
TEST_F(FilesViewTest, RowMenuTrashesTheClickedFileAfterAReRead) {
    test::TrashHome trashHome(home / "data");
    write("b.txt", "b");
    write("c.txt", "c");
    view();
    choose({"b.txt"});
    QMenu* menu = view().openRowMenu(listRow("b.txt"), QPoint());
    ASSERT_NE(menu, nullptr);
    // The new name sorts before b.txt, which moves from row 0 to row 1 while the menu opened on
    // row 0 is still up. A menu that remembered the row would now throw away a.txt.
    write("a.txt", "new");
    pane.updateDownloadsTable();
    settle();
    ASSERT_EQ(listRow("b.txt"), 1) << "another file took the clicked row";
    item(menu, "trash")->trigger();
    settle();
    EXPECT_EQ(snapshot(documents),
              (std::map<std::string, std::string>{{"a.txt", "file new"}, {"c.txt", "file c"}}));

    choose({"c.txt"});
    menu = view().openRowMenu(listRow("c.txt"), QPoint());
    ASSERT_NE(menu, nullptr);
    // The file goes behind the pane's back, and the re-read drops its row before the item fires.
    // The remaining a.txt must not be taken in its place.
    std::filesystem::remove(doc("c.txt"));
    pane.updateDownloadsTable();
    settle();
    item(menu, "trash")->trigger();
    settle();
    EXPECT_EQ(snapshot(documents), (std::map<std::string, std::string>{{"a.txt", "file new"}}))
        << "a file gone meanwhile trashes nothing else";
}

// A job's progress row sits on top in any order and follows its cell, changing that row alone.
TEST_F(FilesViewTest, ProgressRowsStayOnTopAndFollowTheirCell) {
    write("a.mp3", "a");
    write("zz clip.mp4", "partial");
    write("Folder/x.txt", "x");
    // The job's name differs in case from the file on disk, and the two still have to be matched.
    host.jobs = {{documents, "ZZ CLIP.MP4"}};
    pane.updateDownloadsTable();
    // The cells are indexed by the pane's row, so the pane reads the folder before the view exists
    // to give that number. The view's own first read finds the same files, so the number still
    // holds.
    int row = rowOf("zz clip.mp4");
    ASSERT_GE(row, 0);
    cells.resize(4);
    DownloadProgressCell& progress =
        *(cells[static_cast<size_t>(row)] = std::make_unique<DownloadProgressCell>());
    FilesView& shown = view();
    EXPECT_EQ(shownNames().front(), QStringLiteral("zz clip.mp4"));
    shown.table()->sortByColumn(FilesTableModel::Name, Qt::DescendingOrder);
    // By descending name alone Folder would come after a.mp3's group or before it as the letters
    // fall; the order here is by section first: downloads, then folders, then files.
    EXPECT_EQ(shownNames(), (QStringList{"zz clip.mp4", "Folder", "a.mp3"}));
    EXPECT_EQ(cell("zz clip.mp4").data(FilesTableModel::SectionRole).toInt(),
              FilesTableModel::Progress);
    EXPECT_EQ(shown.table()->rowHeight(listRow("zz clip.mp4")),
              shown.table()->rowHeight(listRow("a.mp3")));

    QSignalSpy changes(shown.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(shown.model(), &QAbstractItemModel::modelReset);
    // Setting the figures and calling updateStatus() go together: the spies are in place and the
    // view is attached, so the call has to reach the model as a change of data.
    progress.setProgress("zz clip.mp4", "1.0 MB of 4.0 MB", 0.25f);
    progress.updateStatus();
    settle();
    ASSERT_GE(changes.count(), 1);
    // The first argument of dataChanged is the top left index in the view's own model, so its row
    // is looked up with pathAt() there and not with listRow().
    int changed = changes.last().at(0).value<QModelIndex>().row();
    EXPECT_EQ(shown.model()->pathAt(changed), QString::fromStdString(doc("zz clip.mp4")));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_DOUBLE_EQ(cell("zz clip.mp4").data(FilesTableModel::ProgressRole).toDouble(), 0.25);
    EXPECT_EQ(cell("zz clip.mp4").data(FilesTableModel::StatusRole).toString(),
              QStringLiteral("1.0 MB of 4.0 MB"));
    EXPECT_FALSE(cell("a.mp3").data(FilesTableModel::ProgressRole).isValid());

    // Opening it says it is still being downloaded.
    choose({"zz clip.mp4"});
    key(Qt::Key_Return);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Play Movie");
}

TEST_F(FilesViewTest, DroppedFilesAreCopiedUnderFreeNames) {
    write("clip.mp4", "old");
    test::TempDir outside;
    std::string taken = outside.write("clip.mp4", "dropped");
    std::string fresh = outside.write("song.mp3", "song");
    FilesView& shown = view();
    // The events keep a pointer to this object and do not own it, so it has to outlive both of
    // them.
    QMimeData data;
    // The remote address comes along with two local files. It does not spoil the drop and leaves
    // nothing behind: the folder ends up with the local two alone.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(taken)),
                  QUrl::fromLocalFile(QString::fromStdString(fresh)),
                  QUrl(QStringLiteral("https://example.invalid/remote.mp4"))});
    QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shown, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shown, &drop);
    EXPECT_TRUE(drop.isAccepted());
    settle();
    // The file already there keeps its content, and the dropped one of the same name becomes
    // clip-1.mp4.
    EXPECT_EQ(
        snapshot(documents),
        (std::map<std::string, std::string>{
            {"clip.mp4", "file old"}, {"clip-1.mp4", "file dropped"}, {"song.mp3", "file song"}}));
    EXPECT_GE(listRow("clip-1.mp4"), 0);
    EXPECT_GE(listRow("song.mp3"), 0);
}

// Chosen rows drag out as file addresses, for a file manager to copy.
TEST_F(FilesViewTest, ChosenRowsDragOutAsFileAddresses) {
    write("a.mp3", "a");
    write("b.mp3", "b");
    view();
    choose({"a.mp3", "b.mp3"});
    QModelIndexList indexes = view().table()->selectionModel()->selectedIndexes();
    QModelIndexList source;
    // The selection speaks in the proxy's indexes while mimeData() belongs to the model
    // underneath, so each is mapped first. A row can come up once per column, yet each file gives
    // one address.
    for (const QModelIndex& index : indexes) source << view().proxy()->mapToSource(index);
    // mimeData() hands over a new object that the caller has to delete.
    std::unique_ptr<QMimeData> data(view().model()->mimeData(source));
    QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 2);
    QStringList paths{urls[0].toLocalFile(), urls[1].toLocalFile()};
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QString::fromStdString(doc("a.mp3")),
                                  QString::fromStdString(doc("b.mp3"))}));
    EXPECT_TRUE(view().model()->flags(source.front()) & Qt::ItemIsDragEnabled);
}

// Draws the pane with sample files and a progress row at the sizes of MELODRIFT_FILES_SIZES
// ("800x600,1920x1080"), with MELODRIFT_FILES_ENTRIES more files; with MELODRIFT_FILES_PICTURE
// set, each picture is written there ("<picture>-<size>.png") for a person to look at.
TEST_F(FilesViewTest, DrawsThePane) {
    write("Concert in the park, the whole evening with encores and speeches.mp4",
          std::string(40000, 'v'));
    write("song.mp3", std::string(3000, 'm'));
    write("notes.txt", "notes");
    write("downloading.mp4", "part");
    write("Music/a.mp3", "a");
    // Zero when the variable is unset or no number, so an ordinary run adds no files. Otherwise
    // every third recording, from number 0 on, is an .mp4, and sizes grow by 37 bytes: number 2
    // has 1074.
    int extra = qEnvironmentVariableIntValue("MELODRIFT_FILES_ENTRIES");
    for (int i = 0; i < extra; ++i)
        write("recording " + std::to_string(i) + (i % 3 ? ".mp3" : ".mp4"),
              std::string(static_cast<size_t>(1000 + i * 37), 'x'));
    age(doc("song.mp3"), 5 * 60);
    age(doc("notes.txt"), 3600);
    host.jobs = {{documents, "downloading.mp4"}};
    pane.updateDownloadsTable();
    int row = rowOf("downloading.mp4");
    ASSERT_GE(row, 0);
    cells.resize(static_cast<size_t>(row) + 1);
    cells[static_cast<size_t>(row)] = std::make_unique<DownloadProgressCell>();
    cells[static_cast<size_t>(row)]->setProgress("downloading.mp4", "3.2 MB of 10.0 MB, 12 s",
                                                 0.32f);
    FilesView& shown = view();
    // The figures were set before the view existed, so the cell announces them once more now that
    // there is a view to hear it.
    cells[static_cast<size_t>(row)]->updateStatus();
    choose({"song.mp3"});
    settle();
    QString sizes = qEnvironmentVariable("MELODRIFT_FILES_SIZES", QStringLiteral("720x560"));
    QByteArray target = qgetenv("MELODRIFT_FILES_PICTURE");
    for (const QString& size : sizes.split(QLatin1Char(','))) {
        QStringList sides = size.split(QLatin1Char('x'));
        // A size that is not two parts around an "x" ends the test here, before the second part is
        // read.
        ASSERT_EQ(sides.size(), 2);
        shown.resize(sides[0].toInt(), sides[1].toInt());
        settle();
        QPixmap picture = shown.grab();
        ASSERT_FALSE(picture.isNull());
        if (!target.isEmpty()) {
            // With the picture set to "shot", the size 720x560 is saved as "shot-720x560.png".
            EXPECT_TRUE(picture.save(QString::fromLocal8Bit(target) + "-" + size + ".png", "PNG"));
        }
    }
}

}  // namespace
}  // namespace md
