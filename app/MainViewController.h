#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlsBar.h"
#include "app/FileOpenerMenus.h"
#include "app/FilesBadge.h"
#include "app/LinksPanel.h"
#include "app/ModalStack.h"
#include "app/ProgressCellPool.h"
#include "app/TabStrip.h"
#include "base/Logger.h"
#include "browser/BookmarksHost.h"
#include "browser/TabHost.h"
#include "browser/TapAndHold.h"
#include "conversion/ConversionFlow.h"
#include "conversion/ConversionFlowDelegate.h"
#include "downloads/DownloadFlow.h"
#include "downloads/DownloadFlowHost.h"
#include "files/FileCopies.h"
#include "files/FileInfo.h"
#include "files/FilesPane.h"
#include "files/FilesPaneHost.h"
#include "files/UnzipController.h"
#include "playback/PlayState.h"
#include "upload/UploadBridge.h"

namespace md {

class BookmarksViewController;
class MainAppDelegate;
class Players;
class PermissionGate;
class SettingsScreens;
class StreamDownloads;
class StreamResolver;
class WebViewController;
struct AppServices;

// The main screen: the composition root that owns the five browser tabs and each subsystem's
// share of the screen (tab strip, links panel, files badge, modal screens, download flow, files
// pane with its progress rows, extraction, conversion, resume positions) and forwards the
// operations other screens call. What it shows is plain data (viewState()); it
// announces each change through the observer. Main thread only; lives for the whole process.
// The delegate and the services must outlive it.
class MainViewController final : public DownloadFlowHost,
                                 public TabHost,
                                 public FilesPaneHost,
                                 public ConversionFlowDelegate,
                                 public BookmarksHost {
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
    // Told after a download job changed state (the job still listed) and after a conversion run
    // ended; none: nobody listens. For notices outside the window.
    void setJobsObserver(std::function<void()> observer) { jobsChanged_ = std::move(observer); }
    void setConversionObserver(std::function<void(const ConversionOutcome&)> observer) {
        conversionEnded_ = std::move(observer);
    }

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
    // The upload pickers and submissions of a tab; none unless the front end draws them.
    UploadBridge* uploadBridge(int tag) { return uploads_.at(tag - 1).get(); }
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
    // The settings layer (settings, help, Set Passcode) and the passcode cover.
    SettingsScreens& settingsScreens() { return *settingsScreens_; }
    // The permission state worked out at load; nothing consults it.
    const PermissionGate& permissionGate() const { return *permission_; }
    void doInfo();
    void doInfoHelp();
    void doInfoDone();
    // The bookmarks button: presents the bookmarks screen.
    void doBookmarks();
    BookmarksViewController& bookmarks() { return *bookmarks_; }
    // Closes the modal screen shown; the bookmarks screen's editing ends with it.
    void dissmissModalViewController() override;
    void presentModal(const std::string& screen);
    // Dismisses the modal screen when `screen` is the one presented.
    void dismissModal(const std::string& screen);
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

    // --- Files pane, extraction, conversion ---
    FilesPane& filesPane() { return *filesPane_; }
    const FilesPane& filesPane() const { return *filesPane_; }
    UnzipController& unzipController() { return *unzip_; }
    // Files handed over by other programs, copied into the documents folder.
    FileCopies& fileCopies() { return *copies_; }
    const FileCopies& fileCopies() const { return *copies_; }
    ConversionFlow& conversionFlow() { return *conversion_; }
    const ConversionFlow& conversionFlow() const { return *conversion_; }
    // The progress row of the files table's row `row` bound to the job it shows, or null when
    // that row is an ordinary file row. The cell stays the row's while the row shows that job;
    // its onChange is the front end's, for redrawing that row alone.
    DownloadProgressCell* progressCell(size_t row);

    // --- Players: music, movies, batch play ---
    Players& players() { return *players_; }
    const Players& players() const { return *players_; }

    // --- Resume positions (loaded at load time, saved on every change) ---
    const PlayState::List& playStates() const { return playStates_; }
    // Where playback of the file at `path` starts (see PlayState::resumePosition).
    double resumePosition(const std::string& path);
    // Keeps `seconds` as the position of the file at `path`.
    void savePosition(const std::string& path, double seconds);
    // A movie stopped at `position` of `duration` (see PlayState::recordStop).
    void recordStop(const std::string& path, double position, double duration);
    // "PlayIndex.file" in the "Private" folder.
    std::string playStateFile() const;

    // The whole view state as JSON: mode, tabs (address, title, load count, links), strip,
    // links panel, badge, modal screens, controls bar, files pane (folder, header, footer, edit
    // mode, rows, extraction and convert panels).
    std::string viewStateJson() const;
    // Loads of the tab that ended (finished or failed) since launch. The end of a page that a
    // newer load replaced, heard while the newer one is on its way, is not counted.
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

    // FilesPaneHost
    std::vector<ActiveFile> activeDownloadFiles() const override;
    std::optional<std::string> extractionFolder() const override;
    void dropPlayStates(const std::string& key, bool below) override;
    void movePlayStates(const std::vector<std::pair<std::string, std::string>>& moves) override;
    bool hideOpenIn() const override;
    void askToConvert(const FileInfo& entry) override;
    void askPlayOpenIn(const FileInfo& entry) override;
    void playMusic(const FileInfo& entry) override;
    void playVideo(const std::string& path) override;
    void extractZip(const std::string& path) override;
    bool previewFile(const std::string& path) override;
    void openBatchPlay() override;
    void resumeDownload(const std::string& fullPath) override;

    // BookmarksHost
    WebViewController* currentBookmarksTab() override { return &currentWebViewController(); }

    // ConversionFlowDelegate
    void playFile(const FileInfo& file) override;
    void filesChanged() override;
    bool isPasscodeScreenShown() const override;
    void dismissModalScreen() override;
    void convertPanelChanged(const ConvertPanel& panel) override;
    void conversionEnded(const ConversionOutcome& outcome) override;

  private:
    bool isInUse(int tag) const;
    void notifyChanged();
    // The cell of `row` as `shown` (that row built just now), or null for a file row.
    DownloadProgressCell* bindProgressCell(size_t row, const FilesPane::Row& shown) const;
    // Rebinds the progress rows after the listing or the active list changed under them.
    void refreshProgressCells();
    void redrawFilesTable();
    // The positions, read from their file on first use (normally at load time).
    PlayState::List& positions();
    void savePlayStates();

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
    std::unique_ptr<SettingsScreens> settingsScreens_;
    std::unique_ptr<PermissionGate> permission_;
    ControlsBar controls_;
    std::array<std::unique_ptr<WebViewController>, kTabCount> tabs_;
    std::unique_ptr<BookmarksViewController> bookmarks_;
    std::array<std::unique_ptr<UploadBridge>, kTabCount> uploads_;
    FileOpenerMenus openerMenus_;
    std::unique_ptr<Players> players_;
    std::unique_ptr<FilesPane> filesPane_;
    // Rows drawn are a cache of the listing and the active list: the const view state binds too.
    mutable ProgressCellPool progressCells_;
    std::unique_ptr<UnzipController> unzip_;
    std::unique_ptr<FileCopies> copies_;
    std::unique_ptr<ConversionFlow> conversion_;
    PlayState::List playStates_;
    // Until the list was read, nothing writes its file: an empty list would replace it.
    bool playStatesLoaded_ = false;
    std::array<int, kTabCount> loadCounts_{};
    std::array<bool, kTabCount> loading_{};
    int tab_ = 1;
    int currentTab_ = 1;
    bool firstResponder_ = false;
    bool busyDownloading_ = false;
    bool inBackground_ = false;
    int applicationBadge_ = 0;
    std::function<void()> changed_;
    std::function<void()> jobsChanged_;
    std::function<void(const ConversionOutcome&)> conversionEnded_;
};

}  // namespace md
