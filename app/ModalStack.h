#pragma once

#include <string>
#include <vector>

namespace md {

// The screen presented modally over the main screen, with the screens pushed onto its
// navigation (the settings with the help page on top), as data the front end draws. One modal
// screen at a time. Main thread only.
class ModalStack {
  public:
    static constexpr const char* kSettings = "settings";
    static constexpr const char* kHelp = "help";
    static constexpr const char* kSetPasscode = "set passcode";
    static constexpr const char* kUserAgent = "user agent";
    static constexpr const char* kPasscode = "passcode";
    static constexpr const char* kMusicPlayer = "music player";
    static constexpr const char* kBookmarks = "bookmarks";

    bool empty() const { return screens_.empty(); }
    // Bottom (the presented screen) to top.
    const std::vector<std::string>& screens() const { return screens_; }
    bool contains(const std::string& screen) const;

    // Presents the screen, replacing whatever was presented.
    void present(const std::string& screen);
    // Pushes onto the presented screen's navigation; nothing when nothing is presented.
    void push(const std::string& screen);
    // The top screen of the navigation goes; the presented one stays.
    void pop();
    void popToRoot();
    void dismiss() { screens_.clear(); }

  private:
    std::vector<std::string> screens_;
};

}  // namespace md
