#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "shell/qt/files/DownloadRowView.h"
#include "shell/qt/files/FileDialogs.h"

class QLabel;
class QPushButton;
class QTableView;
class QUrl;

namespace md {

class DownloadProgressCell;
class FilesPane;
class FilesRowModel;
class CreateFolderViewController;
class MoveViewController;
class RenameFileViewController;

// The files pane on the desktop: the header naming the folder, the table of the folder's
// entries, the footer with the free space, the action button (its sheet as a menu) and "Done",
// which ends a mode. Draws the pane's state and only that, and hands every press to the pane.
// Rows showing a download are drawn by a DownloadRowView on the cell `cellForRow` gives for the
// row. The pane's dialogs open as window-modal dialogs. Files dropped from a file manager are
// copied into the current folder. Main thread only.
//
// The view follows the pane's changes through its onChange (calling whatever observer was set
// before it) and puts that observer back when it goes.
class FilesView final : public QWidget {
    Q_OBJECT

  public:
    using CellForRow = std::function<DownloadProgressCell*(size_t row)>;

    FilesView(FilesPane& pane, CellForRow cellForRow, QWidget* parent = nullptr);
    ~FilesView() override;

    // Redraws everything from the pane: rows, header, footer, buttons and open dialogs.
    void refresh();

    QLabel* header() const { return header_; }
    QLabel* footer() const { return footer_; }
    QTableView* table() const { return table_; }
    FilesRowModel* model() const { return model_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* doneButton() const { return done_; }
    // The widget drawn over the row's accessory: its "Rename" or "Delete" button, or its
    // progress row; null when none.
    QWidget* rowWidget(int row) const;
    // The open dialogs; null when none.
    RenameFileDialog* renameDialog() const { return renameDialog_; }
    FolderDialog* folderDialog() const { return folderDialog_; }
    MoveDialog* moveDialog() const { return moveDialog_; }
    // The open menus (the action sheet, a row's "Delete"); null when none.
    QMenu* actionMenu() const { return actionMenu_; }
    QMenu* rowMenu() const { return rowMenu_; }

    // What a right click on a row does: the swipe's "Delete" as a menu, unless the pane refuses
    // (it then says why). Returns the menu, shown without waiting.
    QMenu* openRowMenu(int row, const QPoint& globalPosition);
    // Copies the local files among `urls` into the current folder.
    void importUrls(const QList<QUrl>& urls);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void openActionMenu();
    void placeRowWidgets();
    void syncDialogs();
    void unbindRows();

    FilesPane& pane_;
    CellForRow cellForRow_;
    std::function<void()> previousOnChange_;
    QLabel* header_;
    QLabel* footer_;
    QTableView* table_;
    FilesRowModel* model_;
    QPushButton* action_;
    QPushButton* done_;
    std::vector<QPointer<DownloadRowView>> downloadRows_;
    QPointer<RenameFileDialog> renameDialog_;
    QPointer<FolderDialog> folderDialog_;
    QPointer<MoveDialog> moveDialog_;
    // The core states the open dialogs draw.
    const RenameFileViewController* renameState_ = nullptr;
    const CreateFolderViewController* folderState_ = nullptr;
    const MoveViewController* moveState_ = nullptr;
    QPointer<QMenu> actionMenu_;
    QPointer<QMenu> rowMenu_;
};

}  // namespace md
