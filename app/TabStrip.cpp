/*
 * Keeps the order of the tab buttons and computes where they lie. loadTabsOrder repairs the stored
 * order, layout turns order and hidden flags into frames and a stacking order, and select then
 * works on those results. Changing the order or a hidden flag moves nothing until layout runs
 * again.
 */
#include "app/TabStrip.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/SettingsKeys.h"
#include "platform/SettingsStore.h"

namespace md {
namespace {

constexpr TabStrip::Geometry kPhone{120, 30, 30, 30, 320};
constexpr TabStrip::Geometry kTablet{200, 40, 30, 40, 768};

// A stored item as a tab number; 0 when it is none.
int tabNumber(const std::string& item) {
    int value = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    // The whole text must be a number: "3x" and an empty item give 0, as does "7", which is out of
    // range.
    if (ec != std::errc() || end != item.data() + item.size()) return 0;
    return value >= 1 && value <= TabStrip::kTabCount ? value : 0;
}

}  // namespace

TabStrip::Geometry TabStrip::geometryFor(bool tablet) { return tablet ? kTablet : kPhone; }

TabStrip::TabStrip(SettingsStore& settings, Geometry geometry)
    : settings_(settings), geometry_(geometry) {
    for (int tag = 1; tag <= kTabCount; ++tag) {
        at(tag).tag = tag;
        order_.push_back(tag);
    }
}

void TabStrip::loadTabsOrder() {
    auto stored = settings_.getStringList(keys::kTabOrder);
    order_.clear();
    // Nothing stored gives 1 to 5, and this default is not written back.
    if (!stored || stored->empty()) {
        for (int tag = 1; tag <= kTabCount; ++tag) order_.push_back(tag);
        return;
    }
    // For example 3, 9, 3, 1 becomes 3, 1 here, and the loop after it appends 2, 4, 5.
    for (const auto& item : *stored) {
        int tag = tabNumber(item);
        if (tag && std::find(order_.begin(), order_.end(), tag) == order_.end())
            order_.push_back(tag);
    }
    for (int tag = 1; tag <= kTabCount; ++tag)
        if (std::find(order_.begin(), order_.end(), tag) == order_.end()) order_.push_back(tag);
    std::vector<std::string> repaired;
    for (int tag : order_) repaired.push_back(std::to_string(tag));
    if (repaired != *stored) saveTabsOrder();
}

void TabStrip::saveTabsOrder() {
    SettingsStore::StringList list;
    for (int tag : order_) list.push_back(std::to_string(tag));
    settings_.setStringList(keys::kTabOrder, list);
    settings_.synchronize();
}

// Changes the order in memory only; saveTabsOrder has to be called to keep it.
void TabStrip::moveToEnd(int tag) {
    auto it = std::find(order_.begin(), order_.end(), tag);
    if (it == order_.end()) return;
    order_.erase(it);
    order_.push_back(tag);
}

void TabStrip::setShown(int tag, bool shown) { at(tag).hidden = !shown; }

void TabStrip::setSelected(int tag, bool selected) { at(tag).selected = selected; }

void TabStrip::layout() {
    double x = 0;
    zOrder_.clear();
    for (int tag : order_) {
        Button& b = at(tag);
        if (b.hidden) {
            b.closeHidden = true;
            continue;
        }
        // On the phone each button starts 110 after the last, 120 less the overlap of 10, and the
        // first close button lies at 120 - 30 - 5 = 85.
        b.frame = ViewRect{x, 0, geometry_.buttonWidth, geometry_.buttonHeight};
        b.closeHidden = false;
        b.closeFrame = ViewRect{x + geometry_.buttonWidth - geometry_.closeWidth - kCloseInset, 0,
                                geometry_.closeWidth, geometry_.buttonHeight};
        x += geometry_.buttonWidth - kOverlap;
        // Each is sent to the back in turn.
        zOrder_.insert(zOrder_.begin(), tag);
    }
    // Three shown phone buttons leave x at 330, so the add button starts at 340 and the content is
    // 370 wide.
    addFrame_ = ViewRect{x + kOverlap, 0, geometry_.addWidth, geometry_.buttonHeight};
    contentWidth_ = x + geometry_.addWidth + kOverlap;
}

// Needs a layout first, and a later layout rebuilds zOrder_ and loses the raised button. The
// scroll is held between 0 and the content's end: with width 370 in a strip of 320, a button at
// 220 scrolls only to 50.
void TabStrip::select(int tag) {
    for (Button& b : buttons_) b.selected = b.tag == tag;
    auto it = std::find(zOrder_.begin(), zOrder_.end(), tag);
    if (it != zOrder_.end()) zOrder_.erase(it);
    zOrder_.push_back(tag);
    scrollX_ = std::max(0.0, std::min(at(tag).frame.x, contentWidth_ - geometry_.stripWidth));
}

void TabStrip::unselectAll() {
    for (Button& b : buttons_) b.selected = false;
}

}  // namespace md
