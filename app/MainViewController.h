#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlsBar.h"
#include "app/FilesBadge.h"
#include "app/LinksPanel.h"
#include "app/ModalStack.h"
#include "app/TabStrip.h"
#include "base/Logger.h"
#include "browser/TabHost.h"
#include "browser/TapAndHold.h"
#include "downloads/DownloadFlow.h"
#include "downloads/DownloadFlowHost.h"
#include "files/FileInfo.h"

namespace md {

class MainAppDelegate;
class StreamDownloads;
class StreamResolver;
class WebViewController;
struct AppServices;

// The main screen: the composition root that owns the five browser tabs and each subsystem's
// share of the screen (tab strip, links panel, files badge, modal screens, download flow) and
// forwards the operations other screens call. What it shows is plain data (viewState()); it
// announces each change through the observer. Main thread only; lives for the whole process.
// The delegate and the services must outlive it.
class MainViewController final : public DownloadFlowHost, public TabHost {
  public:
    static constexpr int kFilesMode = 6;
    static constexpr int kTabCount = TabStrip::kTabCount;

    MainViewController(MainAppDelegate& app, AppServices& services);
    ~MainViewController() override;
    MainViewController(const MainViewController&) = delete;
    MainViewController& operator=(const MainViewController&) = delete;

    // Restores the tab order, sets the tabs up and shows the first tab of the order.
    void viewDidLoad();
    // Called after every change of what the screen shows.
    void setChangeObserver(std::function<void()> observer) { changed_ = std::move(observer); }

    // --- Tabs and modes ---
    // Mode: 1 … 5 a browser tab, kFilesMode the files pane.
    int tab() const { return tab_; }
    void updateUI(int mode);
    // A tab button (1 … 5), or none: the current mode again.
    void showWeb(std::optional<int> tag);
    void addWeb();
    void closeWeb(int tag);
    // The tab with that number; null for other numbers.
    WebViewController* getWebViewController(int tag);
    WebViewController& currentWebViewController() { return *tabs_.at(currentTab_ - 1); }
    // Tab 1 … 5.
    const WebViewController& webViewController(int tag) const { return *tabs_.at(tag - 1); }
    const TabStrip& tabStrip() const { return strip_; }
    // Puts the address into tab 1's address field, loads it there and shows tab 1.
    void openInFirstTab(const std::string& address);
    // Every tab drops its web view, or makes a new one and reloads its saved page.
    void unloadWebViews();
    void loadWebViews();

    // --- Links panel, badge, modal screens ---
    const LinksPanel& linksPanel() const { return panel_; }
    void showStatusTab(bool show, const std::string& title);
    void showHideStatusView();
    const FilesBadge& filesBadge() const { return badge_; }
    int downloadBadge() const { return badge_.count(); }
    void resetFilesBadge();
    void setFilesButtonBadge(int count);
    const ModalStack& modal() const { return modal_; }
    void doInfo();
    void doInfoHelp();
    void doInfoDone();
    void dissmissModalViewController();
    const ControlsBar& controlsBar() const { return controls_; }
    // Where the front end posts a finger resting on the window (a right-click on a desktop).
    TapAndHoldCenter& tapAndHold() { return tapAndHold_; }

    // --- Lock handling, called by the application delegate ---
    void clearWeb();
    void doPasscodeCheck(const std::optional<FileInfo>& openFile);
    void reloadWeb();
    bool isFirstResponder() const { return firstResponder_; }
    void setFirstResponder(bool first) { firstResponder_ = first; }

    // --- Downloads ---
    DownloadFlow& downloadFlow() { return *downloadFlow_; }
    StreamDownloads& streamDownloads() { return *streams_; }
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
    bool busyDownloading() const { return busyDownloading_; }
    void setApplicationInBackground(bool background) { inBackground_ = background; }
    int applicationBadge() const { return applicationBadge_; }
    void resetApplicationBadge();

    // The whole view state as JSON: mode, tabs (address, title, load count, links), strip,
    // links panel, badge, modal screens, controls bar.
    std::string viewStateJson() const;
    // Loads of the tab that ended (finished or failed) since launch.
    int loadCount(int tag) const { return loadCounts_.at(tag - 1); }

    // DownloadFlowHost and TabHost
    void askToDownload(const std::optional<std::string>& url,
                       const std::optional<std::string>& referer,
                       const std::optional<std::string>& cookie, bool canFollow) override;
    void adjustControls() override;
    void updateStatusView() override;
    void showDownloads() override;
    void updateDownloadingTable() override;
    void updateDownloadsTable() override;
    void setDownloadsBusy(bool busy) override;
    void incrementFilesBadge() override;
    void setCurrentTabAsked() override;
    void loadInCurrentTab(const UrlRequest& request) override;
    void removeLinkFromCurrentTab(const std::string& link) override;
    void presentSaveAsDialog() override;
    bool applicationInBackground() const override { return inBackground_; }
    void incrementApplicationBadge() override;

    // TabHost
    void networkBusy(bool busy) override;
    bool isShowingFiles() const override { return tab_ == kFilesMode; }
    bool isPresentingModal() const override { return !modal_.empty(); }
    double controlsHeight() const override { return ControlsBar::kHeight; }
    bool isControlsBarHidden() const override { return controls_.hidden; }
    void showControlsBarAt(double y) override;
    void showControlsBarAnimated() override;
    void hideControlsBarAnimated() override;

  private:
    bool isInUse(int tag) const;
    void notifyChanged();

    MainAppDelegate& app_;
    AppServices& services_;
    Logger logger_;
    TapAndHoldCenter tapAndHold_;
    // Jobs keep a pointer to the resolver: it outlives the flow that owns them.
    std::unique_ptr<StreamResolver> resolver_;
    std::unique_ptr<DownloadFlow> downloadFlow_;
    // Streaming playlists joined into one file; the flow's jobs report to it.
    std::unique_ptr<StreamDownloads> streams_;
    TabStrip strip_;
    LinksPanel panel_;
    FilesBadge badge_;
    ModalStack modal_;
    ControlsBar controls_;
    std::array<std::unique_ptr<WebViewController>, kTabCount> tabs_;
    std::array<int, kTabCount> loadCounts_{};
    std::array<bool, kTabCount> loading_{};
    int tab_ = 1;
    int currentTab_ = 1;
    bool firstResponder_ = false;
    bool busyDownloading_ = false;
    bool inBackground_ = false;
    int applicationBadge_ = 0;
    std::function<void()> changed_;
};

}  // namespace md
