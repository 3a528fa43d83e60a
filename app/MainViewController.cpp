#include "app/MainViewController.h"

#include "app/MainAppDelegate.h"
#include "downloads/StreamResolver.h"
#include "platform/UI.h"

namespace md {
namespace {

constexpr const char* kSaveAsTitle = "Save As";
constexpr const char* kSaveAsPlaceholder = "New File";
constexpr const char* kSaveAsCancel = "Cancel";
constexpr const char* kSaveAsConfirm = "Save";

}  // namespace

MainViewController::MainViewController(MainAppDelegate& app, UrlLoader& loader, RunLoop& loop,
                                       const Clock& clock)
    : app_(app) {
    DownloadContext context{loader, loop, clock, app.currentDir()};
    StreamResolver::Host resolverHost{
        [this](DownloadBatch batch) { downloadFlow_->batchDownload(std::move(batch)); },
        [this] { updateDownloadsTable(); },
        [] { return std::optional<std::string>(); },
    };
    resolver_ = std::make_unique<StreamResolver>(loop, app.currentDir(), std::move(resolverHost));
    downloadFlow_ =
        std::make_unique<DownloadFlow>(context, app.ui(), app.settings(), app.hints(), *this);
    downloadFlow_->setResolver(resolver_.get());
}

MainViewController::~MainViewController() = default;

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

void MainViewController::incrementFilesBadge() {
    if (tab_ == kFilesMode) return;
    ++downloadBadge_;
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

}  // namespace md
