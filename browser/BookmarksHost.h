#pragma once

namespace md {

class WebViewController;

// What the bookmarks screen needs from the screen that presents it. Main thread only.
class BookmarksHost {
  public:
    virtual ~BookmarksHost() = default;

    // The tab bookmarks are added from and opened in; null when there is none.
    virtual WebViewController* currentBookmarksTab() = 0;
    // Closes the bookmarks screen, ending its editing (cancelAllActions).
    virtual void dissmissModalViewController() = 0;
};

}  // namespace md
