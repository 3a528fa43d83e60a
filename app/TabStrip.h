#pragma once

#include <array>
#include <vector>

#include "platform/WebView.h"

namespace md {

class SettingsStore;

// The strip of the five tab buttons: their display order (kept in the settings), which buttons
// show, which is selected, and where each lies, as data the front end draws. Main thread only.
// The settings store must outlive it.
class TabStrip {
  public:
    static constexpr int kTabCount = 5;
    // Neighbouring buttons overlap by this much; the add button keeps this gap.
    static constexpr double kOverlap = 10;
    static constexpr double kCloseInset = 5;

    struct Geometry {
        double buttonWidth = 0;
        double buttonHeight = 0;
        double closeWidth = 0;
        double addWidth = 0;
        double stripWidth = 0;  // the visible width of the scrolling strip
    };
    // The sizes of the phone's or the tablet's screen.
    static Geometry geometryFor(bool tablet);

    struct Button {
        int tag = 0;
        bool hidden = true;
        bool selected = false;
        ViewRect frame;
        bool closeHidden = true;
        ViewRect closeFrame;
    };

    TabStrip(SettingsStore& settings, Geometry geometry);

    // Reads "tab order". A stored order that is damaged (an unknown or repeated number, a
    // missing one, text that is no number) keeps each valid number once, in order, then the
    // missing ones ascending, and the repaired order is stored at once: no tab is lost.
    void loadTabsOrder();
    void saveTabsOrder();
    const std::vector<int>& order() const { return order_; }
    // The closed tab's button goes to the end of the order.
    void moveToEnd(int tag);

    // Button 1 … 5; tags outside that range are a programming error.
    const Button& button(int tag) const { return buttons_.at(tag - 1); }
    void setShown(int tag, bool shown);
    void setSelected(int tag, bool selected);
    bool addHidden() const { return addHidden_; }
    void setAddHidden(bool hidden) { addHidden_ = hidden; }
    const ViewRect& addFrame() const { return addFrame_; }
    double contentWidth() const { return contentWidth_; }
    double scrollX() const { return scrollX_; }
    // Back to front; the front end stacks the buttons in this order.
    const std::vector<int>& zOrder() const { return zOrder_; }

    // Places the shown buttons in order, each overlapping the one before; earlier buttons lie
    // over later ones.
    void layout();
    // Selects the button alone, brings it to the front and scrolls the strip to it.
    void select(int tag);
    void unselectAll();

  private:
    Button& at(int tag) { return buttons_.at(tag - 1); }

    SettingsStore& settings_;
    Geometry geometry_;
    std::vector<int> order_;
    std::array<Button, kTabCount> buttons_;
    bool addHidden_ = false;
    ViewRect addFrame_;
    double contentWidth_ = 0;
    double scrollX_ = 0;
    std::vector<int> zOrder_;
};

}  // namespace md
