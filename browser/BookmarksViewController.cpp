/*
 * Keeps the bookmarks list and its file in step and turns row numbers into actions. Row 0 is the
 * add row, so row n stands for bookmarks_[n - 1] throughout. Adding, deleting and moving share one
 * order: change the list, write the file, then tell the observer, which is told even when the
 * write failed. Opening a bookmark goes through the host's current tab and leaves the list alone.
 */
#include "browser/BookmarksViewController.h"

#include "base/SettingsKeys.h"
#include "browser/BookmarksHost.h"
#include "browser/WebViewController.h"
#include "platform/WebView.h"

namespace md {

BookmarksViewController::BookmarksViewController(std::string file, BookmarksHost& host)
    : file_(std::move(file)), host_(host) {
    // No observer can be set yet, so this first fill notifies nobody.
    updateBookmarks({});
}

BookmarksViewController::~BookmarksViewController() { *alive_ = false; }

std::string BookmarksViewController::bookmarkFilename(const std::string& privateDirectory) {
    return privateDirectory + "/" + keys::kBookmarksFileName;
}

void BookmarksViewController::updateBookmarks(const std::vector<std::string>& presets) {
    bookmarks_.clear();
    for (const std::string& preset : presets) {
        BookmarkLink fixed;
        fixed.title = preset;
        fixed.link = preset;
        fixed.referer = preset;
        bookmarks_.push_back(std::move(fixed));
    }
    // The user's entries come from the file and not from the old list, so a change whose save
    // failed is gone after a rebuild.
    for (BookmarkLink& own : BookmarkFile::read(file_)) bookmarks_.push_back(std::move(own));
    notifyChanged();
}

// The whole list is handed over; encoding leaves out the fixed entries, so presets never reach the
// file.
bool BookmarksViewController::saveBookmarks() { return BookmarkFile::save(file_, bookmarks_); }

void BookmarksViewController::editTableBtn() {
    editing_ = !editing_;
    notifyChanged();
}

void BookmarksViewController::cancelAllActions() {
    if (!editing_) return;
    editing_ = false;
    notifyChanged();
}

BookmarkRow BookmarksViewController::row(std::size_t row) const {
    if (row == 0) {
        WebViewController* tab = host_.currentBookmarksTab();
        const WebView* view = tab ? tab->webView() : nullptr;
        return {kAddRowTitle, view ? view->request().mainDocumentUrl : std::string(), kAddRowImage,
                false};
    }
    // at() throws std::out_of_range for a row past the end, unlike canEditRow, which answers
    // false.
    const BookmarkLink& bookmark = bookmarks_.at(row - 1);
    return {bookmark.title.value_or(""), bookmark.link, kBookmarkImage, bookmark.bCanDelete};
}

bool BookmarksViewController::canEditRow(std::size_t row) const {
    // The range tests must come first: for row 0 the index row - 1 would wrap around to a huge
    // number.
    return row >= 1 && row <= bookmarks_.size() && bookmarks_[row - 1].bCanDelete;
}

void BookmarksViewController::didSelectRow(std::size_t row) {
    WebViewController* tab = host_.currentBookmarksTab();
    WebView* view = tab ? tab->webView() : nullptr;
    if (row == 0) {
        if (!view) return;
        std::string link = view->request().url;
        if (link.empty()) return;
        // The title is the page's answer; the bookmark is added when it comes.
        std::weak_ptr<bool> alive = alive_;
        // The link is taken now and the title later, so the link stays that of the page shown at
        // the tap. The callback holds a weak pointer because it may run after this object is gone;
        // alive_ dies with the object, the lock then fails, and this is not touched.
        view->evaluateInAppWorldLater(
            "document.title", [this, alive, link = std::move(link)](std::string title) mutable {
                if (alive.lock()) addBookmark(std::move(link), std::move(title));
            });
        return;
    }
    // The row is at least 1 here, so the index below cannot wrap.
    if (row > bookmarks_.size() || !tab) return;
    // A copy: dismissing the screen may rebuild the list.
    const std::string link = bookmarks_[row - 1].link;
    tab->setFieldText(HeaderBar::Field::Url, link);
    // A tab may have no web view yet; the request still goes to the tab, which is why this step
    // alone depends on the view.
    if (view) view->stopLoading();
    tab->clearForms();
    tab->loadRequest(link);
    host_.dissmissModalViewController();
}

bool BookmarksViewController::addBookmark(std::string link, std::optional<std::string> title) {
    BookmarkLink bookmark;
    bookmark.link = std::move(link);
    bookmark.title = std::move(title);
    bookmark.bCanDelete = true;
    // Nothing looks for duplicates: adding the same page twice gives two entries.
    bookmarks_.push_back(std::move(bookmark));
    const bool saved = saveBookmarks();
    notifyChanged();
    return saved;
}

bool BookmarksViewController::deleteRow(std::size_t row) {
    if (!canEditRow(row)) return false;
    bookmarks_.erase(bookmarks_.begin() + static_cast<std::ptrdiff_t>(row - 1));
    const bool saved = saveBookmarks();
    notifyChanged();
    return saved;
}

bool BookmarksViewController::moveRow(std::size_t from, std::size_t to) {
    if (!canMoveRow(from) || to == 0 || to > bookmarks_.size() || from == to) return false;
    BookmarkLink moved = std::move(bookmarks_[from - 1]);
    bookmarks_.erase(bookmarks_.begin() + static_cast<std::ptrdiff_t>(from - 1));
    // The target row counts positions after the removal. With A, B, C in rows 1 to 3, moving 1 to
    // 3 leaves B, C and inserts at index 2, the end, giving B, C, A.
    bookmarks_.insert(bookmarks_.begin() + static_cast<std::ptrdiff_t>(to - 1), std::move(moved));
    const bool saved = saveBookmarks();
    notifyChanged();
    return saved;
}

void BookmarksViewController::notifyChanged() {
    if (changed_) changed_();
}

}  // namespace md
