/*
 * Puts the bookmarks screen and the user-agent chooser into the shared modal body and shows
 * whichever is on top of the modal stack. Both views are made once and start hidden; after that
 * refresh() alone sets which is visible, so it has to run after a change of the stack.
 */
#include "shell/qt/browser/BrowserScreens.h"

#include <QLayout>
#include <QVBoxLayout>

#include "app/MainViewController.h"
#include "app/SettingsScreens.h"
#include "shell/qt/browser/BookmarksView.h"
#include "shell/qt/browser/UserAgentView.h"

namespace md {

BrowserScreens::BrowserScreens(MainViewController& screen, QWidget& body)
    : screen_(screen),
      bookmarks_(new BookmarksView(screen.bookmarks(), &body)),
      userAgents_(new UserAgentView(screen.settingsScreens().userAgents(), &body)) {
    // The body is shared by every modal screen: each adds itself to its one column.
    if (!body.layout()) new QVBoxLayout(&body);
    body.layout()->setContentsMargins(0, 0, 0, 0);
    body.layout()->addWidget(bookmarks_);
    body.layout()->addWidget(userAgents_);
    bookmarks_->hide();
    userAgents_->hide();
}

void BrowserScreens::refresh() {
    const ModalStack& modal = screen_.modal();
    const std::string top = modal.empty() ? std::string() : modal.screens().back();
    // Redrawn before it is shown, so it does not appear with old rows.
    if (top == ModalStack::kBookmarks) bookmarks_->refresh();
    bookmarks_->setVisible(top == ModalStack::kBookmarks);
    if (top == ModalStack::kUserAgent) userAgents_->refresh();
    userAgents_->setVisible(top == ModalStack::kUserAgent);
}

}  // namespace md
