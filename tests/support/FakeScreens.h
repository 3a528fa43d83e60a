/*
 * Keeps a list of screens that a test grows and shrinks, and tells the registered handlers about
 * each change. The list is updated before a handler runs, so a handler that asks for the screens
 * sees the new state.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Screens.h"

namespace md::test {

// Screens a test connects and disconnects; the main window's screen is always there.
class FakeScreens final : public Screens {
  public:
    // Added directly to the list, so no handler is told about it.
    FakeScreens() { list.push_back(Screen{"main", Bounds{0, 0, 1280, 800}}); }

    std::vector<Screen> screens() const override { return list; }
    void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }

    // The default bounds start at x = 1280, right where the main screen's width ends.
    void connect(const std::string& name, Bounds bounds = Bounds{1280, 0, 1920, 1080}) {
        list.push_back(Screen{name, bounds});
        if (handlers_.added) handlers_.added(list.back());
    }
    void disconnect(const std::string& name) {
        auto found = std::find_if(list.begin(), list.end(),
                                  [&](const Screen& screen) { return screen.name == name; });
        if (found == list.end()) return;
        // Copied because erasing destroys the entry that the handler still has to be given.
        Screen gone = *found;
        list.erase(found);
        if (handlers_.removed) handlers_.removed(gone);
    }

    std::vector<Screen> list;

  private:
    Handlers handlers_;
};

}  // namespace md::test
