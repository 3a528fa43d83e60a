#include "app/MainViewController.h"

#include <nlohmann/json.hpp>

#include "app/MainAppDelegate.h"
#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "browser/WebViewController.h"
#include "downloads/StreamDownloads.h"
#include "downloads/StreamResolver.h"
#include "platform/RemoteControlEvents.h"
#include "platform/SettingsStore.h"
#include "platform/UI.h"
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
      badge_(build::kTabletIdiom) {
    DownloadContext context{services.loader, services.loop, services.clock, app.currentDir()};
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
                               services.mediaTools},
        StreamDownloads::Host{
            [this](DownloadBatch batch) { downloadFlow_->batchDownload(std::move(batch)); },
            [this] { updateDownloadsTable(); },
            [this](const StreamDownloads::Panel&) { notifyChanged(); },
            [this](const StreamDownloads::Outcome& outcome) {
                if (!outcome.message.empty()) app_.ui().alert(build::kProductName, outcome.message);
                updateDownloadsTable();
            },
        });
    resolver_->setStreams(streams_.get());
    downloadFlow_->setJobStateObserver([this] { streams_->jobsChanged(); });

    WebViewController::Services tabServices{app.settings(), services.loop,
                                            app.ui(),       services.loader.cookieStore(),
                                            app.paths(),    tapAndHold_};
    for (int tag = 1; tag <= kTabCount; ++tag) {
        auto make = [&factory = services.webViews, tag] { return factory.createWebView(tag); };
        auto& tab = tabs_[tag - 1];
        tab = std::make_unique<WebViewController>(tag, std::move(make), *this, tabServices);
        tab->setChangeObserver([this] { notifyChanged(); });
        tab->setLinksTableObserver([this, tag] {
            if (tag == currentTab_) updateStatusView();
        });
    }
}

MainViewController::~MainViewController() {
    // The tabs go first: their pending work reaches this screen. The jobs' transfers end
    // before the streams that watch them.
    for (auto& tab : tabs_) tab.reset();
    downloadFlow_->setJobStateObserver(nullptr);
    resolver_->setStreams(nullptr);
    streams_.reset();
}

void MainViewController::viewDidLoad() {
    strip_.loadTabsOrder();
    logger_.log("viewDidLoad");
    tab_ = strip_.order().empty() ? 1 : strip_.order().front();
    currentTab_ = tab_;
    for (auto& tab : tabs_) tab->viewDidLoad();
    updateUI(tab_);
    adjustControls();
}

void MainViewController::notifyChanged() {
    if (changed_) changed_();
}

WebViewController* MainViewController::getWebViewController(int tag) {
    if (tag < 1 || tag > kTabCount) return nullptr;
    return tabs_[tag - 1].get();
}

bool MainViewController::isInUse(int tag) const { return tabs_.at(tag - 1)->isValid(); }

void MainViewController::updateUI(int mode) {
    if (mode >= 1 && mode <= kFilesMode) tab_ = mode;
    if (mode == kFilesMode) {
        strip_.unselectAll();
        for (auto& tab : tabs_) {
            tab->show(false);
            tab->resignResponders();
        }
        showStatusTab(false, "");
    } else if (mode >= 1 && mode <= kTabCount) {
        showStatusTab(false, "");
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

void MainViewController::adjustControls() {
    int used = 0;
    bool selectedUsed = false;
    for (int tag : strip_.order()) {
        bool inUse = isInUse(tag);
        strip_.setShown(tag, inUse);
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
        if (!strip_.button(tag).hidden || isInUse(tag)) continue;
        tabs_[tag - 1]->loadDefaultWebsite();
        tabs_[tag - 1]->show(true);
        tab_ = tag;
        adjustControls();
        break;
    }
    strip_.saveTabsOrder();
    updateUI(tab_);
}

void MainViewController::closeWeb(int tag) {
    if (tag < 1 || tag > kTabCount) return;
    currentWebViewController().resignResponders();
    WebViewController& closed = *tabs_[tag - 1];
    closed.unloadWebView();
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
    adjustControls();
    strip_.saveTabsOrder();
}

void MainViewController::openInFirstTab(const std::string& address) {
    WebViewController& first = *tabs_[0];
    first.setFieldText(HeaderBar::Field::Url, address);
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
    resetFilesBadge();
    updateUI(kFilesMode);
    for (auto& tab : tabs_) tab->resetScroll();
    controls_ = ControlsBar{false, 0, true};
    notifyChanged();
}

void MainViewController::updateStatusView() {
    // Tabs call in while they are made and destroyed.
    const WebViewController* current = tabs_.at(currentTab_ - 1).get();
    if (!current) return;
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
    if (tab_ == kFilesMode) return;
    setFilesButtonBadge(badge_.count() + 1);
}

void MainViewController::doInfo() {
    modal_.present(ModalStack::kSettings);
    if (app_.hooks().presentSettings) app_.hooks().presentSettings();
    notifyChanged();
}

void MainViewController::doInfoHelp() {
    if (modal_.contains(ModalStack::kHelp)) return;
    modal_.push(ModalStack::kHelp);
    if (app_.hooks().pushHelp) app_.hooks().pushHelp();
    notifyChanged();
}

void MainViewController::doInfoDone() {
    modal_.dismiss();
    if (tab_ == kFilesMode) updateDownloadsTable();
    notifyChanged();
}

void MainViewController::dissmissModalViewController() {
    modal_.dismiss();
    if (app_.hooks().cancelBookmarksAction) app_.hooks().cancelBookmarksAction();
    notifyChanged();
}

void MainViewController::clearWeb() {
    // Nothing of a page may show behind the passcode screen.
    if (app_.settings().getBool(keys::kPasscodeOn))
        for (auto& tab : tabs_) tab->show(false);
    modal_.dismiss();
    if (app_.hooks().dismissMovies) app_.hooks().dismissMovies();
    if (app_.hooks().musicPlaying && app_.hooks().musicPlaying()) {
        services_.remoteControl.beginReceiving();
        firstResponder_ = true;
    }
    notifyChanged();
}

void MainViewController::doPasscodeCheck(const std::optional<FileInfo>& openFile) {
    auto& hooks = app_.hooks();
    if (app_.settings().getBool(keys::kPasscodeOn)) {
        modal_.present(ModalStack::kPasscode);
        if (hooks.presentPasscode) hooks.presentPasscode(openFile);
    } else if (hooks.musicPlaying && hooks.musicPlaying()) {
        modal_.present(ModalStack::kMusicPlayer);
        if (hooks.presentMusicPlayer) hooks.presentMusicPlayer();
    }
    notifyChanged();
}

void MainViewController::reloadWeb() {
    if (app_.settings().getBool(keys::kPasscodeOn)) updateUI(tab_);
}

void MainViewController::showControlsBarAt(double y) {
    controls_ = ControlsBar{false, y, false};
    notifyChanged();
}

void MainViewController::showControlsBarAnimated() {
    controls_ = ControlsBar{false, 0, true};
    notifyChanged();
}

void MainViewController::hideControlsBarAnimated() {
    controls_ = ControlsBar{true, -ControlsBar::kHeight, true};
    notifyChanged();
}

void MainViewController::networkBusy(bool busy) {
    // A tab reports its loads without saying which it is: the views tell which began or ended.
    for (int tag = 1; tag <= kTabCount; ++tag) {
        const WebView* view = tabs_[tag - 1] ? tabs_[tag - 1]->webView() : nullptr;
        bool loading = view && view->isLoading();
        if (busy && loading) loading_[tag - 1] = true;
        if (!busy && loading_[tag - 1] && view && !loading) {
            loading_[tag - 1] = false;
            ++loadCounts_[tag - 1];
        }
    }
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

void MainViewController::updateDownloadingTable() { notifyChanged(); }

void MainViewController::updateDownloadsTable() { notifyChanged(); }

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
    prompt.textFields = {TextField{kSaveAsPlaceholder, "", false}};
    prompt.onAnswer = [this](const ChoiceAnswer& answer) {
        if (answer.cancelled() || answer.texts.empty() || answer.texts.front().empty()) return;
        doDownloadWithFileName(answer.texts.front());
    };
    app_.ui().show(std::move(prompt));
}

std::string MainViewController::viewStateJson() const {
    using nlohmann::json;
    json tabs = json::array();
    for (int tag = 1; tag <= kTabCount; ++tag) {
        const WebViewController& tab = *tabs_[tag - 1];
        json links = json::array();
        for (const auto& link : tab.scanner().links().items()) links.push_back(link.link);
        const TabStrip::Button& button = strip_.button(tag);
        tabs.push_back({{"number", tag},
                        {"address", tab.urlString()},
                        {"title", tab.webButtonTitle()},
                        {"loadCount", loadCounts_[tag - 1]},
                        {"inUse", tab.isValid()},
                        {"buttonHidden", button.hidden},
                        {"selected", button.selected},
                        {"links", links}});
    }
    json order = json::array();
    for (int tag : strip_.order()) order.push_back(tag);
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
    };
    return state.dump(2);
}

}  // namespace md
