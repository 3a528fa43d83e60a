#pragma once

#include <optional>
#include <string>

namespace md {

// What a browser tab needs from the main screen that shows it. The main screen implements it
// and outlives its tabs. Main thread only.
class TabHost {
  public:
    virtual ~TabHost() = default;

    // The download question (askToDownload:referer:cookie:canFollow:). `canFollow` offers to
    // open the address in the tab instead.
    virtual void askToDownload(const std::optional<std::string>& url,
                               const std::optional<std::string>& referer,
                               const std::optional<std::string>& cookie, bool canFollow) = 0;

    // The application's network counter: each started load adds one, each finished or failed
    // load removes one.
    virtual void networkBusy(bool busy) = 0;

    // The tab strip and the links panel: a tab's title, address or list changed.
    virtual void adjustControls() = 0;
    virtual void updateStatusView() = 0;

    // The files pane is in front (main-screen mode 6); showDownloads keeps it there, re-reads
    // the folder and scrolls every tab back to its top.
    virtual bool isShowingFiles() const = 0;
    virtual void showDownloads() = 0;

    // The tab presents another screen (a picker, a dialog) over its page.
    virtual bool isPresentingModal() const = 0;

    // The main screen's controls bar above the pages. Positions are vertical, in points, 0 at
    // the top of the page area.
    virtual double controlsHeight() const = 0;
    virtual bool isControlsBarHidden() const = 0;
    // Unhides the bar and puts it at `y` at once.
    virtual void showControlsBarAt(double y) = 0;
    // Unhides the bar and slides it to the top in 0.3 s.
    virtual void showControlsBarAnimated() = 0;
    // Slides the bar up by its own height, then hides it.
    virtual void hideControlsBarAnimated() = 0;
};

}  // namespace md
