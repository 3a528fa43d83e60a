#pragma once

#include <string>

namespace md {

struct UrlRequest;

// What the download flow needs from the main screen that hosts it: its tables, badge, tab strip
// and current browser tab. Main thread only.
class DownloadFlowHost {
  public:
    virtual ~DownloadFlowHost() = default;

    // Tab strip, links panel and tables.
    virtual void adjustControls() = 0;
    virtual void updateStatusView() = 0;
    // Redraws the files table and the five found-links tables.
    virtual void updateDownloadingTable() = 0;
    // Re-reads the current folder and redraws the files table.
    virtual void updateDownloadsTable() = 0;
    // The spinner that runs while the active list is not empty.
    virtual void setDownloadsBusy(bool busy) = 0;
    virtual void incrementFilesBadge() = 0;

    // The current browser tab: it asked about this navigation already; load a request in it;
    // drop a link from its found-links list.
    virtual void setCurrentTabAsked() = 0;
    virtual void loadInCurrentTab(const UrlRequest& request) = 0;
    virtual void removeLinkFromCurrentTab(const std::string& link) = 0;

    // Opens the Save As dialog as a form sheet; a confirmed name comes back through the flow's
    // doDownloadWithFileName.
    virtual void presentSaveAsDialog() = 0;

    // The application icon's badge, raised by the chime while in the background.
    virtual bool applicationInBackground() const = 0;
    virtual void incrementApplicationBadge() = 0;
};

}  // namespace md
