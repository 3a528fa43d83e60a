#pragma once

#include <string>

namespace md {

// The panel at the bottom of the main screen that lists the current tab's found links: its
// strip ("LINKS" or "STATUS"), whether it is open or collapsed, and which tab's table it shows,
// as data the front end draws. Positions are vertical, in points from the top of the screen.
// Main thread only.
class LinksPanel {
  public:
    static constexpr const char* kLinksTitle = "LINKS";
    static constexpr const char* kStatusTitle = "STATUS";
    // The strip stays visible while the panel is collapsed.
    static double stripHeightFor(bool tablet) { return tablet ? 30 : 20; }

    LinksPanel(double screenHeight, double panelHeight, double stripHeight);

    bool hidden() const { return hidden_; }
    double top() const { return top_; }
    const std::string& title() const { return title_; }
    // The tab (1 … 5) whose table shows; 0 while the panel is away.
    int tableTab() const { return tableTab_; }
    bool atFront() const { return atFront_; }
    // The bottom inset the current page gets so that nothing lies behind the strip.
    double pageBottomInset() const { return pageBottomInset_; }
    bool open() const { return top_ < collapsedTop() - 2; }

    // Shows the panel with `tab`'s table and the title ("STATUS" when empty), or hides it.
    void showStatusTab(bool show, const std::string& title, int tab);
    // The drag strip: opens the panel to its full height, or collapses it to the strip.
    void showHideStatusView();

  private:
    double collapsedTop() const { return screenHeight_ - stripHeight_; }

    double screenHeight_;
    double panelHeight_;
    double stripHeight_;
    bool hidden_ = true;
    bool atFront_ = false;
    double top_;
    std::string title_;
    int tableTab_ = 0;
    double pageBottomInset_ = 0;
};

}  // namespace md
