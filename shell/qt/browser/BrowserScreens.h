#pragma once

class QWidget;

namespace md {

class BookmarksView;
class MainViewController;

// The browser's modal screens in the modal layer's body: the bookmarks screen shows while it is
// the screen presented. refresh() follows the core's modal stack. Main thread only; the main
// screen and the body outlive it.
class BrowserScreens {
  public:
    // The screens are the body's widgets: they go with it.
    BrowserScreens(MainViewController& screen, QWidget& body);
    BrowserScreens(const BrowserScreens&) = delete;
    BrowserScreens& operator=(const BrowserScreens&) = delete;

    void refresh();
    BookmarksView& bookmarks() { return *bookmarks_; }

  private:
    MainViewController& screen_;
    BookmarksView* bookmarks_;
};

}  // namespace md
