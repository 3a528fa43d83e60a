#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/DownloadFlow.h"
#include "downloads/DownloadFlowHost.h"

namespace md {

class Clock;
class MainAppDelegate;
class StreamResolver;
class RunLoop;
class UrlLoader;

// The main screen: the composition root that owns each subsystem's share of the screen and
// forwards the operations other screens call. So far it holds the download flow with its active
// list and the files-button badge. Main thread only; lives for the whole process. The delegate
// and the ports must outlive it.
class MainViewController final : public DownloadFlowHost {
  public:
    static constexpr int kFilesMode = 6;

    MainViewController(MainAppDelegate& app, UrlLoader& loader, RunLoop& loop, const Clock& clock);
    ~MainViewController() override;
    MainViewController(const MainViewController&) = delete;
    MainViewController& operator=(const MainViewController&) = delete;

    DownloadFlow& downloadFlow() { return *downloadFlow_; }

    // The download operations other screens call.
    void askToDownload(const std::optional<std::string>& url,
                       const std::optional<std::string>& referer,
                       const std::optional<std::string>& cookie, bool canFollow);
    void doDownloadWithFileName(const std::string& name);
    std::shared_ptr<FileDownload> downloadURL(const std::string& url,
                                              const std::optional<std::string>& referer,
                                              const std::optional<std::string>& cookie,
                                              const std::optional<std::string>& name);
    void batchDownload(const std::vector<std::string>& urls,
                       const std::optional<std::string>& referer,
                       const std::optional<std::string>& cookie,
                       const std::optional<std::string>& name);
    void updateActiveDownloadsTable();
    void scheduleTimerUpdateDownloads();
    void pauseDownloads();
    const DownloadFlow::Jobs& activedownloads() const;

    // Mode: 1 … 5 a browser tab, kFilesMode the files pane.
    int tab() const { return tab_; }
    void setTab(int tab) { tab_ = tab; }
    int downloadBadge() const { return downloadBadge_; }
    void resetFilesBadge() { downloadBadge_ = 0; }
    bool busyDownloading() const { return busyDownloading_; }
    void setApplicationInBackground(bool background) { inBackground_ = background; }
    int applicationBadge() const { return applicationBadge_; }
    void resetApplicationBadge();

    // DownloadFlowHost
    void adjustControls() override {}
    void updateStatusView() override {}
    void updateDownloadingTable() override {}
    void updateDownloadsTable() override {}
    void setDownloadsBusy(bool busy) override { busyDownloading_ = busy; }
    void incrementFilesBadge() override;
    void setCurrentTabAsked() override {}
    void loadInCurrentTab(const UrlRequest&) override {}
    void removeLinkFromCurrentTab(const std::string&) override {}
    void presentSaveAsDialog() override;
    bool applicationInBackground() const override { return inBackground_; }
    void incrementApplicationBadge() override;

  private:
    MainAppDelegate& app_;
    // Jobs keep a pointer to the resolver: it outlives the flow that owns them.
    std::unique_ptr<StreamResolver> resolver_;
    std::unique_ptr<DownloadFlow> downloadFlow_;
    int tab_ = 1;
    int downloadBadge_ = 0;
    bool busyDownloading_ = false;
    bool inBackground_ = false;
    int applicationBadge_ = 0;
};

}  // namespace md
