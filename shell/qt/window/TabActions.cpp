/*
 * Turns the window's tab keys and buttons into calls on the main screen. The lookups by step and
 * by position work on a list of tags built anew from the strip at each call, so nothing is kept
 * here between calls. They answer with a tag or nothing, and show() takes that answer as it is: a
 * lookup without a result leaves the screen alone.
 */
#include "shell/qt/window/TabActions.h"

#include <vector>

#include "app/MainViewController.h"
#include "browser/WebViewController.h"

namespace md {
namespace {

std::vector<int> tabsInUse(const MainViewController& screen) {
    std::vector<int> used;
    for (int tag : screen.tabStrip().order())
        if (!screen.tabStrip().button(tag).hidden) used.push_back(tag);
    return used;
}

}  // namespace

std::optional<int> TabActions::neighbour(const MainViewController& screen, int step) {
    const std::vector<int> used = tabsInUse(screen);
    if (used.empty()) return std::nullopt;
    const int count = static_cast<int>(used.size());
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (used[i] == screen.tab() && !screen.isShowingFiles()) at = i;
    // Also taken when the current tab is not in the list: a step forward then enters at the first
    // tab, a step back at the last.
    if (at < 0) return used[step > 0 ? 0 : count - 1];
    // A remainder in C++ can be negative, hence the added count: with 3 tabs, at 0 and step -1, -1
    // % 3 is -1, plus 3 is 2, the last tab.
    return used[static_cast<std::size_t>(((at + step) % count + count) % count)];
}

std::optional<int> TabActions::atPosition(const MainViewController& screen, int position) {
    const std::vector<int> used = tabsInUse(screen);
    if (position < 1 || position > static_cast<int>(used.size())) return std::nullopt;
    return used[static_cast<std::size_t>(position - 1)];
}

void TabActions::show(MainViewController& screen, std::optional<int> tag) {
    if (tag) screen.showWeb(*tag);
}

int TabActions::pageTab(MainViewController& screen) {
    const WebViewController* current = &screen.currentWebViewController();
    for (int tag = 1; tag <= MainViewController::kTabCount; ++tag)
        if (&screen.webViewController(tag) == current) return tag;
    return 1;
}

bool TabActions::add(MainViewController& screen) {
    if (tabsInUse(screen).size() >= static_cast<std::size_t>(MainViewController::kTabCount))
        return false;
    screen.addWeb();
    return true;
}

void TabActions::close(MainViewController& screen, int tag) {
    // Both are read before closeWeb(), which may change what is shown.
    const bool files = screen.isShowingFiles();
    const int shown = screen.tab();
    const bool background = files || tag != shown;
    screen.closeWeb(tag);
    if (!background) return;
    if (files)
        screen.updateUI(MainViewController::kFilesMode);
    else if (!screen.tabStrip().button(shown).hidden)
        screen.showWeb(shown);
}

}  // namespace md
