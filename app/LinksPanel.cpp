/*
 * Keeps the links panel's state, where open or collapsed is not stored but follows from how high
 * the top edge lies.
 */
#include "app/LinksPanel.h"

namespace md {

LinksPanel::LinksPanel(double screenHeight, double panelHeight, double stripHeight)
    : screenHeight_(screenHeight),
      panelHeight_(panelHeight),
      stripHeight_(stripHeight),
      top_(screenHeight) {}

void LinksPanel::showStatusTab(bool show, const std::string& title, int tab) {
    if (!show) {
        hidden_ = true;
        tableTab_ = 0;
        top_ = screenHeight_;
        atFront_ = false;
        pageBottomInset_ = 0;
        return;
    }
    // An opened panel stays open.
    if (top_ > collapsedTop()) top_ = collapsedTop();
    hidden_ = false;
    atFront_ = true;
    tableTab_ = tab;
    title_ = title.empty() ? kStatusTitle : title;
    pageBottomInset_ = stripHeight_;
}

void LinksPanel::showHideStatusView() {
    // On a 1024-point screen with a 300-point panel and a 30-point strip, the top moves between
    // 994 and 724.
    top_ = open() ? collapsedTop() : screenHeight_ - panelHeight_;
    hidden_ = false;
}

}  // namespace md
