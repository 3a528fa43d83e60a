/*
 * Draws the bookmark rows from the screen controller's state and passes the user's gestures back
 * to it. Clicks, drags and keys call the controller, which decides; after a move or a deletion
 * refresh() reads every row again, so the list widget holds no truth of its own. In a drag Qt
 * moves the item first, and the redraw then brings the list back in line. Opening a row or
 * pressing the edit button redraws nothing here, so refresh() has to be called from outside.
 */
#include "shell/qt/browser/BookmarksView.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/BookmarksViewController.h"
#include "shell/qt/widgets/Artwork.h"

namespace md {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

BookmarksView::BookmarksView(BookmarksViewController& screen, QWidget* parent)
    : QWidget(parent),
      screen_(screen),
      editButton_(new QToolButton),
      deleteButton_(new QToolButton),
      list_(new QListWidget) {
    list_->setIconSize(QSize(32, 32));
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setUniformItemSizes(true);
    // InternalMove also turns dragging on; the refresh() that ends the constructor sets it again
    // from the editing state.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    // Key presses go to the list and not to this widget, so eventFilter() has to see them first.
    list_->installEventFilter(this);
    deleteButton_->setText(tr("Delete"));
    connect(editButton_, &QToolButton::clicked, this, [this] { screen_.editTableBtn(); });
    connect(deleteButton_, &QToolButton::clicked, this, [this] { deleteSelected(); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!screen_.isEditing()) screen_.didSelectRow(static_cast<std::size_t>(list_->row(item)));
    });
    // Moving row 1 behind row 3 reports start 1 and destination 4, and the row ends at 3 because
    // its old place has closed up. Moving row 3 before row 1 reports destination 1, which is
    // already the final place.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int destination) {
                if (refreshing_) return;
                // The model counts the place before which the row goes.
                rowsMoved(start, destination > start ? destination - 1 : destination);
            });
    // Whether the delete button is enabled depends on the current row, so a new selection needs a
    // redraw too.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { refresh(); });

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(deleteButton_);
    bar->addWidget(editButton_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bar);
    column->addWidget(list_, 1);
    refresh();
}

void BookmarksView::refresh() {
    // While this is set, the handler of the model's rowsMoved signal returns early, so a redraw is
    // not taken for a move by the user.
    refreshing_ = true;
    const int current = list_->currentRow();
    // Items are reused: the list is cut or grown at its end to the new count, then every row is
    // filled again. takeItem() hands the item over to the caller, hence the delete.
    const int rows = static_cast<int>(screen_.numberOfRows());
    while (list_->count() > rows) delete list_->takeItem(list_->count() - 1);
    while (list_->count() < rows) list_->addItem(new QListWidgetItem);
    for (int r = 0; r < rows; ++r) {
        const BookmarkRow row = screen_.row(static_cast<std::size_t>(r));
        QListWidgetItem* item = list_->item(r);
        item->setText(text(row.title) + QLatin1Char('\n') + text(row.detail));
        item->setToolTip(text(row.detail));
        item->setIcon(Artwork::icon(row.image));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only the user's own rows are picked up while editing; any row but the add row takes
        // a drop.
        if (screen_.isEditing() && row.editable) flags |= Qt::ItemIsDragEnabled;
        item->setFlags(flags);
    }
    // The selection keeps to a row number and not to a bookmark: after row 2 is deleted, the row
    // that moved up to 2 is current.
    if (current >= 0 && current < rows) list_->setCurrentRow(current);
    editButton_->setText(QString::fromLatin1(screen_.editButtonTitle()));
    deleteButton_->setVisible(screen_.isEditing());
    deleteButton_->setEnabled(screen_.isEditing() &&
                              screen_.canEditRow(static_cast<std::size_t>(list_->currentRow())));
    list_->setDragEnabled(screen_.isEditing());
    refreshing_ = false;
}

void BookmarksView::rowsMoved(int from, int to) {
    // The core decides; the list is redrawn from it either way (a drop on the add row moves
    // nothing).
    screen_.moveRow(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    refresh();
}

// The key filter calls this outside editing as well, so the state is tested here. With no current
// row Qt reports -1, which must not be cast to a huge index.
void BookmarksView::deleteSelected() {
    const int row = list_->currentRow();
    if (row < 0 || !screen_.isEditing()) return;
    screen_.deleteRow(static_cast<std::size_t>(row));
    refresh();
}

bool BookmarksView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            deleteSelected();
            return true;
        }
        // While editing, or with no current row, the key goes on to the list.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !screen_.isEditing() &&
            list_->currentRow() >= 0) {
            screen_.didSelectRow(static_cast<std::size_t>(list_->currentRow()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace md
