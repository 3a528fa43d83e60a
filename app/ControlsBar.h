#pragma once

namespace md {

// The web controls bar above the pages (the tab strip and the current tab's header), which the
// tabs hide while a page scrolls. Positions are vertical, in points, 0 at the top of the page
// area. Main thread only.
struct ControlsBar {
    static constexpr double kHeight = 88;
    // The duration of the slide the front end draws when `animated` is set.
    static constexpr double kSlideSeconds = 0.3;

    bool hidden = false;
    double y = 0;
    bool animated = false;
};

}  // namespace md
