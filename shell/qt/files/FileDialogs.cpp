/*
 * Builds three dialogs over state objects that they borrow by reference, so each state must
 * outlive its dialog. The rename and folder dialogs fill their fields once from the state and, on
 * confirm, write the fields back before asking it to act. The move dialog has two pages and
 * refills a page from the state each time it turns to it. Cancelling in any of them calls the
 * state's doCancel() and leaves the window open.
 */
#include "shell/qt/files/FileDialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "files/CreateFolderViewController.h"
#include "files/MoveViewController.h"
#include "files/RenameFileViewController.h"
#include "shell/qt/widgets/WindowDialog.h"

namespace md {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Plain text keeps a file name that contains markup, such as "<b>", from being rendered as rich
// text.
QLabel* plainLabel(const QString& content, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The confirm and cancel buttons of a dialog; the confirm button answers Return.
struct ButtonRow {
    QPushButton* confirm;
    QPushButton* cancel;
};

// Connects Cancel only; the caller connects the confirm button to its own state. The box's
// accepted signal is left unconnected, so confirming does not close the dialog. The connection to
// QDialog::reject is a virtual call and reaches each dialog's override.
ButtonRow addButtons(QDialog* dialog, QBoxLayout* layout, const QString& confirmTitle) {
    auto* box = new QDialogButtonBox(dialog);
    // Plain titles: "&" in a name is shown, never taken as a shortcut.
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* confirm = box->addButton(confirmTitle, QDialogButtonBox::AcceptRole);
    confirm->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(box);
    return {confirm, cancel};
}

void prepare(QDialog* dialog, const QString& title) {
    dialog->setWindowTitle(title);
    makeWindowDialog(dialog);
    dialog->setMinimumWidth(360);
}

}  // namespace

RenameFileDialog::RenameFileDialog(RenameFileViewController& state, QWidget* parent)
    : QDialog(parent), state_(state) {
    prepare(this, QStringLiteral("Rename \u201C%1\u201D").arg(text(state_.fileInfo().name)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(text(state_.fileInfo().name), this));
    auto* fields = new QHBoxLayout;
    name_ = new QLineEdit(text(state_.filename), this);
    extension_ = new QLineEdit(text(state_.extension), this);
    extension_->setMaximumWidth(90);
    fields->addWidget(name_, 1);
    fields->addWidget(plainLabel(QStringLiteral("."), this));
    fields->addWidget(extension_);
    layout->addLayout(fields);
    confirm_ = addButtons(this, layout, QStringLiteral("Rename")).confirm;
    // The fields must be copied into the state before doRename(), which takes no arguments. Until
    // then typing changes only the widgets.
    connect(confirm_, &QPushButton::clicked, this, [this] {
        state_.filename = name_->text().toStdString();
        state_.extension = extension_->text().toStdString();
        state_.doRename();
    });
    name_->setFocus();
    name_->selectAll();
}

// Leaves out the base class's reject(), which would hide the dialog: closing is left to the owner.
// Escape and the Cancel button both arrive here.
void RenameFileDialog::reject() { state_.doCancel(); }

FolderDialog::FolderDialog(CreateFolderViewController& state, QWidget* parent)
    : QDialog(parent), state_(state) {
    prepare(this, text(state_.title()));
    auto* layout = new QVBoxLayout(this);
    name_ = new QLineEdit(text(state_.folderName), this);
    layout->addWidget(name_);
    confirm_ = addButtons(this, layout, text(state_.confirmTitle())).confirm;
    // As in the rename dialog, the typed name goes into the state first, then the state acts on
    // it.
    connect(confirm_, &QPushButton::clicked, this, [this] {
        state_.folderName = name_->text().toStdString();
        state_.doFolderRename();
    });
    name_->setFocus();
    name_->selectAll();
}

void FolderDialog::reject() { state_.doCancel(); }

// The order in which the pages are added fixes their indexes: 0 for the files, 1 for the folders.
// showFiles(), showFolders() and choosingFolder() rely on these numbers.
MoveDialog::MoveDialog(MoveViewController& state, QWidget* parent)
    : QDialog(parent), state_(state) {
    prepare(this, QStringLiteral("Move Files"));
    setMinimumHeight(360);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);

    auto* filesPage = new QWidget(pages_);
    auto* filesLayout = new QVBoxLayout(filesPage);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->addWidget(plainLabel(QStringLiteral("Choose the files to move:"), filesPage));
    files_ = new QListWidget(filesPage);
    filesLayout->addWidget(files_, 1);
    ButtonRow filesButtons = addButtons(this, filesLayout, QStringLiteral("Move"));
    move_ = filesButtons.confirm;
    pages_->addWidget(filesPage);

    auto* foldersPage = new QWidget(pages_);
    auto* foldersLayout = new QVBoxLayout(foldersPage);
    foldersLayout->setContentsMargins(0, 0, 0, 0);
    foldersLayout->addWidget(plainLabel(QStringLiteral("Move them to:"), foldersPage));
    folders_ = new QListWidget(foldersPage);
    foldersLayout->addWidget(folders_, 1);
    // Built by hand rather than with addButtons(), because the reject-role button here goes back a
    // page instead of cancelling the dialog.
    auto* foldersButtons = new QDialogButtonBox(foldersPage);
    QPushButton* back =
        foldersButtons->addButton(QStringLiteral("Back"), QDialogButtonBox::RejectRole);
    choose_ = foldersButtons->addButton(QStringLiteral("Move Here"), QDialogButtonBox::AcceptRole);
    foldersLayout->addWidget(foldersButtons);
    pages_->addWidget(foldersPage);

    // The list row is passed on as the state's row, which holds because showFiles() adds one item
    // per row in the same order.
    connect(files_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        state_.cellChecked(files_->row(item), item->checkState() == Qt::Checked);
    });
    // The state is told first, since showFolders() draws the chooser it holds. With no chooser the
    // files page stays in front.
    connect(move_, &QPushButton::clicked, this, [this] {
        state_.moveFiles();
        showFolders();
    });
    connect(back, &QPushButton::clicked, this, [this] {
        state_.popFolders();
        showFiles();
    });
    // Shared by the button and a double click. currentRow() is -1 in an empty list, so nothing is
    // chosen then.
    auto choose = [this] {
        FoldersViewController* chooser = state_.moveToFoldersViewController();
        int row = folders_->currentRow();
        if (chooser && row >= 0) chooser->didSelectRow(static_cast<size_t>(row));
    };
    connect(choose_, &QPushButton::clicked, this, choose);
    connect(folders_, &QListWidget::itemDoubleClicked, this, choose);
    // The files page is filled first so that it is ready to show if there is no folder chooser.
    showFiles();
    // "Move to…" on chosen files opens on the folder chooser; Back still shows the list.
    showFolders();
}

bool MoveDialog::choosingFolder() const { return pages_->currentIndex() == 1; }

void MoveDialog::showFiles() {
    // Setting flags and check states emits itemChanged, which would report each row back to the
    // state as if the user had ticked it.
    QSignalBlocker quiet(files_);
    files_->clear();
    for (size_t i = 0; i < state_.rowCount(); ++i) {
        ExportTableViewCell cell = state_.cellForRow(i);
        auto* item = new QListWidgetItem(text(cell.fileName + "\n" + cell.fileInfo), files_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(cell.checked ? Qt::Checked : Qt::Unchecked);
    }
    files_->setCurrentRow(0);
    pages_->setCurrentIndex(0);
    // Exactly one confirm button is the default, the one on the visible page, so Return never
    // presses a button on the hidden page.
    move_->setDefault(true);
    choose_->setDefault(false);
    files_->setFocus();
}

// Without a chooser it returns before touching anything, leaving the page and the default button
// as they were. Otherwise items are added in the chooser's order, so a list row can be handed to
// didSelectRow() unchanged.
void MoveDialog::showFolders() {
    FoldersViewController* chooser = state_.moveToFoldersViewController();
    if (!chooser) return;
    folders_->clear();
    for (size_t i = 0; i < chooser->folders().size(); ++i)
        folders_->addItem(text(chooser->titleForRow(i)));
    folders_->setCurrentRow(0);
    pages_->setCurrentIndex(1);
    move_->setDefault(false);
    choose_->setDefault(true);
    folders_->setFocus();
}

void MoveDialog::reject() { state_.doCancel(); }

}  // namespace md
