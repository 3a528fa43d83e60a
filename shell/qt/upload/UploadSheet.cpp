/*
 * Shows the picker on top of a bridge's stack and passes the user's input back to it. show() keeps
 * the bridge only while its pickers are presented, then draw() fills the title, buttons and list
 * from the top picker. A row tap, Back, Done or Cancel calls into the core and then show() again,
 * since the call may have changed the rows, the top screen or whether there is anything to
 * present. The sheet holds no picker state of its own besides bridge_.
 */
#include "shell/qt/upload/UploadSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/qt/widgets/Artwork.h"
#include "upload/UploadBridge.h"

namespace md {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Grows the list until the index exists and reuses what is there: with 2 items, index 3 adds two.
// Keeping the items lets the current row survive a redraw.
QListWidgetItem* rowItem(QListWidget& list, int index) {
    while (list.count() <= index) list.addItem(new QListWidgetItem);
    return list.item(index);
}

// Sets text, tooltip and icon each time, empty ones included, because a reused item may still show
// a row of another picker.
void setRow(QListWidgetItem& item, const std::string& title, const std::string& detail,
            const std::string& image) {
    item.setText(detail.empty() ? text(title) : text(title) + QLatin1Char('\n') + text(detail));
    item.setToolTip(text(detail));
    item.setIcon(image.empty() ? QIcon() : Artwork::icon(image));
}

}  // namespace

UploadSheet::UploadSheet(QWidget* parent)
    : QDialog(parent),
      back_(new QToolButton),
      title_(new QLabel),
      done_(new QToolButton),
      cancel_(new QToolButton),
      list_(new QListWidget) {
    setWindowTitle(tr("Upload"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(420, 480);
    back_->setText(tr("Back"));
    back_->setIcon(Artwork::icon("back"));
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    done_->setText(tr("Done"));
    cancel_->setText(tr("Cancel"));
    title_->setAlignment(Qt::AlignCenter);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    list_->setIconSize(QSize(32, 32));
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Tolerates a null bridge_, for which show() just keeps the sheet hidden.
    connect(back_, &QToolButton::clicked, this, [this] {
        if (bridge_) bridge_->goBack();
        show(bridge_);
    });
    connect(done_, &QToolButton::clicked, this, [this] { pressBarButton(true); });
    connect(cancel_, &QToolButton::clicked, this, [this] { pressBarButton(false); });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { tapRow(list_->row(item)); });
    // A click is the tap; Return taps the current row (activation would also come with a
    // click on some styles, and tap twice).
    list_->installEventFilter(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(back_);
    bar->addWidget(title_, 1);
    bar->addWidget(done_);
    bar->addWidget(cancel_);
    auto* column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addWidget(list_, 1);
}

// After this call bridge_ is either null or a bridge with presented pickers, which draw() relies
// on. Repeated calls redraw an open sheet in place; open() runs only when it is hidden.
void UploadSheet::show(UploadBridge* bridge) {
    bridge_ = bridge && bridge->pickerStack().presented() ? bridge : nullptr;
    if (!bridge_) {
        if (isVisible()) hide();
        return;
    }
    draw();
    if (!isVisible()) open();
}

void UploadSheet::draw() {
    const PickerStack& stack = bridge_->pickerStack();
    // The bottom screen has nothing to go back to.
    back_->setVisible(stack.screens().size() > 1);
    // Counts the rows written. Items past it are left from a longer list and are removed at the
    // end: going from 5 rows to 2 reuses items 0 and 1 and deletes three. takeItem() gives up
    // ownership, hence the delete there.
    int count = 0;
    switch (stack.top()) {
        case PickerStack::Screen::FormPicker:
            title_->setText(tr("Forms"));
            done_->setVisible(true);
            for (const auto& row : bridge_->formPicker().rows())
                setRow(*rowItem(*list_, count++), row.title, {}, {});
            break;
        case PickerStack::Screen::ParamPicker:
            title_->setText(tr("Fields"));
            done_->setVisible(true);
            for (const auto& row : bridge_->paramPicker().rows())
                setRow(*rowItem(*list_, count++), row.title, row.detail, {});
            break;
        case PickerStack::Screen::FilePicker: {
            FilePickerViewController& picker = bridge_->filePicker();
            title_->setText(text(picker.param()));
            done_->setVisible(picker.doneButtonShown());
            for (const auto& row : picker.rows())
                setRow(*rowItem(*list_, count++), row.title, row.detail, row.image);
            break;
        }
    }
    while (list_->count() > count) delete list_->takeItem(list_->count() - 1);
}

// The index comes from the last drawing, while the rows are read from the picker now, so each case
// checks the range again: index 4 with 3 rows left selects nothing. A negative index, as from a
// list without a current row, is ignored.
void UploadSheet::tapRow(int index) {
    if (!bridge_ || index < 0) return;
    const auto at = static_cast<std::size_t>(index);
    switch (bridge_->pickerStack().top()) {
        case PickerStack::Screen::FormPicker: {
            const auto& rows = bridge_->formPicker().rows();
            if (at < rows.size()) bridge_->formPicker().selectForm(rows[at].form);
            break;
        }
        case PickerStack::Screen::ParamPicker: {
            const auto& rows = bridge_->paramPicker().rows();
            if (at < rows.size()) bridge_->paramPicker().selectParam(rows[at].title);
            break;
        }
        case PickerStack::Screen::FilePicker: {
            FilePickerViewController& picker = bridge_->filePicker();
            // A copy: the tap may read the folder again.
            if (at < picker.rows().size())
                picker.selectRow(FilePickerViewController::Row(picker.rows()[at]));
            break;
        }
    }
    // The main screen redraws on the core's word too; the sheet need not wait for it.
    show(bridge_);
}

// Sends the press to whichever picker is on top at this moment; what follows from it is the
// picker's decision, and the show() at the end displays the result.
void UploadSheet::pressBarButton(bool done) {
    if (!bridge_) return;
    switch (bridge_->pickerStack().top()) {
        case PickerStack::Screen::FormPicker:
            done ? bridge_->formPicker().doDoneButton() : bridge_->formPicker().doCancelButton();
            break;
        case PickerStack::Screen::ParamPicker:
            done ? bridge_->paramPicker().doDoneButton() : bridge_->paramPicker().doCancelButton();
            break;
        case PickerStack::Screen::FilePicker:
            done ? bridge_->filePicker().doDoneButton() : bridge_->filePicker().doCancelButton();
            break;
    }
    show(bridge_);
}

bool UploadSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The current row exists even though selection is off; it is -1 when there is none,
            // which tapRow() ignores.
            tapRow(list_->currentRow());
            // Consumes the key, so the list does not handle it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Escape and the window's close button arrive here. With a bridge they count as Cancel, and the
// sheet stays open if the core still presents a picker, for instance one lower in the stack.
void UploadSheet::reject() {
    // The core closes the sheet; it is hidden when the stack says so.
    if (bridge_) {
        pressBarButton(false);
    } else {
        QDialog::reject();
    }
}

}  // namespace md
