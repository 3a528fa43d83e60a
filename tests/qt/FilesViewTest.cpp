// The files pane's widgets on a real pane over a temporary documents folder, offscreen.
#include "shell/qt/files/FilesView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <map>

#include "downloads/DownloadProgressCell.h"
#include "shell/qt/files/FilesRowModel.h"
#include "tests/support/FilesPaneFixture.h"

namespace md {
namespace {

using test::snapshot;

// Counts the paint events one widget receives.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

class FilesViewTest : public ::testing::Test, protected test::PaneFixture {
  protected:
    // The view on the pane, listing the current folder, drawn at a fixed size.
    FilesView& view() {
        if (!view_) {
            // The file system of the folder shown: 3.8 GB, 1.9 GB of it available.
            mounts.table = std::vector<MountTable::Mount>{{"/dev/root", "/", "ext4"}};
            mounts.figures[current.get()] = {4096, 1'000'000, 600'000, 500'000};
            pane.updateDownloadsTable();
            view_ = std::make_unique<FilesView>(pane, [this](size_t row) {
                return row < cells.size() ? cells[row].get() : nullptr;
            });
            view_->resize(520, 560);
            view_->show();
            settle();
        }
        return *view_;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    int modelRow(const std::string& name) {
        FilesRowModel* model = view().model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString().toStdString() == name) return row;
        return -1;
    }
    QPushButton* rowButton(const std::string& name) {
        QWidget* widget = view().rowWidget(modelRow(name));
        return widget ? widget->findChild<QPushButton*>() : nullptr;
    }
    // Chooses an item of the action button's menu by its title.
    void chooseAction(const QString& title) {
        QTest::mouseClick(view().actionButton(), Qt::LeftButton);
        QMenu* menu = view().actionMenu();
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == title) chosen = action;
        ASSERT_NE(chosen, nullptr) << title.toStdString();
        menu->hide();
        chosen->trigger();
        settle();
    }

    std::vector<std::unique_ptr<DownloadProgressCell>> cells;
    std::unique_ptr<FilesView> view_;
};

TEST_F(FilesViewTest, RowsShowTheListingWithNewFilesInRed) {
    write("Music/Old song.mp3", std::string(2000, 'm'));
    write("Music/fresh clip.mp4", std::string(30000, 'v'));
    write("Music/notes.txt", "notes");
    write("Music/Inner/a.txt", "a");
    age(doc("Music/Old song.mp3"), 31 * 60);
    age(doc("Music/fresh clip.mp4"), 29 * 60);
    age(doc("Music/notes.txt"), 1800);
    current.set(doc("Music"));
    FilesView& shown = view();
    EXPECT_EQ(shown.header()->text(), QStringLiteral("In Folder: Music"));
    EXPECT_EQ(shown.header()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown.footer()->text(), QStringLiteral("Remaining space: 1.91 GB (50%)"));

    struct Case {
        const char* name;
        const char* icon;
        bool red;
    } cases[] = {
        {"..", "upfolder.png", false},        {"Inner", "folder.png", false},
        {"Old song.mp3", "music.png", false}, {"fresh clip.mp4", "movienew.png", true},
        {"notes.txt", "file.png", false},
    };
    FilesRowModel* model = shown.model();
    ASSERT_EQ(model->rowCount(), static_cast<int>(pane.rowCount()));
    for (const Case& c : cases) {
        int row = modelRow(c.name);
        ASSERT_GE(row, 0) << c.name;
        QModelIndex index = model->index(row, FilesRowModel::kEntryColumn);
        FilesPane::Row expected = pane.row(static_cast<size_t>(row));
        EXPECT_EQ(index.data(FilesRowModel::DetailRole).toString().toStdString(), expected.detail)
            << c.name;
        EXPECT_EQ(index.data(FilesRowModel::IconNameRole).toString(), QString(c.icon)) << c.name;
        EXPECT_EQ(index.data(FilesRowModel::DetailRedRole).toBool(), c.red) << c.name;
        EXPECT_EQ(shown.rowWidget(row), nullptr) << c.name << ": no buttons outside the modes";
    }
    EXPECT_EQ(model->index(modelRow("Inner"), 0).data(FilesRowModel::DetailRole).toString(),
              QStringLiteral("1 File"));
}

// Opening a row (Return or a double click) enters a folder and ".." goes back up; in delete mode
// rows are not opened.
TEST_F(FilesViewTest, OpeningRowsWalksTheFolders) {
    write("Music/a.mp3", "a");
    FilesView& shown = view();
    auto open = [&](const std::string& name) {
        int row = modelRow(name);
        ASSERT_GE(row, 0) << name;
        shown.table()->setCurrentIndex(shown.model()->index(row, 0));
        QTest::keyClick(shown.table(), Qt::Key_Return);
        settle();
    };
    open("Music");
    EXPECT_EQ(shown.header()->text(), QStringLiteral("In Folder: Music"));
    EXPECT_GE(modelRow("a.mp3"), 0);
    open("..");
    EXPECT_EQ(shown.header()->text(), QStringLiteral("Downloads Folder"));
    chooseAction(QStringLiteral("Delete"));
    open("Music");
    EXPECT_EQ(shown.header()->text(), QStringLiteral("Downloads Folder"));
}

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
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("a v"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(".mp4"))) << shown.toStdString();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), c.width);
    }
}

// Rename mode through the widgets: the action menu, the rows' buttons, the dialog answered with
// Return, and "Done".
TEST_F(FilesViewTest, RenameModeRenamesThroughTheDialog) {
    write("Sub/clip.mp4", "clip");
    std::filesystem::create_directories(doc("Sub/Folder"));
    current.set(doc("Sub"));
    FilesView& shown = view();
    EXPECT_TRUE(shown.doneButton()->isHidden());

    chooseAction(QStringLiteral("Rename"));
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_RENAME);
    EXPECT_FALSE(shown.doneButton()->isHidden());
    EXPECT_FALSE(shown.actionButton()->isEnabled());
    EXPECT_EQ(rowButton(".."), nullptr) << "the way up is never renamed";
    ASSERT_NE(rowButton("Folder"), nullptr);
    QPushButton* rename = rowButton("clip.mp4");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->text(), QStringLiteral("Rename"));

    QTest::mouseClick(rename, Qt::LeftButton);
    settle();
    RenameFileDialog* dialog = shown.renameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("clip"));
    EXPECT_EQ(dialog->extensionField()->text(), QStringLiteral("mp4"));
    dialog->nameField()->setText(QStringLiteral("holiday"));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(snapshot(doc("Sub")), (std::map<std::string, std::string>{
                                        {"Folder", "dir"}, {"holiday.mp4", "file clip"}}));
    EXPECT_EQ(shown.renameDialog(), nullptr);
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);
    EXPECT_GE(modelRow("holiday.mp4"), 0);
    EXPECT_EQ(rowButton("holiday.mp4"), nullptr);

    chooseAction(QStringLiteral("Rename"));
    QTest::mouseClick(shown.doneButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);
    EXPECT_TRUE(shown.doneButton()->isHidden());
    EXPECT_EQ(rowButton("holiday.mp4"), nullptr);
}

// The action sheet as a menu: the pane's buttons in order; closed without a choice it answers
// "Cancel" and the action button comes back.
TEST_F(FilesViewTest, ActionMenuClosedWithoutAChoiceCancels) {
    FilesView& shown = view();
    QTest::mouseClick(shown.actionButton(), Qt::LeftButton);
    QMenu* menu = shown.actionMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Save to Videos folder", "Rename", "Move Files", "Delete",
                                   "Create Folder", "Batch Play Videos", "Cancel"}));
    EXPECT_FALSE(shown.actionButton()->isEnabled());
    menu->hide();
    settle();
    EXPECT_TRUE(shown.actionButton()->isEnabled());
    EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE);
}

// The folder dialog: Return confirms, Escape cancels; either way the mode ends.
TEST_F(FilesViewTest, FolderDialogAnswersReturnAndEscape) {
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
        dialog->nameField()->setText(QStringLiteral("Trips"));
        QTest::keyClick(dialog->nameField(), c.key);
        settle();
        EXPECT_EQ(std::filesystem::is_directory(doc("Trips")), c.created) << c.key;
        EXPECT_EQ(view().folderDialog(), nullptr) << c.key;
        EXPECT_EQ(pane.currentEditing(), FilesPane::EDIT_NONE) << c.key;
        EXPECT_TRUE(view().actionButton()->isEnabled()) << c.key;
    }
    EXPECT_GE(modelRow("Trips"), 0);
}

TEST_F(FilesViewTest, MoveDialogMovesTheCheckedFilesIntoTheChosenFolder) {
    write("a.txt", "a");
    write("b.txt", "b");
    std::filesystem::create_directories(doc("Target"));
    view();
    chooseAction(QStringLiteral("Move Files"));
    MoveDialog* dialog = view().moveDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->fileList()->count(), 2);
    QList<QListWidgetItem*> chosen =
        dialog->fileList()->findItems(QStringLiteral("b.txt"), Qt::MatchStartsWith);
    ASSERT_EQ(chosen.size(), 1);
    chosen.front()->setCheckState(Qt::Checked);
    QTest::keyClick(dialog->fileList(), Qt::Key_Return);
    ASSERT_TRUE(dialog->choosingFolder());
    QStringList targets;
    for (int i = 0; i < dialog->folderList()->count(); ++i)
        targets << dialog->folderList()->item(i)->text();
    EXPECT_EQ(targets, (QStringList{"Downloads", "Target"}));
    dialog->folderList()->setCurrentRow(1);
    QTest::keyClick(dialog->folderList(), Qt::Key_Return);
    settle();
    EXPECT_EQ(snapshot(documents),
              (std::map<std::string, std::string>{
                  {"Target", "dir"}, {"Target/b.txt", "file b"}, {"a.txt", "file a"}}));
    EXPECT_EQ(view().moveDialog(), nullptr);
    EXPECT_TRUE(ui.shown.empty()) << "nothing failed";
}

TEST_F(FilesViewTest, DeleteModeAndTheRowMenuDelete) {
    write("keep.txt", "keep");
    write("gone.txt", "gone");
    write("busy.mp4", "partial");
    write("Folder/inside.txt", "inside");
    host.jobs = {{documents, "busy.mp4"}};
    cells.resize(8);
    view();

    chooseAction(QStringLiteral("Delete"));
    EXPECT_TRUE(pane.tableEditing());
    QPushButton* remove = rowButton("gone.txt");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Delete"));
    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    EXPECT_FALSE(std::filesystem::exists(doc("gone.txt")));
    EXPECT_EQ(modelRow("gone.txt"), -1);
    QTest::mouseClick(view().doneButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(rowButton("keep.txt"), nullptr);

    // The row menu stands for the swipe: refused on a file being downloaded.
    EXPECT_EQ(view().openRowMenu(modelRow("busy.mp4"), QPoint()), nullptr);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Delete File");
    // A folder asks first; "Delete" removes it with everything in it.
    QMenu* menu = view().openRowMenu(modelRow("Folder"), QPoint());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().front()->trigger();
    ASSERT_EQ(ui.last().title, "Warning!");
    ASSERT_TRUE(ui.tap("Delete"));
    settle();
    EXPECT_EQ(snapshot(documents), (std::map<std::string, std::string>{{"busy.mp4", "file partial"},
                                                                       {"keep.txt", "file keep"}}));
    EXPECT_EQ(modelRow("Folder"), -1);
}

// The row menu names its file, not its row: a download's refresh re-reads the folder while the
// menu is open and a new file takes the row; Delete still removes the clicked file, and does
// nothing once that file is gone.
TEST_F(FilesViewTest, RowMenuDeletesTheClickedFileAfterAReRead) {
    write("b.txt", "b");
    write("c.txt", "c");
    view();
    int opened = modelRow("b.txt");
    QMenu* menu = view().openRowMenu(opened, QPoint());
    ASSERT_NE(menu, nullptr);
    // The listing keeps the folder's own order: new files until one lands above the clicked one.
    std::map<std::string, std::string> expected{{"c.txt", "file c"}};
    for (int i = 0; i < 20 && modelRow("b.txt") == opened; ++i) {
        std::string name = "new" + std::to_string(i) + ".txt";
        write(name, "new");
        expected[name] = "file new";
        pane.updateDownloadsTable();
        settle();
    }
    ASSERT_NE(modelRow("b.txt"), opened) << "another file took the clicked row";
    menu->actions().front()->trigger();
    settle();
    EXPECT_EQ(snapshot(documents), expected);

    menu = view().openRowMenu(modelRow("c.txt"), QPoint());
    ASSERT_NE(menu, nullptr);
    std::filesystem::remove(doc("c.txt"));
    pane.updateDownloadsTable();
    settle();
    menu->actions().front()->trigger();
    settle();
    expected.erase("c.txt");
    EXPECT_EQ(snapshot(documents), expected) << "a file gone meanwhile deletes nothing else";
}

// A job's row draws its cell and repaints alone when the cell changes.
TEST_F(FilesViewTest, ProgressRowRepaintsAloneOnACellChange) {
    write("clip.mp4", "partial");
    write("song.mp3", "song");
    host.jobs = {{documents, "CLIP.MP4"}};
    pane.updateDownloadsTable();
    int row = rowOf("clip.mp4");
    ASSERT_GE(row, 0);
    cells.resize(2);
    DownloadProgressCell& cell =
        *(cells[static_cast<size_t>(row)] = std::make_unique<DownloadProgressCell>());
    FilesView& shown = view();
    auto* progress = qobject_cast<DownloadRowView*>(shown.rowWidget(row));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->cell(), &cell);
    EXPECT_EQ(shown.rowWidget(modelRow("song.mp3")), nullptr);

    QSignalSpy resets(shown.model(), &QAbstractItemModel::modelReset);
    PaintCounter tablePaints(shown.table()->viewport());
    PaintCounter rowPaints(progress);
    settle();
    tablePaints.paints = rowPaints.paints = 0;
    cell.setProgress("clip.mp4", "1.0 MB of 4.0 MB", 0.25f);
    cell.updateStatus();
    settle();
    EXPECT_EQ(progress->title()->text(), QStringLiteral("clip.mp4"));
    EXPECT_EQ(progress->sizeText()->text(), QStringLiteral("1.0 MB of 4.0 MB"));
    EXPECT_EQ(progress->progressBar()->value(), 250);
    EXPECT_TRUE(progress->message()->isHidden());
    EXPECT_FALSE(progress->pauseButton()->isHidden());
    EXPECT_GT(rowPaints.paints, 0);
    EXPECT_EQ(tablePaints.paints, 0) << "the table beneath was repainted";
    EXPECT_EQ(resets.count(), 0);

    // A refresh binds the cell to the new row; the old row lets go without unbinding it.
    shown.refresh();
    settle();
    auto* again = qobject_cast<DownloadRowView*>(shown.rowWidget(row));
    ASSERT_NE(again, nullptr);
    cell.setProgress("clip.mp4", "2.0 MB of 4.0 MB", 0.5f);
    cell.updateStatus();
    EXPECT_EQ(again->progressBar()->value(), 500);
}

TEST_F(FilesViewTest, DroppedFilesAreCopiedUnderFreeNames) {
    write("clip.mp4", "old");
    test::TempDir outside;
    std::string taken = outside.write("clip.mp4", "dropped");
    std::string fresh = outside.write("song.mp3", "song");
    FilesView& shown = view();
    QMimeData data;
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
    EXPECT_EQ(
        snapshot(documents),
        (std::map<std::string, std::string>{
            {"clip.mp4", "file old"}, {"clip-1.mp4", "file dropped"}, {"song.mp3", "file song"}}));
    EXPECT_GE(modelRow("clip-1.mp4"), 0);
    EXPECT_GE(modelRow("song.mp3"), 0);
}

// Draws the pane with sample files and a progress row; with MELODRIFT_FILES_PICTURE set, the
// picture is written there for a person to look at.
TEST_F(FilesViewTest, DrawsThePane) {
    write("Concert in the park, the whole evening with encores and speeches.mp4",
          std::string(40000, 'v'));
    write("song.mp3", std::string(3000, 'm'));
    write("notes.txt", "notes");
    write("downloading.mp4", "part");
    write("Music/a.mp3", "a");
    age(doc("song.mp3"), 5 * 60);
    host.jobs = {{documents, "downloading.mp4"}};
    cells.resize(8);
    pane.updateDownloadsTable();
    int row = rowOf("downloading.mp4");
    ASSERT_GE(row, 0);
    cells[static_cast<size_t>(row)] = std::make_unique<DownloadProgressCell>();
    cells[static_cast<size_t>(row)]->setProgress("downloading.mp4", "3.2 MB of 10.0 MB, 12 s",
                                                 0.32f);
    FilesView& shown = view();
    cells[static_cast<size_t>(row)]->updateStatus();
    settle();
    QPixmap picture = shown.grab();
    ASSERT_FALSE(picture.isNull());
    QByteArray target = qgetenv("MELODRIFT_FILES_PICTURE");
    if (!target.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG"));
    }
}

}  // namespace
}  // namespace md
