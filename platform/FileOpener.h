#pragma once

#include <string>

namespace md {

// The desktop's ways of opening a file the application does not play itself: its own preview
// (the default application for the file's type) and a chooser of other applications. Main
// thread only; neither call waits for what it opened.
class FileOpener {
  public:
    virtual ~FileOpener() = default;

    // Shows the regular file at `path` in the desktop's default viewer for its type. False when
    // nothing was shown (not a regular file, no viewer).
    virtual bool preview(const std::string& path) = 0;
    // Offers the file at `path` to the applications the user chooses from. False when no chooser
    // could be shown.
    virtual bool openWith(const std::string& path) = 0;
};

}  // namespace md
