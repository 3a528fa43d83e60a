#pragma once

#include <string>

namespace md {

struct UrlRequest;

// What the download flow needs from the main screen that hosts it: its tables, badge, tab strip
// and current browser tab. Main thread only. Every call does nothing by default, so a host
// without screens (the command line, tests) overrides only what it has.
class DownloadFlowHost {
  public:
    virtual ~DownloadFlowHost() = default;

    // Tab strip, links panel and tables.
    virtual void adjustControls() {}
    virtual void updateStatusView() {}
    // Redraws the files table and the five found-links tables.
    virtual void updateDownloadingTable() {}
    // Re-reads the current folder and redraws the files table.
    virtual void updateDownloadsTable() {}
    // The spinner that runs while the active list is not empty.
    virtual void setDownloadsBusy(bool /*busy*/) {}
    virtual void incrementFilesBadge() {}

    // The current browser tab: it asked about this navigation already; load a request in it;
    // drop a link from its found-links list.
    virtual void setCurrentTabAsked() {}
    virtual void loadInCurrentTab(const UrlRequest& /*request*/) {}
    virtual void removeLinkFromCurrentTab(const std::string& /*link*/) {}

    // Opens the Save As dialog as a form sheet; a confirmed name comes back through the flow's
    // doDownloadWithFileName.
    virtual void presentSaveAsDialog() {}

    // The application icon's badge, raised by the chime while in the background.
    virtual bool applicationInBackground() const { return false; }
    virtual void incrementApplicationBadge() {}
};

}  // namespace md
