#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "shell/qt/files/FileDialogs.h"

class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
class QUrl;

namespace md {

class DownloadProgressCell;
class FilesPane;
class FilesSortProxy;
class FilesTableModel;
class CreateFolderViewController;
class MoveViewController;
class RenameFileViewController;

// The files pane on the desktop as a file list: the folder's name with a way up, a table with
// Name, Size, Modified and Kind (sorted by a header click, folders first, the running
// downloads' progress rows on top), several rows chosen at once, a context menu of what applies
// to them, drag and drop both ways, a notice with Undo after a move to the trash, and the free
// space below. Rename, move and delete act on the chosen rows rather than through the pane's
// modes; every act names its entries by path. The pane's dialogs open window-modal.
// Main thread only.
//
// Keys in the list: Return opens, F2 renames, Delete moves to the trash, Shift+Delete deletes
// for good (asking), Ctrl+A chooses all, Backspace and Alt+Up go to the parent folder.
//
// The view follows the pane's and the trash's changes through their onChange (calling
// whatever observer was set before) and puts those observers back when it goes.
class FilesView final : public QWidget {
    Q_OBJECT

  public:
    using CellForRow = std::function<DownloadProgressCell*(size_t row)>;
    using Convert = std::function<void(const std::string& path)>;

    FilesView(FilesPane& pane, CellForRow cellForRow, QWidget* parent = nullptr);
    ~FilesView() override;

    // "Convert to Music" in the row menu; the menu leaves it out while none is set.
    void setConvert(Convert convert) { convert_ = std::move(convert); }

    // Redraws everything from the pane: rows, header, footer, notice and open dialogs.
    void refresh();

    QLabel* header() const { return header_; }
    QLabel* footer() const { return footer_; }
    QTableView* table() const { return table_; }
    FilesTableModel* model() const { return model_; }
    FilesSortProxy* proxy() const { return proxy_; }
    QToolButton* upButton() const { return up_; }
    QPushButton* actionButton() const { return action_; }
    QWidget* noticeBar() const { return notice_; }
    QLabel* noticeText() const { return noticeText_; }
    QPushButton* undoButton() const { return undo_; }
    // The open dialogs; null when none.
    RenameFileDialog* renameDialog() const { return renameDialog_; }
    FolderDialog* folderDialog() const { return folderDialog_; }
    MoveDialog* moveDialog() const { return moveDialog_; }
    // The open menus; null when none.
    QMenu* actionMenu() const { return actionMenu_; }
    QMenu* rowMenu() const { return rowMenu_; }

    // The chosen entries' paths, in the list's order.
    std::vector<std::string> selectedPaths() const;
    // Chooses the entries at these paths alone.
    void select(const std::vector<std::string>& paths);
    // The context menu for the chosen rows (the row at `row` chosen first when it is not),
    // shown without waiting; null when nothing is chosen.
    QMenu* openRowMenu(int proxyRow, const QPoint& globalPosition);
    // Copies the local files among `urls` into the current folder.
    void importUrls(const QList<QUrl>& urls);

    // The acts of the list's keys and menu, on the chosen entries.
    void openCurrent();
    void renameSelected();
    void trashSelected();
    void deleteSelectedForGood();
    void goUp();

    // The header's layout (widths, order, sort column) to keep between runs.
    QByteArray headerState() const;
    void restoreHeaderState(const QByteArray& state);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void openActionMenu();
    void showInFileManager(const std::vector<std::string>& paths);
    void syncDialogs();

    FilesPane& pane_;
    Convert convert_;
    std::function<void()> previousOnChange_;
    std::function<void()> previousTrashOnChange_;
    QLabel* header_;
    QLabel* footer_;
    QTableView* table_;
    FilesTableModel* model_;
    FilesSortProxy* proxy_;
    QToolButton* up_;
    QPushButton* action_;
    QWidget* notice_;
    QLabel* noticeText_;
    QPushButton* undo_;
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
