/*
 * Builds the main screen's parts and joins them: the tabs, files pane, downloads, players,
 * extraction, copies, conversion and bookmarks. The parts call back into this class, which updates
 * the state they share and then calls notifyChanged so that the front end can redraw. The number
 * in tab_ is the mode shown, a tab or the files, while currentTab_ keeps naming the last tab when
 * the files are shown. Changes of mode go through updateUI, and adjustControls brings the strip in
 * line with the tabs in use before calling it. The constructor only wires things up; viewDidLoad
 * must follow.
 */
#include "app/MainViewController.h"

#include "app/SettingsScreens.h"
#include "settings/PermissionGate.h"

#include <nlohmann/json.hpp>

#include "app/MainAppDelegate.h"
#include "app/Players.h"
#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "browser/BookmarksViewController.h"
#include "browser/WebViewController.h"
#include "conversion/ConversionOutcome.h"
#include "downloads/StreamDownloads.h"
#include "downloads/StreamResolver.h"
#include "platform/FileOpener.h"
#include "platform/RemoteControlEvents.h"
#include "platform/SettingsStore.h"
#include "platform/UI.h"
#include "platform/Url.h"
#include "platform/UrlLoader.h"
#include "platform/WebViewFactory.h"

namespace md {
namespace {

constexpr const char* kSaveAsTitle = "Save As";
constexpr const char* kSaveAsPlaceholder = "New File";
constexpr const char* kSaveAsCancel = "Cancel";
constexpr const char* kSaveAsConfirm = "Save";

// The screen the panel's positions are measured on, and the open panel's height.
constexpr double kScreenHeight = 1024;
constexpr double kPanelHeight = 300;

}  // namespace

MainViewController::MainViewController(MainAppDelegate& app, AppServices& services)
    : app_(app),
      services_(services),
      strip_(app.settings(), TabStrip::geometryFor(build::kTabletIdiom)),
      panel_(kScreenHeight, kPanelHeight, LinksPanel::stripHeightFor(build::kTabletIdiom)),
      badge_(build::kTabletIdiom),
      openerMenus_(services.fileOpener, services.loop) {
    settingsScreens_ =
        std::make_unique<SettingsScreens>(app, services, modal_, [this] { notifyChanged(); });
    // Only built here; it starts its work at the end of viewDidLoad.
    permission_ = std::make_unique<PermissionGate>(
        PermissionGate::Context{app.settings(), services.loader, build::version(),
                                build::kMakersSite, build::kSwitchToken});
    DownloadContext context{services.loader, services.loop, services.clock, app.currentDir(),
                            services.webViews.userAgent()};
    // The resolver and the download flow need each other. These callbacks read downloadFlow_ only
    // when they are called, so the resolver can be made first, and the flow is given the resolver
    // once both exist. No callback may run before then.
    StreamResolver::Host resolverHost{
        [this](DownloadBatch batch) { downloadFlow_->batchDownload(std::move(batch)); },
        [this] { updateDownloadsTable(); },
        [] { return std::optional<std::string>(); },
    };
    resolver_ =
        std::make_unique<StreamResolver>(services.loop, app.currentDir(), std::move(resolverHost));
    downloadFlow_ =
        std::make_unique<DownloadFlow>(context, app.ui(), app.settings(), app.hints(), *this);
    downloadFlow_->setResolver(resolver_.get());
    streams_ = std::make_unique<StreamDownloads>(
        StreamDownloads::Ports{services.loop, services.loader, app.currentDir(), app.settings(),
                               services.mediaTools, context.userAgent},
        StreamDownloads::Host{
            [this](DownloadBatch batch) { downloadFlow_->batchDownload(std::move(batch)); },
            [this] { updateDownloadsTable(); },
            [this](const StreamDownloads::Panel&) { notifyChanged(); },
            [this](const StreamDownloads::Outcome& outcome) {
                // An outcome without a message ends quietly, but the listing is refreshed either
                // way.
                if (!outcome.message.empty()) app_.ui().alert(build::kProductName, outcome.message);
                updateDownloadsTable();
            },
        });
    // Set afterwards because the streams are made after the resolver; the destructor undoes this
    // link before it destroys them.
    resolver_->setStreams(streams_.get());
    // The streams hear of a job's change before the outside observer does, so the observer finds
    // them already told.
    downloadFlow_->setJobStateObserver([this] {
        streams_->jobsChanged();
        if (jobsChanged_) jobsChanged_();
    });

    // Before the tabs, which may reach the screen while they are made.
    filesPane_ =
        std::make_unique<FilesPane>(FilesPane::Ports{app.ui(), services.loop, services.clock,
                                                     services.mountTable, services.mediaStore},
                                    *this, app.documentsDirectory(), app.currentDir());
    filesPane_->onChange = [this] {
        refreshProgressCells();
        notifyChanged();
    };
    players_ = std::make_unique<Players>(*this, app, services);
    players_->setChangeObserver([this] { notifyChanged(); });
    unzip_ = std::make_unique<UnzipController>(services.loop, app.ui(), app.currentDir());
    unzip_->setListingChangedHandler([this] { updateDownloadsTable(); });
    unzip_->setPanelChangedHandler([this] { notifyChanged(); });
    copies_ = std::make_unique<FileCopies>(services.loop);
    copies_->setPanelChangedHandler([this] { notifyChanged(); });
    // Made after the players, whose music and video parts it is given. The opener menus are passed
    // twice because one object serves as both the preview and the open-in menu.
    conversion_ = std::make_unique<ConversionFlow>(
        ConversionFlow::Ports{services.loop, services.clock, app.ui(), app.settings(),
                              app.currentDir(), services.converter, players_->music(),
                              players_->video(), openerMenus_, openerMenus_, *this});

    WebViewController::Services tabServices{
        app.settings(), services.loop, app.ui(),          services.loader.cookieStore(),
        app.paths(),    tapAndHold_,   services.hostTrust};
    for (int tag = 1; tag <= kTabCount; ++tag) {
        // The number is captured by value, so each tab's factory keeps its own. The web view
        // factory is captured by reference and must outlive the tabs.
        auto make = [&factory = services.webViews, tag] { return factory.createWebView(tag); };
        auto& tab = tabs_[tag - 1];
        tab = std::make_unique<WebViewController>(tag, std::move(make), *this, tabServices);
        tab->setChangeObserver([this] { notifyChanged(); });
        // Links found by a tab in the background must not redraw the panel, which lists those of
        // the current tab.
        tab->setLinksTableObserver([this, tag] {
            if (tag == currentTab_) updateStatusView();
        });
        // When the front end draws no upload pickers, the slot in uploads_ stays null and the tab
        // gets no form bridge.
        if (!services.drawsUploadPickers) continue;
        auto& upload = uploads_[tag - 1];
        upload = std::make_unique<UploadBridge>(
            *tab, UploadBridge::Services{services.loader, services.loop, app.ui(), app.paths(),
                                         services.clock, *this, services.photoChooser});
        upload->setChangeObserver([this] { notifyChanged(); });
        tab->setFormBridge(upload.get());
    }
    bookmarks_ = std::make_unique<BookmarksViewController>(
        BookmarksViewController::bookmarkFilename(app.privateDirectory()), *this);
    bookmarks_->setChangeObserver([this] { notifyChanged(); });
}

MainViewController::~MainViewController() {
    // The tabs go first: their pending work reaches this screen. The jobs' transfers end
    // before the streams that watch them.
    for (auto& tab : tabs_) tab.reset();
    // The tabs were given plain pointers to these bridges, so the bridges are destroyed only after
    // the tabs.
    for (auto& upload : uploads_) upload.reset();
    // Both ways into the streams are cut before the streams go, so that a late job change or a
    // resolver call cannot reach a destroyed object.
    downloadFlow_->setJobStateObserver(nullptr);
    resolver_->setStreams(nullptr);
    streams_.reset();
    // If the positions were never loaded, the list here is empty, and saving it would wipe the
    // stored ones.
    if (playStatesLoaded_) savePlayStates();
}

void MainViewController::viewDidLoad() {
    // Up before anything of the screen is drawn.
    if (PasscodeViewController::checkForPasscode(app_.settings()))
        settingsScreens_->presentPasscode();
    strip_.loadTabsOrder();
    logger_.log("viewDidLoad");
    // Starts on the tab that stands first in the saved order, or on tab 1 when the order is empty.
    tab_ = strip_.order().empty() ? 1 : strip_.order().front();
    currentTab_ = tab_;
    for (auto& tab : tabs_) tab->viewDidLoad();
    updateUI(tab_);
    // Called to load the stored play positions now; the result is not needed here.
    positions();
    players_->video().viewDidLoad();
    // Comes after the tabs have loaded, because it asks each of them whether it is in use and
    // brings up the start page if none is.
    adjustControls();
    permission_->load();
}

void MainViewController::notifyChanged() {
    if (changed_) changed_();
}

// Gives null for a number outside the tabs, so callers can pass one on unchecked.
WebViewController* MainViewController::getWebViewController(int tag) {
    if (tag < 1 || tag > kTabCount) return nullptr;
    return tabs_[tag - 1].get();
}

// Unlike getWebViewController, this throws for a number outside the tabs, through at().
bool MainViewController::isInUse(int tag) const { return tabs_.at(tag - 1)->isValid(); }

// Takes a tab number or kFilesMode. Any other value leaves the mode as it was and only refreshes
// the panel. It is often called again for the mode already shown, so each step has to bear
// repeating.
void MainViewController::updateUI(int mode) {
    // Kept before tab_ changes, to tell a real switch from a repeated call further down.
    const int shownBefore = tab_;
    if (mode >= 1 && mode <= kFilesMode) tab_ = mode;
    if (mode == kFilesMode) {
        strip_.unselectAll();
        for (auto& tab : tabs_) {
            tab->show(false);
            tab->resignResponders();
        }
        showStatusTab(false, "");
        filesPane_->viewWillAppear();
    } else if (mode >= 1 && mode <= kTabCount) {
        // Every parse tick of the tab shown lands here again (through adjustControls): only a
        // change of mode puts the panel away, or it would collapse under the reader's eyes.
        if (mode != shownBefore || !panel_.open()) showStatusTab(false, "");
        // An edit still going on in the files pane is finished before a tab takes its place.
        if (filesPane_->currentEditing() != FilesPane::EDIT_NONE || filesPane_->tableEditing())
            filesPane_->doRenameDownloads();
        // Set only for tabs, so that while the files are shown it still names the tab to go back
        // to.
        currentTab_ = mode;
        for (int tag = 1; tag <= kTabCount; ++tag) tabs_[tag - 1]->show(tag == mode);
        strip_.select(mode);
    }
    updateStatusView();
    notifyChanged();
}

void MainViewController::showWeb(std::optional<int> tag) {
    if (tag) tab_ = *tag;
    updateUI(tab_);
}

// Brings the strip in line with the tabs in use and chooses another tab if the selected one is
// not. The first in strip order wins: with the order 3, 1, 2 and only tabs 1 and 2 in use, tab 1
// is chosen. The files stay selected while any tab is in use.
void MainViewController::adjustControls() {
    int used = 0;
    bool selectedUsed = false;
    for (int tag : strip_.order()) {
        bool inUse = isInUse(tag);
        strip_.setShown(tag, inUse);
        // Compares with the tab chosen so far. If another is chosen below, updateUI selects it at
        // the end.
        strip_.setSelected(tag, inUse && tag == tab_);
        if (!inUse) continue;
        ++used;
        if (tag == tab_) selectedUsed = true;
    }
    if (!selectedUsed && tab_ != kFilesMode) {
        for (int tag : strip_.order()) {
            if (!isInUse(tag)) continue;
            tab_ = tag;
            break;
        }
    }
    if (used > 0) {
        // With every tab in use there is none left to add, so the button goes away.
        strip_.setAddHidden(used == kTabCount);
    } else {
        // At least one tab is always in use: the first of the order comes back on the start page.
        int first = strip_.order().front();
        strip_.setShown(first, true);
        tabs_[first - 1]->loadDefaultWebsite();
        tabs_[first - 1]->show(true);
        tab_ = first;
        currentTab_ = first;
        strip_.setAddHidden(false);
    }
    strip_.saveTabsOrder();
    strip_.layout();
    updateUI(tab_);
}

void MainViewController::addWeb() {
    currentWebViewController().resignResponders();
    for (int tag : strip_.order()) {
        // Takes the first tab in strip order that is both hidden and unused. When there is none,
        // the loop changes nothing.
        if (!strip_.button(tag).hidden || isInUse(tag)) continue;
        // The start page is loaded before adjustControls runs, because that shows only the tabs
        // that are in use.
        tabs_[tag - 1]->loadDefaultWebsite();
        tabs_[tag - 1]->show(true);
        tab_ = tag;
        adjustControls();
        break;
    }
    strip_.saveTabsOrder();
    updateUI(tab_);
}

// Empties the tab and gives it a new web view, ready for later use, then moves it to the end of
// the strip. Whatever was shown before, the first tab in use in the new order comes up: with the
// order 2, 3, 1 that is tab 2, or tab 3 if tab 2 is unused.
void MainViewController::closeWeb(int tag) {
    if (tag < 1 || tag > kTabCount) return;
    currentWebViewController().resignResponders();
    WebViewController& closed = *tabs_[tag - 1];
    closed.unloadWebView();
    // Left set, this would make networkBusy count the old view's load as finished on the new view.
    loading_[tag - 1] = false;
    closed.loadWebView();
    closed.show(false);
    closed.reset();
    strip_.moveToEnd(tag);
    for (int candidate : strip_.order()) {
        if (!isInUse(candidate)) continue;
        tab_ = candidate;
        break;
    }
    if (tab_ >= 1 && tab_ <= kTabCount) {
        currentTab_ = tab_;
        if (isInUse(tab_)) tabs_[tab_ - 1]->show(true);
    }
    // If the closed tab was the last one in use, this brings the first of the order back on the
    // start page.
    adjustControls();
    strip_.saveTabsOrder();
}

void MainViewController::openInFirstTab(const std::string& address) {
    // This is tab 1 by its number, wherever it now stands in the strip.
    WebViewController& first = *tabs_[0];
    first.setFieldText(HeaderBar::Field::Url, address);
    // The load under way is stopped first, so that it does not compete with the new address.
    if (first.webView()) first.webView()->stopLoading();
    first.loadRequest(address);
    updateUI(1);
}

void MainViewController::unloadWebViews() {
    for (auto& tab : tabs_) tab->unloadWebView();
    // Loads cut short with their view never ended.
    loading_.fill(false);
}

void MainViewController::loadWebViews() {
    for (auto& tab : tabs_) tab->loadWebView();
}

void MainViewController::showDownloads() {
    // The files are about to be seen, so the count of new ones starts again from 0.
    resetFilesBadge();
    updateUI(kFilesMode);
    for (auto& tab : tabs_) tab->resetScroll();
    // A page scroll may have hidden the bar; it slides back to the top together with the reset of
    // the scroll positions.
    controls_ = ControlsBar{false, 0, true};
    notifyChanged();
}

void MainViewController::updateStatusView() {
    // Tabs call in while they are made and destroyed.
    const WebViewController* current = tabs_.at(currentTab_ - 1).get();
    if (!current) return;
    // Running jobs create and grow files of the listed folder.
    if (!activedownloads().empty()) {
        // The folder is read again before the redraw, so that the rows show the files as they are
        // now.
        filesPane_->readDocumentsDir();
        redrawFilesTable();
    }
    bool hasLinks = !current->scanner().links().empty();
    showStatusTab(hasLinks, hasLinks ? LinksPanel::kLinksTitle : "");
    notifyChanged();
}

void MainViewController::showStatusTab(bool show, const std::string& title) {
    panel_.showStatusTab(show, title, currentTab_);
}

void MainViewController::showHideStatusView() {
    panel_.showHideStatusView();
    notifyChanged();
}

void MainViewController::resetFilesBadge() { setFilesButtonBadge(0); }

void MainViewController::setFilesButtonBadge(int count) {
    badge_.setFilesButtonBadge(count);
    notifyChanged();
}

void MainViewController::incrementFilesBadge() {
    // Files count as new only while the pane is out of view; opening it through showDownloads
    // resets the count.
    if (tab_ == kFilesMode) return;
    setFilesButtonBadge(badge_.count() + 1);
}

void MainViewController::doInfo() { settingsScreens_->presentSettings(); }

void MainViewController::doInfoHelp() { settingsScreens_->pushHelp(); }

void MainViewController::doInfoDone() {
    // The Done button of the settings must not take down the passcode screen, or it would open the
    // lock.
    if (isPasscodeScreenShown()) return;
    modal_.dismiss();
    if (tab_ == kFilesMode) filesPane_->doInfoDone();
    notifyChanged();
}

void MainViewController::doBookmarks() {
    modal_.present(ModalStack::kBookmarks);
    notifyChanged();
}

void MainViewController::dissmissModalViewController() {
    modal_.dismiss();
    bookmarks_->cancelAllActions();
    notifyChanged();
}

void MainViewController::presentModal(const std::string& screen) {
    modal_.present(screen);
    notifyChanged();
}

void MainViewController::dismissModal(const std::string& screen) {
    // Closes the screen only if it is the one in front. A late call from a screen that is covered
    // or already gone does nothing, so it cannot remove another one, such as the passcode.
    if (modal_.empty() || modal_.screens().front() != screen) return;
    modal_.dismiss();
    notifyChanged();
}

void MainViewController::clearWeb() {
    // Nothing of a page may show behind the passcode screen.
    if (app_.settings().getBool(keys::kPasscodeOn))
        for (auto& tab : tabs_) tab->show(false);
    // A rename still going on is finished before the application leaves.
    filesPane_->doRenameDownloads();
    // The cover goes up as the application leaves: a window shown again never paints what was
    // behind it.
    if (PasscodeViewController::checkForPasscode(app_.settings()))
        settingsScreens_->presentPasscode();
    else
        modal_.dismiss();
    players_->dismissMovies();
    // Music goes on playing after the application leaves, so the remote controls are taken for it
    // here; applicationDidBecomeActive gives them back.
    if (players_->musicPlaying()) {
        services_.remoteControl.beginReceiving();
        firstResponder_ = true;
    }
    notifyChanged();
}

// A file handed over under the lock is not opened after the unlock: the user opens it.
void MainViewController::doPasscodeCheck(const std::optional<FileInfo>&) {
    // With the passcode screen up the method ends here, so the music player is not presented over
    // it.
    if (PasscodeViewController::checkForPasscode(app_.settings())) {
        settingsScreens_->presentPasscode();
        return;
    }
    if (players_->musicPlaying()) {
        modal_.present(ModalStack::kMusicPlayer);
        players_->music().viewDidAppear();
    }
    notifyChanged();
}

void MainViewController::reloadWeb() {
    // Undoes the hiding in clearWeb, which depends on the same setting; without a passcode the
    // tabs were not hidden.
    if (app_.settings().getBool(keys::kPasscodeOn)) updateUI(tab_);
}

void MainViewController::showControlsBarAt(double y) {
    // Follows the scrolling page directly, so no slide is drawn between one position and the next.
    controls_ = ControlsBar{false, y, false};
    notifyChanged();
}

void MainViewController::showControlsBarAnimated() {
    controls_ = ControlsBar{false, 0, true};
    notifyChanged();
}

void MainViewController::hideControlsBarAnimated() {
    // At -88 the bar lies its whole height above the page area, just out of sight.
    controls_ = ControlsBar{true, -ControlsBar::kHeight, true};
    notifyChanged();
}

void MainViewController::networkBusy(bool busy) {
    // A tab reports its loads without saying which it is: the views tell which began or ended.
    for (int tag = 1; tag <= kTabCount; ++tag) {
        // A tab can report while the tabs are still being made or destroyed, so a slot may be
        // null.
        const WebView* view = tabs_[tag - 1] ? tabs_[tag - 1]->webView() : nullptr;
        bool loading = view && view->isLoading();
        if (busy && loading) loading_[tag - 1] = true;
        // A begin marks the tabs that are loading, and an end counts the marked ones that have
        // stopped. If tabs 1 and 2 are marked and only tab 2 has stopped, its count rises by one
        // and tab 1 stays marked for a later end.
        if (!busy && loading_[tag - 1] && view && !loading) {
            loading_[tag - 1] = false;
            ++loadCounts_[tag - 1];
        }
    }
    // Passed on for each report, since the application keeps its own count of begins and ends for
    // the indicator.
    app_.networkBusy(busy);
    notifyChanged();
}

void MainViewController::askToDownload(const std::optional<std::string>& url,
                                       const std::optional<std::string>& referer,
                                       const std::optional<std::string>& cookie, bool canFollow) {
    downloadFlow_->askToDownload(url, referer, cookie, canFollow);
}

void MainViewController::doDownloadWithFileName(const std::string& name) {
    downloadFlow_->doDownloadWithFileName(name);
}

std::shared_ptr<FileDownload> MainViewController::downloadURL(
    const std::string& url, const std::optional<std::string>& referer,
    const std::optional<std::string>& cookie, const std::optional<std::string>& name) {
    return downloadFlow_->downloadURL(url, referer, cookie, name);
}

void MainViewController::batchDownload(const std::vector<std::string>& urls,
                                       const std::optional<std::string>& referer,
                                       const std::optional<std::string>& cookie,
                                       const std::optional<std::string>& name) {
    downloadFlow_->batchDownload(urls, referer, cookie, name);
}

void MainViewController::updateActiveDownloadsTable() {
    downloadFlow_->updateActiveDownloadsTable();
}

void MainViewController::scheduleTimerUpdateDownloads() {
    downloadFlow_->scheduleTimerUpdateDownloads();
}

void MainViewController::pauseDownloads() { downloadFlow_->pauseDownloads(); }

const DownloadFlow::Jobs& MainViewController::activedownloads() const {
    return downloadFlow_->activedownloads();
}

void MainViewController::updateDownloadingTable() { redrawFilesTable(); }

void MainViewController::redrawFilesTable() {
    // The pane's change callback is the files table's redraw: the front end's table chains onto
    // the one set here, which rebinds the progress rows first.
    if (filesPane_->onChange) filesPane_->onChange();
}

void MainViewController::updateDownloadsTable() {
    // The pane announces the new listing, which rebinds the rows and redraws.
    filesPane_->updateDownloadsTable();
}

// Null for a row that is not a running download, which the caller then draws as a plain file.
DownloadProgressCell* MainViewController::progressCell(size_t row) {
    return bindProgressCell(row, filesPane_->row(row));
}

DownloadProgressCell* MainViewController::bindProgressCell(size_t row,
                                                           const FilesPane::Row& shown) const {
    const DownloadFlow::Jobs& jobs = downloadFlow_->activedownloads();
    // The row's job number comes from the listing and the job may have ended since, so it is
    // checked against the current jobs. A row without a job gives its cell back.
    if (!shown.download || *shown.download >= jobs.size()) {
        progressCells_.release(row);
        return nullptr;
    }
    return &progressCells_.bind(row, *jobs[*shown.download]);
}

void MainViewController::refreshProgressCells() {
    // Each bound row is looked up again, because the listing or the jobs may have moved since its
    // cell was bound.
    for (size_t row : progressCells_.boundRows()) progressCell(row);
}

std::vector<FilesPaneHost::ActiveFile> MainViewController::activeDownloadFiles() const {
    std::vector<ActiveFile> files;
    for (const auto& job : downloadFlow_->activedownloads())
        files.push_back(ActiveFile{job->path(), job->fileName()});
    return files;
}

std::optional<std::string> MainViewController::extractionFolder() const {
    return unzip_->extractionFolder();
}

std::string MainViewController::playStateFile() const {
    return PlayState::getPlayStateFile(app_.privateDirectory());
}

PlayState::List& MainViewController::positions() {
    // The file is read once, on first use; after that the list in memory is the one that counts,
    // and each change is written back.
    if (!playStatesLoaded_) {
        playStates_ = PlayState::loadPlayStates(playStateFile());
        playStatesLoaded_ = true;
    }
    return playStates_;
}

// Writes the list as it stands, so positions() must have loaded it first, or an empty list would
// replace the stored one. The methods below call positions() before they save.
void MainViewController::savePlayStates() {
    PlayState::savePlayStates(playStates_, playStateFile());
}

// With `below` set the key is treated as a path whose records are removed together; otherwise just
// the one record goes.
void MainViewController::dropPlayStates(const std::string& key, bool below) {
    if (below)
        PlayState::removePlayStatesInPath(positions(), key);
    else
        PlayState::removePlayState(positions(), key);
    savePlayStates();
}

void MainViewController::movePlayStates(
    const std::vector<std::pair<std::string, std::string>>& moves) {
    // The moves are applied in the order given, and the file is written once after the last.
    for (const auto& [from, to] : moves) PlayState::moveKey(positions(), from, to);
    savePlayStates();
}

double MainViewController::resumePosition(const std::string& path) {
    double position = PlayState::resumePosition(positions(), PlayState::keyFor(path));
    // The record keeps the position it was reduced to.
    savePlayStates();
    return position;
}

void MainViewController::savePosition(const std::string& path, double seconds) {
    PlayState::savePlayState(positions(), PlayState::keyFor(path), seconds);
    savePlayStates();
}

void MainViewController::recordStop(const std::string& path, double position, double duration) {
    PlayState::recordStop(positions(), PlayState::keyFor(path), position, duration);
    savePlayStates();
}

bool MainViewController::hideOpenIn() const { return app_.settings().getBool(keys::kHideOpenIn); }

void MainViewController::askToConvert(const FileInfo& entry) {
    conversion_->choices().askToConvert(entry);
}

void MainViewController::askPlayOpenIn(const FileInfo& entry) {
    conversion_->choices().askPlayOpenIn(entry);
}

void MainViewController::playMusic(const FileInfo& entry) {
    // Passes the file's name alone, whereas playVideo passes a path.
    players_->music().playMusic(entry.name);
}

void MainViewController::playVideo(const std::string& path) { players_->video().playVideo(path); }

void MainViewController::extractZip(const std::string& path) { unzip_->extractZip(path); }

void MainViewController::resumeDownload(const std::string& fullPath) {
    downloadFlow_->resumeDownload(fullPath);
}

bool MainViewController::previewFile(const std::string& path) {
    return services_.fileOpener.preview(path);
}

void MainViewController::openBatchPlay() { players_->batchChooser().open(); }

void MainViewController::playFile(const FileInfo& file) { filesPane_->playFile(file); }

void MainViewController::filesChanged() { updateDownloadsTable(); }

bool MainViewController::isPasscodeScreenShown() const {
    // The front of the stack is the screen in view, so a passcode screen further back does not
    // count.
    return !modal_.empty() && modal_.screens().front() == ModalStack::kPasscode;
}

void MainViewController::dismissModalScreen() {
    // Closes without asking which screen is in front; dismissModal is the one that checks.
    modal_.dismiss();
    notifyChanged();
}

void MainViewController::convertPanelChanged(const ConvertPanel&) { notifyChanged(); }

void MainViewController::conversionEnded(const ConversionOutcome& outcome) {
    // The observer runs before the change is announced, so the redraw also shows whatever it
    // altered.
    if (conversionEnded_) conversionEnded_(outcome);
    notifyChanged();
}

void MainViewController::setDownloadsBusy(bool busy) {
    busyDownloading_ = busy;
    notifyChanged();
}

void MainViewController::setCurrentTabAsked() { currentWebViewController().setAsked(true); }

void MainViewController::loadInCurrentTab(const UrlRequest& request) {
    currentWebViewController().load(request);
}

void MainViewController::removeLinkFromCurrentTab(const std::string& link) {
    currentWebViewController().removeLink(link);
}

void MainViewController::incrementApplicationBadge() {
    // Raised before it is shown, so the first call after a reset puts 1 on the icon.
    app_.ui().setBadgeNumber(++applicationBadge_);
}

void MainViewController::resetApplicationBadge() {
    applicationBadge_ = 0;
    app_.ui().setBadgeNumber(0);
}

void MainViewController::presentSaveAsDialog() {
    // A plain name prompt until the files pane's own Save As dialog takes over.
    Choice prompt;
    prompt.title = kSaveAsTitle;
    prompt.cancelButton = kSaveAsCancel;
    prompt.buttons = {kSaveAsConfirm};
    // Starts from the name the address gives, which the user then changes.
    std::string suggested;
    if (const std::optional<std::string>& address = downloadFlow_->urlString()) {
        if (const std::optional<Url> url = Url::parse(*address)) {
            suggested = url->lastPathComponent();
            if (suggested == "/") suggested.clear();
        }
    }
    prompt.textFields = {TextField{kSaveAsPlaceholder, suggested, false}};
    prompt.onAnswer = [this](const ChoiceAnswer& answer) {
        // Cancelling or leaving the name empty starts no download.
        if (answer.cancelled() || answer.texts.empty() || answer.texts.front().empty()) return;
        doDownloadWithFileName(answer.texts.front());
    };
    app_.ui().show(std::move(prompt));
}

// Puts the state of the whole screen into one JSON text. It changes none of that state except the
// progress cells, which are bound to their rows along the way.
std::string MainViewController::viewStateJson() const {
    using nlohmann::json;
    json tabs = json::array();
    for (int tag = 1; tag <= kTabCount; ++tag) {
        const WebViewController& tab = *tabs_[tag - 1];
        json links = json::array();
        for (const auto& link : tab.scanner().links().items()) links.push_back(link.link);
        // Tabs are listed by number here; their places in the strip follow separately in
        // "tabOrder".
        const TabStrip::Button& button = strip_.button(tag);
        tabs.push_back({{"number", tag},
                        {"address", tab.urlString()},
                        {"title", tab.webButtonTitle()},
                        {"loadCount", loadCounts_[tag - 1]},
                        {"inUse", tab.isValid()},
                        {"buttonHidden", button.hidden},
                        {"selected", button.selected},
                        {"links", links},
                        {"pageError",
                         {{"visible", tab.pageError().visible},
                          {"title", tab.pageError().title},
                          {"message", tab.pageError().message},
                          {"reason", tab.pageError().reason}}}});
    }
    json order = json::array();
    for (int tag : strip_.order()) order.push_back(tag);
    json rows = json::array();
    for (size_t index = 0; index < filesPane_->rowCount(); ++index) {
        FilesPane::Row row = filesPane_->row(index);
        // A running download is written from its progress cell as a single "download" object and
        // skips the fields of a plain file, so a reader can tell the two kinds of row apart by
        // that key.
        if (const DownloadProgressCell* cell = bindProgressCell(index, row)) {
            rows.push_back({{"download",
                             {{"title", cell->url().text},
                              {"size", cell->mbDownloaded().text},
                              {"progress", cell->progress()},
                              {"message", cell->message().text},
                              {"messageHidden", cell->message().hidden},
                              {"cancelHidden", cell->cancelButton().hidden},
                              {"pauseHidden", cell->pauseButton().hidden},
                              {"pauseImage", cell->pauseButton().image}}}});
            continue;
        }
        rows.push_back({{"title", row.title},
                        {"detail", row.detail},
                        {"detailRed", row.detailRed},
                        {"icon", row.icon},
                        {"renameButton", row.renameButton},
                        {"editable", row.editable}});
    }
    const UnzipPanel& unzip = unzip_->unzipView();
    const ConvertPanel& convert = conversion_->panel();
    json files = {
        {"folder", app_.currentDir().get()},
        {"header", filesPane_->headerText()},
        {"footer", filesPane_->footerText()},
        {"editMode", static_cast<int>(filesPane_->currentEditing())},
        {"tableEditing", filesPane_->tableEditing()},
        {"actionButtonEnabled", filesPane_->actionButtonEnabled()},
        {"cancelDownloadsButtonHidden", filesPane_->cancelDownloadsButtonHidden()},
        {"rows", rows},
        {"extraction",
         {{"visible", unzip.visible},
          {"label", unzip.unzipLabel},
          {"progress", unzip.unzipProgress}}},
        {"copying",
         {{"visible", copies_->panel().visible},
          {"label", copies_->panel().unzipLabel},
          {"progress", copies_->panel().unzipProgress}}},
        {"convert",
         {{"visible", convert.visible},
          {"label", convert.label},
          {"progress", convert.progress},
          {"timeRemaining", convert.timeRemaining},
          {"playAfterConverting", convert.playAfterConverting}}},
    };
    // "mode" and "currentTab" differ while the files are shown: the first is then kFilesMode, the
    // second the tab last shown.
    json state = {
        {"mode", tab_},
        {"currentTab", currentTab_},
        {"tabs", tabs},
        {"tabOrder", order},
        {"addButtonHidden", strip_.addHidden()},
        {"badge", {{"count", badge_.count()}, {"image", badge_.image()}}},
        {"panel",
         {{"hidden", panel_.hidden()},
          {"title", panel_.title()},
          {"tab", panel_.tableTab()},
          {"open", panel_.open()}}},
        {"modal", modal_.screens()},
        {"controlsBarHidden", controls_.hidden},
        {"downloading", busyDownloading_},
        {"files", files},
        {"player", players_->stateJson()},
    };
    // File names are anyone's bytes; one that is not UTF-8 must not end the dump.
    return state.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace md
