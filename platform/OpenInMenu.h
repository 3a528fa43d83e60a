#pragma once

#include <functional>
#include <string>

namespace md {

// The platform's menu of other applications that can open a file. Called on the main thread.
class OpenInMenu {
  public:
    virtual ~OpenInMenu() = default;

    // Shows the menu for the file at `path`, animated. False when no other application can open
    // it (nothing is shown and `dismissed` is dropped); otherwise `dismissed` runs once on the
    // main thread when the menu goes away.
    virtual bool presentOpenInMenu(const std::string& path, std::function<void()> dismissed) = 0;
};

}  // namespace md
