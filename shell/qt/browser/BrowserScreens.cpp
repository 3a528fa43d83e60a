#include "shell/qt/browser/BrowserScreens.h"

#include <QLayout>
#include <QVBoxLayout>

#include "app/MainViewController.h"
#include "shell/qt/browser/BookmarksView.h"

namespace md {

BrowserScreens::BrowserScreens(MainViewController& screen, QWidget& body)
    : screen_(screen), bookmarks_(new BookmarksView(screen.bookmarks(), &body)) {
    // The body is shared by every modal screen: each adds itself to its one column.
    if (!body.layout()) new QVBoxLayout(&body);
    body.layout()->setContentsMargins(0, 0, 0, 0);
    body.layout()->addWidget(bookmarks_);
    bookmarks_->hide();
}

void BrowserScreens::refresh() {
    const ModalStack& modal = screen_.modal();
    const bool shown = !modal.empty() && modal.screens().back() == ModalStack::kBookmarks;
    if (shown) bookmarks_->refresh();
    bookmarks_->setVisible(shown);
}

}  // namespace md
