#pragma once

class QWidget;

namespace md {

class BookmarksView;
class MainViewController;
class UserAgentView;

// The browser's modal screens in the modal layer's body: the bookmarks screen while it is the
// screen presented, the user-agent chooser while it is on top of the settings' stack. refresh()
// follows the core's modal stack. Main thread only; the main screen and the body outlive it.
class BrowserScreens {
  public:
    // The screens are the body's widgets: they go with it.
    BrowserScreens(MainViewController& screen, QWidget& body);
    BrowserScreens(const BrowserScreens&) = delete;
    BrowserScreens& operator=(const BrowserScreens&) = delete;

    void refresh();
    BookmarksView& bookmarks() { return *bookmarks_; }
    UserAgentView& userAgents() { return *userAgents_; }

  private:
    MainViewController& screen_;
    BookmarksView* bookmarks_;
    UserAgentView* userAgents_;
};

}  // namespace md
