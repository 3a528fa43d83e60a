/*
 * Holds the key table as static data and fills a two-column tree from it when the dialog is built.
 * The rows are display text only: nothing here binds a key, so a shortcut changed elsewhere needs
 * its row changed too. The constructor walks the table once from top to bottom, so the order of
 * the rows is the order on screen.
 */
#include "shell/qt/window/KeyboardShortcuts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include "shell/qt/widgets/WindowDialog.h"

namespace md {

const std::vector<KeyRow>& keyTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Rows of one group must stand together: a "Page" row put after the "Files" rows would
    // get a second "Page" heading.
    static const std::vector<KeyRow> rows = {
        {"Window", "Ctrl+Q", "Quit"},
        {"Window", "Ctrl+,", "Settings"},
        {"Window", "F1", "Help"},
        {"Window", "Ctrl+?", "Keyboard shortcuts"},
        {"Window", "Ctrl+J", "Show the files, and back to the page"},
        {"Window", "Tab, Shift+Tab", "Move the keyboard focus"},
        {"Tabs", "Ctrl+T", "New tab"},
        {"Tabs", "Ctrl+W", "Close the tab"},
        {"Tabs", "Ctrl+Tab, Ctrl+Page Down", "Next tab"},
        {"Tabs", "Ctrl+Shift+Tab, Ctrl+Page Up", "Previous tab"},
        {"Tabs", "Alt+1 … Alt+5", "The first … fifth tab"},
        {"Page", "Ctrl+L", "Address field"},
        {"Page", "Ctrl+K", "Search field"},
        {"Page", "Alt+Left, Alt+Right", "Back, forward"},
        {"Page", "F5", "Reload"},
        {"Page", "Escape", "Stop typing in a field"},
        {"Links", "Ctrl+Shift+L", "The links list"},
        {"Links", "Typing", "Show only the links that contain the text"},
        {"Links", "Return", "Download the selected link"},
        {"Links", "Delete", "Remove the selected link from the list"},
        {"Files", "Return", "Open"},
        {"Files", "F2", "Rename"},
        {"Files", "Delete", "Move to the trash"},
        {"Files", "Shift+Delete", "Delete for good (asks first)"},
        {"Files", "Ctrl+A", "Select all"},
        {"Files", "Backspace, Alt+Up", "The folder above"},
    };
    return rows;
}

KeyboardShortcuts::KeyboardShortcuts(QWidget* window) : QDialog(window) {
    setWindowTitle(tr("Keyboard Shortcuts"));
    makeWindowDialog(this, false);
    // Closing deletes the dialog, so it has to be made with new, and a pointer kept to it dangles
    // afterwards unless it is a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* tree = new QTreeWidget(this);
    tree->setColumnCount(2);
    tree->setHeaderLabels({tr("Keys"), tr("Action")});
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    QTreeWidgetItem* group = nullptr;
    for (const KeyRow& row : keyTable()) {
        // A heading starts where the group text differs from the heading above: the first six rows
        // share "Window", the seventh opens "Tabs".
        if (!group || group->text(0) != QString::fromUtf8(row.group)) {
            group = new QTreeWidgetItem(tree, {QString::fromUtf8(row.group)});
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            group->setFirstColumnSpanned(true);
        }
        // Key rows are siblings of their heading, not children, so nothing has to be expanded to
        // be seen.
        new QTreeWidgetItem(tree, {QString::fromUtf8(row.keys), QString::fromUtf8(row.does)});
    }
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(tree);
    column->addWidget(buttons);
    resize(520, 620);
}

}  // namespace md
