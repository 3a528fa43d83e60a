/*
 * Builds the files screen around a FilesPane: the bar with the parent button and the action menu,
 * the sorted table, the undo notice and the footer. User actions go to the pane or its trash, and
 * changes come back through their onChange callbacks, which this view wraps and which end in
 * refresh(). That updates the labels, lets the model apply the new listing and opens or closes
 * dialogs to match the pane's state. Selections and menu actions are carried as paths, because row
 * numbers change with sorting and re-reading. The pane must outlive the view, whose destructor
 * puts the earlier callbacks back.
 */
#include "shell/qt/files/FilesView.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "conversion/ConversionFlow.h"
#include "downloads/DownloadProgressCell.h"
#include "files/FileUtils.h"
#include "files/FilesPane.h"
#include "shell/qt/files/FileDialogs.h"
#include "shell/qt/files/FilesRowDelegate.h"
#include "shell/qt/files/FilesTableModel.h"
#include "shell/qt/widgets/Artwork.h"

namespace md {
namespace {

// The pane's sheet items the list keeps in its menu button; rename, move and delete are acts on
// the chosen rows instead.
constexpr int kMenuSheetItems[] = {0, 4, 5};

// Left to itself a label guesses the format, and a folder named "<b>x</b>" would be shown as bold
// text.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Closes a dialog whose core state is gone. It may be answering a press right now, so it is
// hidden at once (no more input reaches it) and deleted later.
template <typename Dialog>
void closeDialog(QPointer<Dialog>& dialog) {
    if (!dialog) return;
    dialog->hide();
    dialog->deleteLater();
    // The pointer would clear itself only once the deferred deletion has run; until then it would
    // still lead to the hidden dialog.
    dialog = nullptr;
}

// Opens the dialog of a core state that appeared, closes the one whose state went: a new state
// means a new dialog.
template <typename Dialog, typename State>
void syncDialog(QPointer<Dialog>& dialog, const State*& shown, State* current, QWidget* parent) {
    // States are told apart by address, so the many refreshes that find the same state leave its
    // open dialog alone.
    if (current == shown) return;
    closeDialog(dialog);
    // Noted before the dialog is built, so a refresh() set off by opening it returns at the test
    // above and does not open a second one.
    shown = current;
    if (!current) return;
    dialog = new Dialog(*current, parent);
    // open() returns at once, where exec() would hold up the refresh() that led here until the
    // dialog closed.
    dialog->open();
}

// The menu is the context of the connection, so the action goes away with it.
QAction* addItem(QMenu* menu, const QString& title, const char* name, std::function<void()> act) {
    QAction* item = menu->addAction(title);
    item->setObjectName(QLatin1String(name));
    QObject::connect(item, &QAction::triggered, menu, std::move(act));
    return item;
}

}  // namespace

FilesView::FilesView(FilesPane& pane, CellForRow cellForRow, QWidget* parent)
    : QWidget(parent), pane_(pane) {
    setAcceptDrops(true);
    up_ = new QToolButton(this);
    up_->setIcon(Artwork::icon("upfolder.png"));
    up_->setToolTip(QStringLiteral("Parent Folder (Alt+Up)"));
    up_->setAutoRaise(true);
    header_ = plainLabel(this);
    QFont headerFont = header_->font();
    headerFont.setBold(true);
    header_->setFont(headerFont);
    action_ = new QPushButton(QStringLiteral("Folder"), this);
    action_->setToolTip(QStringLiteral("Create a folder, save videos, play several videos"));

    model_ = new FilesTableModel(pane_, std::move(cellForRow), this);
    proxy_ = new FilesSortProxy(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(FilesTableModel::SortRole);
    // Rows the model appends or changes move to their sorted place without a further call to sort.
    proxy_->setDynamicSortFilter(true);
    table_ = new QTableView(this);
    table_->setModel(proxy_);
    table_->setItemDelegate(new FilesRowDelegate(*model_, table_));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The taller of text and icon decides: the icon's 20 + 8 gives at least 28 pixels, and a font
    // 22 pixels high gives 32.
    table_->verticalHeader()->setDefaultSectionSize(
        std::max(table_->fontMetrics().height() + 10, FilesRowDelegate::kIconSize + 8));
    QHeaderView* columns = table_->horizontalHeader();
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Name takes the width the other columns leave, so the table fills the view without a
    // stretched last column.
    columns->setSectionResizeMode(FilesTableModel::Name, QHeaderView::Stretch);
    // Room for the widest usual value of each column, in the list's font.
    QFontMetrics metrics = table_->fontMetrics();
    auto room = [&metrics](const QString& sample) {
        return metrics.horizontalAdvance(sample) + 32;
    };
    columns->resizeSection(FilesTableModel::Size, room(QStringLiteral("999.9 MB")));
    // The sample date has two digits in month, day, hour and minute, which makes it about as wide
    // as a date gets.
    columns->resizeSection(
        FilesTableModel::Modified,
        room(FilesTableModel::modifiedText(QDateTime(QDate(2026, 12, 28), QTime(23, 58)))));
    columns->resizeSection(FilesTableModel::Kind, room(QStringLiteral("Partial download")));
    columns->setSectionsMovable(true);
    columns->setHighlightSections(false);
    table_->setSortingEnabled(true);
    // Enabling sorting sorts by whatever column the header marks at that moment, so the starting
    // column is set explicitly.
    table_->sortByColumn(FilesTableModel::Name, Qt::AscendingOrder);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Names are not edited in place; a rename goes through the pane and its dialog.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table starts drags but takes no drops, which leaves them to the drop handlers of this
    // widget.
    table_->setDragDropMode(QAbstractItemView::DragOnly);
    table_->setDefaultDropAction(Qt::CopyAction);
    table_->setWordWrap(false);
    // Tab moves on to the next widget instead of walking through the cells.
    table_->setTabKeyNavigation(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sees the table's keys before the table does, which is how Delete, F2 and
    // Backspace get their meaning here.
    table_->installEventFilter(this);

    notice_ = new QWidget(this);
    noticeText_ = plainLabel(notice_);
    undo_ = new QPushButton(QStringLiteral("Undo"), notice_);
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(10, 2, 10, 2);
    noticeRow->addWidget(noticeText_, 1);
    noticeRow->addWidget(undo_);
    notice_->hide();

    footer_ = plainLabel(this);
    footer_->setAlignment(Qt::AlignCenter);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(6, 0, 10, 0);
    top->addWidget(up_);
    top->addWidget(header_, 1);
    top->addWidget(action_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    layout->addWidget(notice_);
    layout->addWidget(footer_);

    connect(up_, &QToolButton::clicked, this, &FilesView::goUp);
    connect(action_, &QPushButton::clicked, this, &FilesView::openActionMenu);
    connect(undo_, &QPushButton::clicked, this, [this] { pane_.trash().undo(); });
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    // Undo answers only while the focus is inside this view, so the same keys keep their meaning
    // in the rest of the window.
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undoKey, &QShortcut::activated, this, [this] { pane_.trash().undo(); });
    connect(table_, &QTableView::activated, this, [this](const QModelIndex& index) {
        // The index belongs to the proxy, but the proxy passes roles through, so the path can be
        // read without mapping the row.
        QString path = index.data(FilesTableModel::PathRole).toString();
        if (!path.isEmpty()) pane_.didSelectRow(path.toStdString());
    });
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position is relative to the viewport, below the column header, so it is mapped from
        // there and not from the table. A click on empty space opens no menu.
        QModelIndex index = table_->indexAt(at);
        if (index.isValid()) openRowMenu(index.row(), table_->viewport()->mapToGlobal(at));
    });

    // Whoever listened before is kept and called first, so the view adds itself without cutting
    // others off.
    previousOnChange_ = pane_.onChange;
    pane_.onChange = [this] {
        if (previousOnChange_) previousOnChange_();
        refresh();
    };
    previousTrashOnChange_ = pane_.trash().onChange;
    pane_.trash().onChange = [this] {
        if (previousTrashOnChange_) previousTrashOnChange_();
        refresh();
    };
    // The callbacks report changes only, so the present state has to be read once by hand.
    refresh();
}

// Both callbacks capture this view and must not stay behind. Putting the old ones back overwrites
// whatever is set now, so if several objects wrap the same pane they have to be destroyed in the
// reverse order.
FilesView::~FilesView() {
    pane_.onChange = previousOnChange_;
    pane_.trash().onChange = previousTrashOnChange_;
}

void FilesView::refresh() {
    header_->setText(QString::fromStdString(pane_.headerText()));
    footer_->setText(QString::fromStdString(pane_.footerText()));
    action_->setEnabled(pane_.actionButtonEnabled());
    // The parent entry is a folder with a flag other than kPlain at the front of the listing. An
    // empty listing or an ordinary first entry means there is nowhere to go up to; the test for
    // empty comes first because front() needs an element.
    bool atTop = pane_.files().empty() || !pane_.files().front().isDir ||
                 pane_.files().front().flag == FileInfo::kPlain;
    up_->setEnabled(!atTop);
    model_->update();
    noticeText_->setText(QString::fromStdString(pane_.trash().notice()));
    notice_->setVisible(pane_.trash().canUndo());
    syncDialogs();
}

std::vector<std::string> FilesView::selectedPaths() const {
    std::vector<std::string> paths;
    QModelIndexList rows = table_->selectionModel()->selectedRows(FilesTableModel::Name);
    // The selection comes in no promised order. Sorted by proxy row, the paths follow the screen
    // and the first one is the topmost.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows)
        paths.push_back(index.data(FilesTableModel::PathRole).toString().toStdString());
    return paths;
}

void FilesView::select(const std::vector<std::string>& paths) {
    QItemSelection chosen;
    for (const std::string& path : paths) {
        int row = model_->rowOf(QString::fromStdString(path));
        // Paths that are not in the list are skipped, so a list of unknown paths simply clears the
        // selection.
        if (row < 0) continue;
        QModelIndex at = proxy_->mapFromSource(model_->index(row, 0));
        // The range spans from the first to the last column, since a row counts as selected only
        // with all its cells.
        chosen.select(at, at.siblingAtColumn(FilesTableModel::ColumnCount - 1));
    }
    table_->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    // Moves the keyboard's starting point to the chosen rows. NoUpdate keeps this from altering
    // the selection just made.
    if (!chosen.isEmpty())
        table_->selectionModel()->setCurrentIndex(chosen.indexes().front(),
                                                  QItemSelectionModel::NoUpdate);
}

// Works on the row with the keyboard focus, which need not be the only one selected.
void FilesView::openCurrent() {
    QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return;
    QString path = current.data(FilesTableModel::PathRole).toString();
    if (!path.isEmpty()) pane_.didSelectRow(path.toStdString());
}

void FilesView::renameSelected() {
    std::vector<std::string> paths = selectedPaths();
    // A rename takes exactly one entry; with none or several chosen the key does nothing.
    if (paths.size() == 1) pane_.renameFile(paths.front());
}

void FilesView::trashSelected() {
    std::vector<std::string> paths = selectedPaths();
    if (paths.empty()) return;
    // Starts past the last row so that the minimum finds the topmost chosen one. It has to be read
    // before the move, which takes these rows out.
    int first = proxy_->rowCount();
    for (const QModelIndex& row : table_->selectionModel()->selectedRows())
        first = std::min(first, row.row());
    pane_.trash().moveToTrash(paths);
    // As in a file manager, the row that takes the first thrown row's place is chosen next.
    int rows = proxy_->rowCount();
    // Depends on the pane's callback having updated the model during moveToTrash(). If all the
    // paths are still listed, nothing was thrown and the selection stays as it is.
    bool thrown = std::any_of(paths.begin(), paths.end(), [this](const std::string& path) {
        return model_->rowOf(QString::fromStdString(path)) < 0;
    });
    if (rows == 0 || !thrown) return;
    // With rows 3 and 5 of ten gone, eight are left and row 3 is the old row 4. With rows 8 and 9
    // gone, the minimum of 8 and 7 picks the new last row.
    QModelIndex next = proxy_->index(std::min(first, rows - 1), FilesTableModel::Name);
    table_->selectionModel()->setCurrentIndex(
        next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FilesView::deleteSelectedForGood() {
    std::vector<std::string> paths = selectedPaths();
    if (!paths.empty()) pane_.trash().deleteForGood(paths);
}

void FilesView::goUp() {
    // The keys call this too, even while the button is disabled, so the test must be repeated
    // here. Without it row 0 could be an ordinary entry and would be opened.
    if (!up_->isEnabled()) return;
    // Row 0 of the pane is the parent entry, which the table leaves out. The explicit type selects
    // the overload that takes a row number.
    pane_.didSelectRow(size_t{0});
}

// Qt offers a key first as ShortcutOverride and then, if that was accepted, as KeyPress. The same
// matching runs for both, but the action runs for the press alone, so one stroke acts once.
bool FilesView::eventFilter(QObject* watched, QEvent* event) {
    bool press = event->type() == QEvent::KeyPress;
    if (watched == table_ && (press || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys on the number pad carry a modifier of their own; without removing it the pad's
        // Enter would not match NoModifier.
        Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        std::function<void()> act;
        if (key->key() == Qt::Key_F2 && mods == Qt::NoModifier) {
            act = [this] { renameSelected(); };
        } else if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
            act = [this] { trashSelected(); };
        } else if (key->key() == Qt::Key_Delete && mods == Qt::ShiftModifier) {
            act = [this] { deleteSelectedForGood(); };
        } else if ((key->key() == Qt::Key_Backspace && mods == Qt::NoModifier) ||
                   (key->key() == Qt::Key_Up && mods == Qt::AltModifier)) {
            act = [this] { goUp(); };
        } else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                   mods == Qt::NoModifier) {
            act = [this] { openCurrent(); };
        }
        if (act && !press) {
            // The list's own keys win over the window's shortcuts while it has the focus
            // (Shift+Delete is also "Cut").
            event->accept();
            return true;
        }
        if (act) {
            act();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QByteArray FilesView::headerState() const { return table_->horizontalHeader()->saveState(); }

// The saved state brings back the columns' widths and order and the sort mark. An empty one leaves
// the constructor's layout in place.
void FilesView::restoreHeaderState(const QByteArray& state) {
    if (!state.isEmpty()) table_->horizontalHeader()->restoreState(state);
}

void FilesView::syncDialogs() {
    syncDialog(renameDialog_, renameState_, pane_.renameFileDialog(), this);
    syncDialog(folderDialog_, folderState_, pane_.folderDialog(), this);
    syncDialog(moveDialog_, moveState_, pane_.moveDialog(), this);
}

void FilesView::openActionMenu() {
    // The answer comes after this function has returned, so the sheet is copied into storage
    // shared by the menu's callbacks.
    auto sheet = std::make_shared<Choice>(pane_.actionSheet());
    // Shared by all copies of the lambda, so the first answer counts. When an item is chosen, its
    // answer sets the flag and the cancel queued by the hiding menu finds it set and does nothing.
    auto answered = std::make_shared<bool>(false);
    auto answer = [sheet, answered](int index, const std::string& button) {
        if (*answered) return;
        *answered = true;
        ChoiceAnswer reply;
        reply.tag = sheet->tag;
        reply.index = index;
        reply.button = button;
        if (sheet->onAnswer) sheet->onAnswer(reply);
    };
    auto* menu = new QMenu(this);
    // Deletion is deferred because the chosen item is triggered after the menu has begun to hide.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    for (int i : kMenuSheetItems) {
        // A sheet with fewer buttons just yields a shorter menu.
        if (i >= static_cast<int>(sheet->buttons.size())) continue;
        const std::string& title = sheet->buttons[static_cast<size_t>(i)];
        // addAction with a plain text: an "&" would otherwise be taken as a shortcut.
        QAction* item = menu->addAction(
            QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The answer carries the index in the sheet and not the place in the menu: the third item
        // reports 5, not 2.
        connect(item, &QAction::triggered, this, [answer, i, title] { answer(i, title); });
    }
    // A menu closed without a choice answers "Cancel". The chosen item is triggered only after
    // the menu has hidden, so the check waits a turn.
    connect(menu, &QMenu::aboutToHide, this, [this, answer, sheet] {
        QTimer::singleShot(0, this,
                           [answer, sheet] { answer(ChoiceAnswer::kCancel, sheet->cancelButton); });
    });
    actionMenu_ = menu;
    menu->popup(action_->mapToGlobal(QPoint(0, action_->height())));
}

QMenu* FilesView::openRowMenu(int proxyRow, const QPoint& globalPosition) {
    if (proxyRow < 0 || proxyRow >= proxy_->rowCount()) return nullptr;
    QModelIndex clicked = proxy_->index(proxyRow, FilesTableModel::Name);
    // A click outside the selection makes that row the selection, while a click inside it keeps
    // all chosen rows for the menu.
    if (!table_->selectionModel()->isRowSelected(proxyRow, {})) {
        table_->selectionModel()->select(
            clicked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table_->selectionModel()->setCurrentIndex(clicked, QItemSelectionModel::NoUpdate);
    }
    std::vector<std::string> paths = selectedPaths();
    if (paths.empty()) return nullptr;
    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);

    // Every item carries the paths chosen now: the folder may be re-read while the menu is open.
    const std::string first = paths.front();
    DownloadProgressCell* cell = model_->cellAt(model_->rowOf(QString::fromStdString(first)));
    const FileInfo* entry = pane_.entry(first);
    bool single = paths.size() == 1;
    // A single download gets its two controls and returns here, so the items for renaming, moving
    // and deleting are not offered.
    if (single && cell) {
        addItem(menu,
                cell->pauseAction() == DownloadProgressCell::PauseAction::Pause
                    ? QStringLiteral("Pause")
                : cell->pauseAction() == DownloadProgressCell::PauseAction::Resume
                    ? QStringLiteral("Resume")
                    : QStringLiteral("Retry"),
                "pause", [this, first] {
                    // The cell is looked up again when the item is chosen, as the download may
                    // have left the list meanwhile; rowOf() then gives -1 and cellAt() null.
                    if (auto* now = model_->cellAt(model_->rowOf(QString::fromStdString(first))))
                        now->pressPauseButton();
                });
        addItem(menu, QStringLiteral("Cancel Download"), "cancel", [this, first] {
            if (auto* now = model_->cellAt(model_->rowOf(QString::fromStdString(first))))
                now->pressCancelButton();
        });
        rowMenu_ = menu;
        menu->popup(globalPosition);
        return menu;
    }
    if (single && entry) {
        addItem(menu, QStringLiteral("Open"), "open", [this, first] { pane_.didSelectRow(first); });
        // Folders and partial downloads can be opened and renamed but get no Play, Convert or
        // Extract.
        bool media = !entry->isDir && !entry->isIncompleteDownload();
        if (media && (FileUtils::isMusicFile(entry->name) || FileUtils::isMovieFile(entry->name)))
            addItem(menu, QStringLiteral("Play"), "play", [this, first] {
                // Asks the pane again instead of keeping the entry pointer, which is only used
                // while the menu is being built.
                if (const FileInfo* now = pane_.entry(first)) pane_.playFile(*now);
            });
        // Offered only once a handler is set, and for movies above the size limit; one of exactly
        // that size does not get it.
        if (media && convert_ && FileUtils::isMovieFile(entry->name) &&
            entry->size > ConversionFlow::kMovieGoodSize)
            addItem(menu, QStringLiteral("Convert to Music"), "convert",
                    [this, first] { convert_(first); });
        // Extract hands the archive to the same playFile() as Play does; only the label and the
        // object name differ.
        if (media && FileUtils::isZipFile(entry->name))
            addItem(menu, QStringLiteral("Extract"), "extract", [this, first] {
                if (const FileInfo* now = pane_.entry(first)) pane_.playFile(*now);
            });
        menu->addSeparator();
        addItem(menu, QStringLiteral("Rename\u2026"), "rename",
                [this, first] { pane_.renameFile(first); });
    }
    // A path the pane no longer knows counts as no file, so one missing entry or one folder among
    // the chosen hides the move.
    bool filesOnly = std::all_of(paths.begin(), paths.end(), [this](const std::string& path) {
        const FileInfo* chosen = pane_.entry(path);
        return chosen && !chosen->isDir;
    });
    if (filesOnly)
        addItem(menu, QStringLiteral("Move to\u2026"), "move",
                [this, paths] { pane_.moveEntries(paths); });
    menu->addSeparator();
    addItem(menu, QStringLiteral("Move to Trash"), "trash",
            [this, paths] { pane_.trash().moveToTrash(paths); });
    addItem(menu, QStringLiteral("Delete for Good\u2026"), "delete",
            [this, paths] { pane_.trash().deleteForGood(paths); });
    menu->addSeparator();
    addItem(menu, QStringLiteral("Show in File Manager"), "show",
            [this, paths] { showInFileManager(paths); });
    rowMenu_ = menu;
    menu->popup(globalPosition);
    return menu;
}

// Needs at least one path, because the fallback reads the first; openRowMenu() returns before
// building the menu when there is none.
void FilesView::showInFileManager(const std::vector<std::string>& paths) {
    QStringList uris;
    for (const std::string& path : paths)
        uris << QUrl::fromLocalFile(QString::fromStdString(path)).toString();
    // The file manager's own interface points at the entries; without one, their folder opens.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Waits for the reply, for at most 3000 milliseconds, because it decides whether the fallback
    // is needed. An error, a timeout or a missing service all end in something other than a
    // ReplyMessage.
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    // The fallback opens a single folder, taken from the first path.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromStdString(FileInfo::fileInfoFor(paths.front()).path)));
}

void FilesView::importUrls(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // Web addresses were dropped above; if nothing local remains, the pane is not called.
    if (!paths.empty()) pane_.importFiles(paths);
}

void FilesView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag out of this list dropped back on it would copy each file beside itself.
    if (event->source() == table_) {
        event->ignore();
        return;
    }
    for (const QUrl& url : event->mimeData()->urls()) {
        // One local file is enough to accept the drag, as importUrls() leaves the others out when
        // it is dropped.
        if (url.isLocalFile()) {
            // The action is forced to copy before accepting. A source that proposed a move might
            // otherwise remove its own files after the drop.
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
    }
    event->ignore();
}

void FilesView::dragMoveEvent(QDragMoveEvent* event) {
    // Runs for each movement of the pointer, so it repeats the cheap tests and leaves the search
    // for a local file to dragEnterEvent().
    if (event->source() != table_ && event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FilesView::dropEvent(QDropEvent* event) {
    if (event->source() == table_ || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Tells the source that its files were copied, before the import begins.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    importUrls(event->mimeData()->urls());
}

}  // namespace md
