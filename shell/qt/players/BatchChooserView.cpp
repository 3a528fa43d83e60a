/*
 * Shows the chooser's rows as a tickable list above a Play button. Ticks and clicks go straight to
 * the controller, and refresh() pulls the text and check state back from it. The constructor adds
 * no rows, so the list stays empty until refresh() is first called.
 */
#include "shell/qt/players/BatchChooserView.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "playback/BatchPlayViewController.h"

namespace md {

BatchChooserView::BatchChooserView(BatchPlayViewController& chooser, QWidget* parent)
    : QWidget(parent), chooser_(chooser), list_(new QListWidget), play_(new QPushButton) {
    play_->setText(tr("Play"));
    connect(play_, &QPushButton::clicked, this, [this] { chooser_.playFiles(); });
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (refreshing_) return;
        const int row = list_->row(item);
        // The row is still the entry it showed: the list is redrawn on every change.
        if (row < 0 || static_cast<std::size_t>(row) >= chooser_.rowCount()) return;
        chooser_.cellChecked(row, item->checkState() == Qt::Checked);
    });
    // Adding the widgets to this layout makes the view their parent, so Qt deletes them with it.
    auto* column = new QVBoxLayout(this);
    column->addWidget(list_, 1);
    column->addWidget(play_, 0, Qt::AlignRight);
}

void BatchChooserView::refresh() {
    // Changing a listed item emits itemChanged, just as a user's tick does; the flag keeps these
    // writes from reaching cellChecked().
    refreshing_ = true;
    // Rows are rebuilt only when the list changed length: a tick redraws its own row in place.
    if (list_->count() != static_cast<int>(chooser_.rowCount())) list_->clear();
    for (std::size_t row = 0; row < chooser_.rowCount(); ++row) {
        const ExportTableViewCell cell = chooser_.cellForRow(row);
        const QString text = QString::fromStdString(cell.fileName + "\n" + cell.fileInfo);
        QListWidgetItem* item = list_->item(static_cast<int>(row));
        // Going from 3 rows to 5 clears the list first, so item() is null for all 5 and each is
        // appended.
        if (!item) {
            item = new QListWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            list_->addItem(item);
        }
        if (item->text() != text) item->setText(text);
        const Qt::CheckState state = cell.checked ? Qt::Checked : Qt::Unchecked;
        if (item->checkState() != state) item->setCheckState(state);
    }
    refreshing_ = false;
}

}  // namespace md
