/*
 * Draws a controller's list of exportable videos as check rows and turns clicks into calls on that
 * controller. Data comes one way: refresh() reads the rows, the delete switch and the saving state
 * anew and writes them into the widgets. Presses go the other way, and the controller's onChange
 * callback leads back to refresh(). The controller pointer doubles as the "still attached" flag:
 * detach() nulls it, and the handlers that would use it check it first. The saving box is a
 * sibling of the content, so the content can be disabled while the box's Cancel still works.
 */
#include "shell/qt/files/ExportView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "files/ExportViewController.h"
#include "shell/qt/widgets/Artwork.h"
#include "shell/qt/widgets/ElidedLabel.h"

namespace md {

namespace {

constexpr int kCheckSize = 27;

// One check-box row: the check button at the left, the name over the information line.
class ExportRow final : public QWidget {
  public:
    // The row only builds its widgets; refreshRows() fills them in and connects the button. The
    // layout takes ownership of nothing but geometry: the three widgets are children of the row
    // and go with it.
    explicit ExportRow(QWidget* parent)
        : QWidget(parent),
          check(new QToolButton(this)),
          name(new ElidedLabel(this)),
          info(new QLabel(this)) {
        // Checkable for the keyboard and for accessibility; the artwork alone shows the state,
        // without the style's pressed-in frame around it.
        check->setCheckable(true);
        check->setStyleSheet(QStringLiteral("QToolButton { border: none; background: none; }"));
        check->setIconSize(QSize(kCheckSize, kCheckSize));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        info->setTextFormat(Qt::PlainText);
        QFont small = info->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        info->setFont(small);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(name);
        texts->addWidget(info);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(5, 3, 5, 3);
        layout->addWidget(check);
        layout->addLayout(texts, 1);
    }

    QToolButton* check;
    ElidedLabel* name;
    QLabel* info;
};

}  // namespace

// The initializers rely on the members' declaration order in the class: content_ must exist before
// the widgets parented to it, and savingBox_ before its Cancel button.
ExportView::ExportView(ExportViewController& controller, std::function<void()> done,
                       QWidget* parent)
    : QWidget(parent),
      controller_(&controller),
      doneAction_(std::move(done)),
      content_(new QWidget(this)),
      list_(new QListWidget(content_)),
      emptyNote_(new QLabel(content_)),
      deleteSwitch_(new QCheckBox(content_)),
      save_(new QPushButton(content_)),
      done_(new QPushButton(content_)),
      savingBox_(new QFrame(this)),
      savingCancel_(new QPushButton(savingBox_)) {
    setObjectName(QStringLiteral("exportView"));
    setAutoFillBackground(true);

    auto* title = new QLabel(QStringLiteral("Save to Videos folder"), content_);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);

    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    emptyNote_->setText(QStringLiteral("No videos to save in this folder."));
    emptyNote_->setTextFormat(Qt::PlainText);
    emptyNote_->setAlignment(Qt::AlignCenter);
    deleteSwitch_->setText(QStringLiteral("Delete files after saving"));
    save_->setText(QStringLiteral("Save"));
    done_->setText(QStringLiteral("Done"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(deleteSwitch_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(done_);
    auto* layout = new QVBoxLayout(content_);
    layout->addWidget(title);
    // The list and the empty note have the same stretch, and refreshRows() shows exactly one of
    // them, so whichever is visible fills the space between title and buttons.
    layout->addWidget(list_, 1);
    layout->addWidget(emptyNote_, 1);
    layout->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);

    // The box is modal within the screen: it lies over it and nothing beneath it can be used
    // until the saves are reported or the box is cancelled.
    savingBox_->setObjectName(QStringLiteral("savingBox"));
    savingBox_->setFrameShape(QFrame::StyledPanel);
    savingBox_->setFrameShadow(QFrame::Raised);
    savingBox_->setAutoFillBackground(true);
    auto* boxTitle = new QLabel(QString::fromUtf8(ExportViewController::kSavingTitle), savingBox_);
    boxTitle->setTextFormat(Qt::PlainText);
    boxTitle->setFont(titleFont);
    boxTitle->setAlignment(Qt::AlignCenter);
    auto* boxMessage =
        new QLabel(QString::fromUtf8(ExportViewController::kSavingMessage), savingBox_);
    boxMessage->setTextFormat(Qt::PlainText);
    boxMessage->setWordWrap(true);
    boxMessage->setAlignment(Qt::AlignCenter);
    savingCancel_->setText(QStringLiteral("Cancel"));
    auto* box = new QVBoxLayout(savingBox_);
    box->addWidget(boxTitle);
    box->addWidget(boxMessage);
    box->addWidget(savingCancel_, 0, Qt::AlignCenter);
    savingBox_->hide();

    // Clicks on a row outside its check button come this way; the button's own clicks are
    // connected in refreshRows(). Both end in pressRow().
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pressRow(list_->row(item)); });
    // clicked, unlike toggled, is emitted for the user's action and not for setChecked(), so
    // drawing the switch does not write back to the controller.
    connect(deleteSwitch_, &QCheckBox::clicked, this, [this](bool on) {
        if (controller_) controller_->deleteAfterSwitch = on;
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->saveToPhotos();
    });
    connect(savingCancel_, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->cancelSavingBox();
    });
    connect(done_, &QPushButton::clicked, this, &ExportView::finish);

    // The callback captures this view, so it must be cleared before the view goes; detach() does
    // that. The first refresh() draws the state the controller already has.
    controller_->onChange = [this] { refresh(); };
    refresh();
}

ExportView::~ExportView() { detach(); }

// A second call does nothing, so the destructor may run it after finish() or an owner has done so.
// The callback is cleared while the controller is still at hand, and the disabled view takes no
// more input.
void ExportView::detach() {
    if (!controller_) return;
    controller_->onChange = nullptr;
    controller_ = nullptr;
    setEnabled(false);
}

// The null check makes Done work once: after the first call the controller is gone from the view,
// and doneAction_ cannot run again. An owner's detach() likewise keeps doneAction_ from running
// later.
void ExportView::finish() {
    if (!controller_) return;
    detach();
    if (doneAction_) doneAction_();
}

void ExportView::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape is handled here; with a modifier such as Shift it goes to the base class
    // like other keys.
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (controller_ && controller_->savingBoxVisible())
        controller_->cancelSavingBox();
    else
        finish();
}

// A negative row or one past the controller's current count is ignored, since the widgets may lag
// behind the controller.
void ExportView::pressRow(int row) {
    if (!controller_ || row < 0 || static_cast<size_t>(row) >= controller_->rowCount()) return;
    // The controller's own row answers the press; the redraw follows from its change.
    ExportTableViewCell cell = controller_->cellForRow(static_cast<size_t>(row));
    // A checkable button has already flipped itself by the time its click arrives. The refresh
    // below sets it to what the controller says, also when the press changed nothing there, and
    // does nothing if the press led to detach().
    cell.pressCheckButton();
    refresh();
}

// Safe to call repeatedly: it rewrites the widgets from the controller's present state and keeps
// none of its own. After detach() the last drawn state stays.
void ExportView::refresh() {
    if (!controller_) return;
    refreshRows();
    {
        const QSignalBlocker quiet(deleteSwitch_);
        deleteSwitch_->setChecked(controller_->deleteAfterSwitch);
    }
    const bool saving = controller_->savingBoxVisible();
    content_->setEnabled(!saving);
    savingBox_->setVisible(saving);
    if (saving) {
        // The box is placed each time it is shown, then raised above its sibling content_. Focus
        // moves to Cancel because the disabled content can no longer hold it.
        placeSavingBox();
        savingBox_->raise();
        savingCancel_->setFocus();
    }
}

// Needs an attached controller; refresh() checks that. It first matches the number of rows, then
// fills each one from its cell.
void ExportView::refreshRows() {
    const int count = static_cast<int>(controller_->rowCount());
    // Rows are kept and redrawn in place: a click's own button must survive the redraw it causes.
    while (list_->count() > count) delete list_->takeItem(list_->count() - 1);
    while (list_->count() < count) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new ExportRow(list_);
        // The item's constructor has already added it to the list, so the last index is its own.
        // Capturing the index is sound because rows are added and removed only at the end: a row
        // that stays keeps its index.
        const int index = list_->count() - 1;
        connect(row->check, &QToolButton::clicked, this, [this, index] { pressRow(index); });
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    for (int index = 0; index < count; ++index) {
        const ExportTableViewCell cell = controller_->cellForRow(static_cast<size_t>(index));
        auto* row = static_cast<ExportRow*>(list_->itemWidget(list_->item(index)));
        {
            const QSignalBlocker quiet(row->check);
            row->check->setChecked(cell.checked);
        }
        row->check->setIcon(Artwork::icon(cell.checkImage()));
        row->name->setFullText(QString::fromStdString(cell.fileName));
        row->info->setText(QString::fromStdString(cell.fileInfo));
        row->check->setAccessibleName(row->name->fullText());
    }
    list_->setVisible(count > 0);
    emptyNote_->setVisible(count == 0);
}

// The cast holds because refreshRows() gives each item an ExportRow as its widget.
QAbstractButton* ExportView::checkButton(int row) const {
    if (row < 0 || row >= list_->count()) return nullptr;
    return static_cast<ExportRow*>(list_->itemWidget(list_->item(row)))->check;
}

QString ExportView::rowName(int row) const {
    if (row < 0 || row >= list_->count()) return {};
    return static_cast<ExportRow*>(list_->itemWidget(list_->item(row)))->name->fullText();
}

QString ExportView::rowInfo(int row) const {
    if (row < 0 || row >= list_->count()) return {};
    return static_cast<ExportRow*>(list_->itemWidget(list_->item(row)))->info->text();
}

void ExportView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSavingBox();
}

void ExportView::placeSavingBox() {
    // Leaves 20 pixels at each side, up to a width of 360, and never goes below zero: a view 500
    // wide gives 360, one 300 wide gives 260, one 30 wide gives 0.
    const int width = std::min(360, std::max(0, this->width() - 40));
    // The wrapped message makes the height depend on the width. heightForWidth() gives -1 when the
    // layout has no such dependence, and then the size hint's height is used.
    const QSize size(width, savingBox_->heightForWidth(width) > 0
                                ? savingBox_->heightForWidth(width)
                                : savingBox_->sizeHint().height());
    savingBox_->setGeometry(
        QRect(rect().center() - QPoint(size.width() / 2, size.height() / 2), size));
}

}  // namespace md
