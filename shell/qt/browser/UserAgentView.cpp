/*
 * Lists the user-agent identities and marks the chosen one with a checked icon. The rows are built
 * once, in the constructor, and refresh() changes only their icons.
 */
#include "shell/qt/browser/UserAgentView.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "browser/UserAgentViewController.h"
#include "shell/qt/widgets/Artwork.h"

namespace md {

UserAgentView::UserAgentView(UserAgentViewController& chooser, QWidget* parent)
    : QWidget(parent), chooser_(chooser), list_(new QListWidget) {
    list_->setTextElideMode(Qt::ElideRight);
    list_->setIconSize(QSize(20, 20));
    // Rows follow the order of identities(), so a row number passed to didSelectRow() is the index
    // of an identity.
    for (const UserAgentIdentity& identity : UserAgentViewController::identities()) {
        auto* item = new QListWidgetItem(QString::fromUtf8(identity.name) + QLatin1Char('\n') +
                                         QString::fromUtf8(identity.text));
        item->setToolTip(QString::fromUtf8(identity.text));
        list_->addItem(item);
    }
    // The icons are not touched here; the mark moves at the next refresh().
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        chooser_.didSelectRow(static_cast<std::size_t>(list_->row(item)));
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list_);
    refresh();
}

void UserAgentView::refresh() {
    for (int row = 0; row < list_->count(); ++row)
        list_->item(row)->setIcon(row == chooser_.selected() ? Artwork::icon("checked.png")
                                                             : Artwork::icon("unchecked.png"));
}

}  // namespace md
