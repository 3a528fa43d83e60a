#pragma once

#include <optional>

namespace md {

class MainViewController;

// What the window's tab keys and buttons do to the core's tabs, in the desktop's way: tabs are
// counted in the strip's order among those in use; closing a tab in the background keeps the
// tab (or the files pane) shown, where the core would show the first tab of the order. Main
// thread only.
class TabActions {
  public:
    // The tab `step` places after (before, when negative) the current one in the strip's order,
    // wrapping; from the files pane the first (last) tab. None when no tab is in use.
    static std::optional<int> neighbour(const MainViewController& screen, int step);
    // The tab in use at position `position` (1 …) of the strip's order; none past the last.
    static std::optional<int> atPosition(const MainViewController& screen, int position);
    static void show(MainViewController& screen, std::optional<int> tag);
    // The tab whose page the window shows, or showed last before the files pane.
    static int pageTab(MainViewController& screen);
    // Opens a tab on the start page; false when every tab is in use already.
    static bool add(MainViewController& screen);
    static void close(MainViewController& screen, int tag);
};

}  // namespace md
