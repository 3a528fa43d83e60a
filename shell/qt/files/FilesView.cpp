#include "shell/qt/files/FilesView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "downloads/DownloadProgressCell.h"
#include "files/FilesPane.h"
#include "shell/qt/files/DownloadRowView.h"
#include "shell/qt/files/FileDialogs.h"
#include "shell/qt/files/FilesRowModel.h"

namespace md {
namespace {

constexpr int kAccessoryWidth = 96;

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A button standing in the accessory column of a row, centred in it.
QWidget* accessoryButton(QWidget* parent, const QString& title, bool destructive,
                         std::function<void()> pressed) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(6, 0, 6, 0);
    auto* button = new QPushButton(title, holder);
    button->setObjectName(title);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    if (destructive) button->setStyleSheet(QStringLiteral("QPushButton { color: #c62828; }"));
    QObject::connect(button, &QPushButton::clicked, holder, std::move(pressed));
    layout->addWidget(button);
    return holder;
}

// Closes a dialog whose core state is gone. It may be answering a press right now, so it is
// hidden at once (no more input reaches it) and deleted later.
template <typename Dialog>
void closeDialog(QPointer<Dialog>& dialog) {
    if (!dialog) return;
    dialog->hide();
    dialog->deleteLater();
    dialog = nullptr;
}

// Opens the dialog of a core state that appeared, closes the one whose state went: a new state
// means a new dialog.
template <typename Dialog, typename State>
void syncDialog(QPointer<Dialog>& dialog, const State*& shown, State* current, QWidget* parent) {
    if (current == shown) return;
    closeDialog(dialog);
    shown = current;
    if (!current) return;
    dialog = new Dialog(*current, parent);
    dialog->open();
}

}  // namespace

FilesView::FilesView(FilesPane& pane, CellForRow cellForRow, QWidget* parent)
    : QWidget(parent), pane_(pane), cellForRow_(std::move(cellForRow)) {
    setAcceptDrops(true);
    header_ = plainLabel(this);
    QFont headerFont = header_->font();
    headerFont.setBold(true);
    header_->setFont(headerFont);
    action_ = new QPushButton(QStringLiteral("Actions"), this);
    done_ = new QPushButton(QStringLiteral("Done"), this);

    model_ = new FilesRowModel(pane_, this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setItemDelegate(new FilesRowDelegate(table_));
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(FilesRowModel::kEntryColumn,
                                                     QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(FilesRowModel::kAccessoryColumn,
                                                     QHeaderView::Fixed);
    table_->horizontalHeader()->resizeSection(FilesRowModel::kAccessoryColumn, kAccessoryWidth);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(FilesRowDelegate::kRowHeight);
    table_->setShowGrid(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);

    footer_ = plainLabel(this);
    footer_->setAlignment(Qt::AlignCenter);

    auto* top = new QHBoxLayout;
    top->addWidget(header_, 1);
    top->addWidget(done_);
    top->addWidget(action_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    top->setContentsMargins(10, 0, 10, 0);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    layout->addWidget(footer_);

    connect(action_, &QPushButton::clicked, this, &FilesView::openActionMenu);
    connect(done_, &QPushButton::clicked, this, [this] { pane_.doRenameDownloads(); });
    connect(table_, &QTableView::activated, this, [this](const QModelIndex& index) {
        // In delete mode the rows carry their delete controls and are not opened.
        if (index.isValid() && !pane_.tableEditing())
            pane_.didSelectRow(static_cast<size_t>(index.row()));
    });
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        QModelIndex index = table_->indexAt(at);
        if (index.isValid()) openRowMenu(index.row(), table_->viewport()->mapToGlobal(at));
    });

    previousOnChange_ = pane_.onChange;
    pane_.onChange = [this] {
        if (previousOnChange_) previousOnChange_();
        refresh();
    };
    refresh();
}

FilesView::~FilesView() {
    unbindRows();
    pane_.onChange = previousOnChange_;
}

void FilesView::refresh() {
    header_->setText(QString::fromStdString(pane_.headerText()));
    footer_->setText(QString::fromStdString(pane_.footerText()));
    action_->setEnabled(pane_.actionButtonEnabled());
    done_->setVisible(!pane_.cancelDownloadsButtonHidden());
    unbindRows();
    model_->reload();
    placeRowWidgets();
    syncDialogs();
}

QWidget* FilesView::rowWidget(int row) const {
    QWidget* spanning = table_->indexWidget(model_->index(row, FilesRowModel::kEntryColumn));
    return spanning ? spanning
                    : table_->indexWidget(model_->index(row, FilesRowModel::kAccessoryColumn));
}

void FilesView::placeRowWidgets() {
    table_->clearSpans();
    for (int row = 0; row < model_->rowCount(); ++row) {
        const FilesPane::Row& entry = model_->paneRow(row);
        if (entry.download) {
            DownloadProgressCell* cell =
                cellForRow_ ? cellForRow_(static_cast<size_t>(row)) : nullptr;
            if (!cell) continue;
            auto* view = new DownloadRowView;
            view->bind(cell);
            table_->setSpan(row, FilesRowModel::kEntryColumn, 1, 2);
            table_->setIndexWidget(model_->index(row, FilesRowModel::kEntryColumn), view);
            downloadRows_.emplace_back(view);
            continue;
        }
        QModelIndex accessory = model_->index(row, FilesRowModel::kAccessoryColumn);
        std::string path = pane_.entryPath(static_cast<size_t>(row));
        if (entry.renameButton) {
            table_->setIndexWidget(accessory,
                                   accessoryButton(table_, QStringLiteral("Rename"), false,
                                                   [this, path] { pane_.renameFile(path); }));
        } else if (pane_.tableEditing() && entry.editable) {
            table_->setIndexWidget(accessory,
                                   accessoryButton(table_, QStringLiteral("Delete"), true,
                                                   [this, path] { pane_.commitDelete(path); }));
        }
    }
}

void FilesView::unbindRows() {
    for (QPointer<DownloadRowView>& view : downloadRows_)
        if (view) view->unbind();
    downloadRows_.clear();
}

void FilesView::syncDialogs() {
    syncDialog(renameDialog_, renameState_, pane_.renameFileDialog(), this);
    syncDialog(folderDialog_, folderState_, pane_.folderDialog(), this);
    syncDialog(moveDialog_, moveState_, pane_.moveDialog(), this);
}

void FilesView::openActionMenu() {
    auto sheet = std::make_shared<Choice>(pane_.actionSheet());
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
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    for (size_t i = 0; i < sheet->buttons.size(); ++i) {
        const std::string& title = sheet->buttons[i];
        // addAction with a plain text: an "&" would otherwise be taken as a shortcut.
        QAction* item = menu->addAction(
            QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(item, &QAction::triggered, this,
                [answer, i, title] { answer(static_cast<int>(i), title); });
    }
    if (!sheet->cancelButton.empty()) {
        menu->addSeparator();
        QAction* cancel = menu->addAction(QString::fromStdString(sheet->cancelButton));
        connect(cancel, &QAction::triggered, this,
                [answer, sheet] { answer(ChoiceAnswer::kCancel, sheet->cancelButton); });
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

QMenu* FilesView::openRowMenu(int row, const QPoint& globalPosition) {
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    if (!pane_.willBeginEditingRow(static_cast<size_t>(row))) return nullptr;
    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    // The folder may be re-read while the menu is open (a download's refresh): the entry's path
    // names the clicked file whatever row it has moved to.
    connect(remove, &QAction::triggered, this,
            [this, path = pane_.entryPath(static_cast<size_t>(row))] { pane_.commitDelete(path); });
    rowMenu_ = menu;
    menu->popup(globalPosition);
    return menu;
}

void FilesView::importUrls(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    if (!paths.empty()) pane_.importFiles(paths);
}

void FilesView::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
    }
    event->ignore();
}

void FilesView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FilesView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    importUrls(event->mimeData()->urls());
}

}  // namespace md
