#include "downloads/DownloadFlow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/BuildSettings.h"
#include "base/Hints.h"
#include "base/SettingsKeys.h"
#include "base/URLLink.h"
#include "downloads/DownloadFlowHost.h"
#include "platform/SettingsStore.h"
#include "platform/UI.h"
#include "platform/UrlLoader.h"

namespace md {
namespace {

constexpr const char* kLimitTitle = "Download";
constexpr const char* kLimitMessage = "Sorry, you can only have 5 simultaneous downloads.";
constexpr const char* kButtonCancel = "Cancel";
constexpr const char* kButtonSave = "Save";
constexpr const char* kButtonSaveAs = "Save As";
constexpr const char* kButtonCopy = "Copy";
constexpr const char* kButtonOpen = "Open";
constexpr const char* kTermsButton = "Accept Terms";
// Both %s are the product name.
constexpr const char* kTermsFormat =
    "You can only use %s to upload or download files where its rightful owner has allowed you "
    "to do so. Please, do not use %s for files whose rightful owners have not allowed you to "
    "upload or download it. We hereby disclaim all responsibility for the files you have "
    "uploaded or downloaded without being allowed to do so. Quillmoor disclaims any legal "
    "responsibility for further use of the content uploaded or downloaded with this app. If you "
    "do not accept these terms, please go to the Home screen and delete this app immediately.";
constexpr const char* kBatchSuffixFormat = "-%d";

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The scheme of an address: letters, digits, "+", "-" and "." before the first ":".
std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                 std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                     return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                 });
    return valid ? lower(scheme) : std::string();
}

bool isEnded(const FileDownload& job) {
    int status = job.status();
    return status == FileDownload::kComplete || status == FileDownload::kFailed ||
           status == FileDownload::kCancelled;
}

}  // namespace

DownloadFlow::DownloadFlow(const DownloadContext& context, UI& ui, SettingsStore& settings,
                           Hints& hints, DownloadFlowHost& host)
    : context_(context), ui_(ui), settings_(settings), hints_(hints), host_(host) {}

DownloadFlow::~DownloadFlow() {
    *alive_ = false;
    for (RunLoop::TimerId id : timers_) context_.loop.cancel(id);
}

void DownloadFlow::post(std::function<void()> task) {
    context_.loop.post([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
        auto flag = alive.lock();
        if (flag && *flag) task();
    });
}

bool DownloadFlow::isHTTP(const std::string& url) {
    std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps") return true;
    ui_.openUrlElsewhere(url);
    return false;
}

void DownloadFlow::askToDownload(const std::optional<std::string>& url,
                                 const std::optional<std::string>& referer,
                                 const std::optional<std::string>& cookie, bool canFollow) {
    if (!url || *url == "about:blank" || !isHTTP(*url)) return;
    if (URLLink::blockSite(*url)) return;
    updateActiveDownloadsTable();
    if (activedownloads_.size() >= kMaxActiveDownloads) {
        ui_.alert(kLimitTitle, kLimitMessage);
        return;
    }
    urlString_ = url;
    referer_ = referer;
    cookie_ = cookie;

    Choice sheet;
    sheet.style = Choice::Style::Sheet;
    sheet.tag = kDownloadSheetTag;
    sheet.title = *url;
    sheet.cancelButton = kButtonCancel;
    sheet.buttons = {kButtonSave, kButtonSaveAs, kButtonCopy};
    if (canFollow) sheet.buttons.emplace_back(kButtonOpen);
    sheet.onAnswer = [this, alive = std::weak_ptr<bool>(alive_)](const ChoiceAnswer& answer) {
        if (auto flag = alive.lock(); flag && *flag) clickedButtonAtIndex(answer);
    };
    ui_.show(std::move(sheet));
    host_.setCurrentTabAsked();

    char terms[1024];
    std::snprintf(terms, sizeof terms, kTermsFormat, build::kProductName, build::kProductName);
    hints_.showHint(keys::kTermsHint, terms, kTermsButton);
}

void DownloadFlow::clickedButtonAtIndex(const ChoiceAnswer& answer) {
    if (answer.tag != kDownloadSheetTag || !urlString_) return;
    if (answer.button == kButtonSave) {
        post([this] { download(); });
        host_.incrementFilesBadge();
    } else if (answer.button == kButtonSaveAs) {
        host_.presentSaveAsDialog();
    } else if (answer.button == kButtonCopy) {
        URLLink::addToPasteboard(ui_, *urlString_);
    } else if (answer.button == kButtonOpen) {
        UrlRequest request;
        request.url = *urlString_;
        request.cachePolicy = CachePolicy::ReloadIgnoringCacheData;
        request.timeoutSeconds = FileDownload::kTimeoutSeconds;
        if (referer_) request.headers.set("Referer", *referer_);
        if (cookie_) request.headers.set("Cookie", *cookie_);
        host_.loadInCurrentTab(request);
    }
}

void DownloadFlow::download() {
    if (!urlString_) return;
    downloadURL(*urlString_, referer_, cookie_, std::nullopt);
}

void DownloadFlow::doDownloadWithFileName(const std::string& name) {
    if (!urlString_) return;
    host_.incrementFilesBadge();
    downloadURL(*urlString_, referer_, cookie_, name);
}

std::shared_ptr<FileDownload> DownloadFlow::downloadURL(const std::string& url,
                                                        const std::optional<std::string>& referer,
                                                        const std::optional<std::string>& cookie,
                                                        const std::optional<std::string>& name) {
    auto job = std::make_shared<FileDownload>(context_, this, resolver_);
    job->downloadURL(url, referer, cookie, name);
    activedownloads_.push_back(job);
    if (jobObserver_) jobObserver_(job);
    updateActiveDownloadsTable();
    host_.setDownloadsBusy(true);
    return job;
}

void DownloadFlow::batchDownload(const std::vector<std::string>& urls,
                                 const std::optional<std::string>& referer,
                                 const std::optional<std::string>& cookie,
                                 const std::optional<std::string>& name) {
    if (urls.size() == 1) {
        downloadURL(urls.front(), referer, cookie, name);
        return;
    }
    int k = 0;
    for (const std::string& url : urls) {
        ++k;
        std::optional<std::string> numbered;
        if (name) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, kBatchSuffixFormat, k);
            numbered = *name + suffix;
        }
        queued_.push_back({url, referer, cookie, numbered});
    }
    startQueuedDownloads();
}

void DownloadFlow::startQueuedDownloads() {
    // downloadURL refreshes the list, which comes back here: one loop at a time.
    if (startingQueued_) return;
    startingQueued_ = true;
    while (!queued_.empty()) {
        size_t active = static_cast<size_t>(std::count_if(
            activedownloads_.begin(), activedownloads_.end(),
            [](const std::shared_ptr<FileDownload>& job) { return !isEnded(*job); }));
        if (active >= kMaxActiveDownloads) break;
        QueuedDownload next = std::move(queued_.front());
        queued_.pop_front();
        downloadURL(next.url, next.referer, next.cookie, next.name);
    }
    startingQueued_ = false;
}

void DownloadFlow::updateActiveDownloadsTable() {
    host_.adjustControls();
    {
        std::lock_guard lock(activedownloadsLock_);
        bool removed = false;
        for (size_t i = activedownloads_.size(); i-- > 0;) {
            if (isEnded(*activedownloads_[i])) {
                activedownloads_.erase(activedownloads_.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
            }
        }
        // Queued batch entries take the freed places before the list counts as empty.
        if (!queued_.empty()) startQueuedDownloads();
        if (!activedownloads_.empty()) {
            host_.setDownloadsBusy(true);
            ui_.setIdleTimerDisabled(true);
        } else {
            host_.setDownloadsBusy(false);
            ui_.setIdleTimerDisabled(false);
            if (removed) playChime();
        }
        host_.updateStatusView();
        post([this] { host_.updateDownloadingTable(); });
    }
}

void DownloadFlow::scheduleTimerUpdateDownloads() {
    auto id = std::make_shared<RunLoop::TimerId>(0);
    *id = context_.loop.schedule(kRefreshDelaySeconds,
                                 [this, id, alive = std::weak_ptr<bool>(alive_)] {
                                     auto flag = alive.lock();
                                     if (!flag || !*flag) return;
                                     timers_.erase(*id);
                                     refreshActiveDownloads();
                                 });
    timers_.insert(*id);
}

void DownloadFlow::playChime() {
    settings_.synchronize();
    if (!settings_.getBool(keys::kSoundWhenDone)) return;
    ui_.playSystemSound(kVibrateSound);
    ui_.playSystemSound(kChimeSound);
    if (host_.applicationInBackground()) host_.incrementApplicationBadge();
}

void DownloadFlow::pauseDownloads() {
    // Pausing may lead to a refresh that edits the list: walk a copy.
    Jobs jobs = activedownloads_;
    for (const auto& job : jobs) job->pause();
}

bool DownloadFlow::isBusy(const std::string& path, const std::string& name) const {
    std::string lowerPath = lower(path);
    std::string lowerName = lower(name);
    return std::any_of(activedownloads_.begin(), activedownloads_.end(), [&](const auto& job) {
        return lower(job->fileName()) == lowerName && lower(job->path()) == lowerPath;
    });
}

void DownloadFlow::updateDownloadsTable() {
    post([this] { host_.updateDownloadsTable(); });
}

void DownloadFlow::downloadCompleted(const std::string& originalURLString) {
    post([this, originalURLString] { host_.removeLinkFromCurrentTab(originalURLString); });
}

}  // namespace md
