#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/BookmarkLink.h"

namespace md {

class BookmarksHost;

// One row of the bookmarks list as the front end draws it: title above, detail below.
struct BookmarkRow {
    std::string title;
    std::string detail;
    std::string image;
    // A fixed bookmark and the add row can be neither deleted nor moved.
    bool editable = false;
};

// The bookmarks screen as view state: row 0 adds the current tab's page, the fixed bookmarks
// (the preset sites) follow, then the user's own, which the user deletes and reorders and which
// are written to "bookmarks.data" after every change. Main thread only; the host outlives it.
class BookmarksViewController {
  public:
    static constexpr const char* kAddRowTitle = "Add URL to Bookmarks";
    static constexpr const char* kAddRowImage = "addbookmark.png";
    static constexpr const char* kBookmarkImage = "bookmarkblack.png";
    static constexpr const char* kEdit = "Edit";
    static constexpr const char* kDone = "Done";

    // `file` is the path bookmarkFilename gives. The list starts with the user's bookmarks
    // alone, until updateBookmarks brings the presets.
    BookmarksViewController(std::string file, BookmarksHost& host);
    ~BookmarksViewController();
    BookmarksViewController(const BookmarksViewController&) = delete;
    BookmarksViewController& operator=(const BookmarksViewController&) = delete;

    // "bookmarks.data" in the private folder.
    static std::string bookmarkFilename(const std::string& privateDirectory);

    // Called after every change of what the screen shows.
    void setChangeObserver(std::function<void()> observer) { changed_ = std::move(observer); }

    // Rebuilds the list: the presets as fixed bookmarks, in order, then the file's.
    void updateBookmarks(const std::vector<std::string>& presets);
    // Writes the user's bookmarks; false when the file could not be replaced.
    bool saveBookmarks();
    // Edit/Done.
    void editTableBtn();
    bool isEditing() const { return editing_; }
    const char* editButtonTitle() const { return editing_ ? kDone : kEdit; }
    // The screen is closed: editing ends.
    void cancelAllActions();

    const std::vector<BookmarkLink>& bookmarks() const { return bookmarks_; }
    // The add row and one row per bookmark.
    std::size_t numberOfRows() const { return bookmarks_.size() + 1; }
    BookmarkRow row(std::size_t row) const;
    bool canEditRow(std::size_t row) const;
    bool canMoveRow(std::size_t row) const { return canEditRow(row); }

    // Row 0 adds the current tab's page (its title arrives from the page); a bookmark row opens
    // the bookmark in the current tab and closes the screen.
    void didSelectRow(std::size_t row);
    // Appends one of the user's bookmarks and saves. False when the file could not be saved
    // (the bookmark stays in the list).
    bool addBookmark(std::string link, std::optional<std::string> title);
    // A user's bookmark row: removed, and the file saved. False for any other row or when the
    // file could not be saved.
    bool deleteRow(std::size_t row);
    // A user's bookmark row taken out and put in at `to` (1 or more; the add row stays first).
    // False when nothing moved or the file could not be saved.
    bool moveRow(std::size_t from, std::size_t to);

  private:
    void notifyChanged();

    std::string file_;
    BookmarksHost& host_;
    std::vector<BookmarkLink> bookmarks_;
    bool editing_ = false;
    std::function<void()> changed_;
    // Page answers that arrive after the screen went are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace md
