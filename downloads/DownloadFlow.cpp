/*
 * Turns addresses into running download jobs and keeps the list of them. Requests from the sheet,
 * from callers and from batches meet in start, which creates the job, records its chain and adds
 * it to the list; resumeDownload does the same for a partial file. Larger batches wait in a queue
 * that startQueuedDownloads empties as places become free. updateActiveDownloadsTable ties this
 * together: it drops ended jobs, lets the queue refill the list and tells the host and the UI
 * whether work is left. Work deferred to the run loop is guarded by alive_, so it does nothing
 * once the flow is gone.
 */
#include "downloads/DownloadFlow.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/BuildSettings.h"
#include "base/Hints.h"
#include "base/SettingsKeys.h"
#include "base/URLLink.h"
#include "browser/SchemePolicy.h"
#include "downloads/DownloadFileName.h"
#include "downloads/DownloadFlowHost.h"
#include "downloads/DownloadTarget.h"
#include "downloads/ResolutionChain.h"
#include "downloads/ResumeRecord.h"
#include "downloads/StreamResolver.h"
#include "files/CurrentDirectory.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "platform/UI.h"
#include "platform/Url.h"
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
// The first two %s are the product name, the third the company name.
constexpr const char* kTermsFormat =
    "You can only use %s to upload or download files where its rightful owner has allowed you "
    "to do so. Please, do not use %s for files whose rightful owners have not allowed you to "
    "upload or download it. We hereby disclaim all responsibility for the files you have "
    "uploaded or downloaded without being allowed to do so. %s disclaims any legal "
    "responsibility for further use of the content uploaded or downloaded with this app. If you "
    "do not accept these terms, please quit the app and uninstall it now.";
constexpr const char* kBatchSuffixFormat = "-%d";

// lstat does not follow links, so a symbolic link whose target is missing still counts as a taken
// name.
bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Entries are named from their answers, in the order the answers arrive, so segments whose
// addresses end alike ("a/seg.ts", "b/seg.ts") would be numbered in arrival order. Each entry's
// name is settled here instead, in list order, the way the folder numbers names ("seg.ts",
// "seg-1.ts", …). An entry whose own name is free keeps no preferred name and is named from its
// answer as before; the others get their numbered name without extension, which the answer's
// extension completes.
std::vector<std::optional<std::string>> reserveNames(
    const std::vector<DownloadBatch::Entry>& entries, const std::optional<std::string>& folder) {
    std::set<std::string> taken;
    // Without a folder only the names within this batch are compared, since the folder current at
    // the time of the answer is not known yet.
    auto isTaken = [&](const std::string& name) {
        return taken.count(name) > 0 || (folder && entryExists(*folder + "/" + name));
    };
    std::vector<std::optional<std::string>> names;
    for (const DownloadBatch::Entry& entry : entries) {
        std::string own = DownloadTarget::nameInAddress(Url::escapeUnsafe(entry.url));
        std::string name = own;
        std::optional<std::string> preferred;
        if (isTaken(own)) {
            std::string ext = DownloadFileName::extension(own);
            std::string stem = ext.empty() ? own : own.substr(0, own.size() - ext.size() - 1);
            // With "a/seg.ts" and "b/seg.ts" and an empty folder, the first entry finds "seg.ts"
            // free and gets no preferred name. The second tries counter 1, prefers "seg-1" and
            // takes "seg-1.ts". A number already used in the folder or by an earlier entry is
            // skipped.
            for (std::uint64_t counter = 1; isTaken(name); ++counter) {
                preferred = stem + "-" + std::to_string(counter);
                name = ext.empty() ? *preferred : *preferred + "." + ext;
            }
        }
        // Recorded even when the entry has no preferred name, as later entries must still avoid
        // the name its address suggests.
        taken.insert(name);
        names.push_back(preferred);
    }
    return names;
}

}  // namespace

DownloadFlow::DownloadFlow(const DownloadContext& context, UI& ui, SettingsStore& settings,
                           Hints& hints, DownloadFlowHost& host)
    : context_(context), ui_(ui), settings_(settings), hints_(hints), host_(host) {}

// Ending alive_ turns tasks already posted and answers still to come into no-ops; the timers that
// have not fired are cancelled as well.
DownloadFlow::~DownloadFlow() {
    alive_.end();
    for (RunLoop::TimerId id : timers_) context_.loop.cancel(id);
}

// The task may capture `this` freely: it runs only if the flow still exists when its turn comes.
void DownloadFlow::post(std::function<void()> task) {
    context_.loop.post([alive = alive_.watch(), task = std::move(task)] {
        if (alive) task();
    });
}

bool DownloadFlow::isHTTP(const std::string& url) {
    // The browser's scheme policy decides, as for the tab's own navigations. Addresses reach
    // the question from found-links rows, the tap-and-hold menu, handed-over addresses and pages'
    // callbacks, never as the user's activation of a page link (the tab decides those before
    // they get here), so nothing but a web address passes and nothing leaves the application.
    return SchemePolicy::decide(url, SchemePolicy::Activation::Other) ==
           SchemePolicy::Decision::Web;
}

void DownloadFlow::askToDownload(const std::optional<std::string>& url,
                                 const std::optional<std::string>& referer,
                                 const std::optional<std::string>& cookie, bool canFollow) {
    if (!url || *url == "about:blank" || !isHTTP(*url)) return;
    if (URLLink::blockSite(*url)) return;
    // The refresh lets waiting batch entries take free places first, so the limit below is checked
    // against a count that includes them.
    updateActiveDownloadsTable();
    if (unfinishedDownloads() >= kMaxActiveDownloads) {
        ui_.alert(kLimitTitle, kLimitMessage);
        return;
    }
    // Kept for the answer, which arrives later: download, doDownloadWithFileName and the sheet's
    // Copy and Open all read these fields. Another accepted question overwrites them.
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
    // The sheet can be answered after the flow is destroyed, so the answer checks alive before it
    // touches `this`.
    sheet.onAnswer = [this, alive = alive_.watch()](const ChoiceAnswer& answer) {
        if (alive) clickedButtonAtIndex(answer);
    };
    ui_.show(std::move(sheet));
    host_.setCurrentTabAsked();

    char terms[1024];
    std::snprintf(terms, sizeof terms, kTermsFormat, build::kProductName, build::kProductName,
                  build::kCompanyName);
    hints_.showHint(keys::kTermsHint, terms, kTermsButton);
}

void DownloadFlow::clickedButtonAtIndex(const ChoiceAnswer& answer) {
    // Answers to other dialogs carry another tag and are ignored here.
    if (answer.tag != kDownloadSheetTag || !urlString_) return;
    if (answer.button == kButtonSave) {
        // The badge counts the download when it completes, not now: a failure adds nothing.
        post([this] { download(); });
    } else if (answer.button == kButtonSaveAs) {
        host_.presentSaveAsDialog();
    } else if (answer.button == kButtonCopy) {
        URLLink::addToPasteboard(ui_, *urlString_);
    } else if (answer.button == kButtonOpen) {
        UrlRequest request;
        request.url = *urlString_;
        // The tab asks the server again instead of showing a cached answer, with the same referer
        // and cookie a download would have sent.
        request.cachePolicy = CachePolicy::ReloadIgnoringCacheData;
        request.timeoutSeconds = FileDownload::kTimeoutSeconds;
        if (referer_) request.headers.set("Referer", *referer_);
        if (cookie_) request.headers.set("Cookie", *cookie_);
        host_.loadInCurrentTab(request);
    }
}

void DownloadFlow::download() {
    if (!urlString_) return;
    QueuedDownload entry{*urlString_, referer_, cookie_, std::nullopt, std::nullopt, nullptr};
    // Marks the job as one the user asked for; downloadCompleted raises the files badge only for
    // jobs marked this way.
    entry.counted = true;
    start(std::move(entry));
}

void DownloadFlow::doDownloadWithFileName(const std::string& name) {
    if (!urlString_) return;
    QueuedDownload entry{*urlString_, referer_, cookie_, name, std::nullopt, nullptr};
    entry.counted = true;
    start(std::move(entry));
}

// Starts at once without looking at the limit on simultaneous downloads, and the job does not
// count for the files badge.
std::shared_ptr<FileDownload> DownloadFlow::downloadURL(const std::string& url,
                                                        const std::optional<std::string>& referer,
                                                        const std::optional<std::string>& cookie,
                                                        const std::optional<std::string>& name) {
    return start({url, referer, cookie, name, std::nullopt, nullptr});
}

std::shared_ptr<FileDownload> DownloadFlow::downloadURL(const std::string& url,
                                                        const std::optional<std::string>& referer,
                                                        const std::optional<std::string>& cookie,
                                                        const std::optional<std::string>& name,
                                                        const std::string& folder) {
    return start({url, referer, cookie, name, folder, nullptr});
}

// A job's context holds only a reference to its folder, so the folder object must live on after
// start returns. Each path gets one heap object, whose address stays the same while the map grows.
const CurrentDirectory& DownloadFlow::keptFolder(const std::string& path) {
    auto& folder = keptFolders_[path];
    if (!folder) folder = std::make_unique<CurrentDirectory>(path);
    return *folder;
}

// Creates and starts one job. The limit is not checked here; callers that care do so first. The
// chain and the badge mark are recorded before the job is set going, so they are in place for
// whatever it reports.
std::shared_ptr<FileDownload> DownloadFlow::start(QueuedDownload entry) {
    DownloadContext kept =
        context_.in(entry.folder ? keptFolder(*entry.folder) : context_.currentDir);
    DownloadResolver* resolution = resolver_ ? static_cast<DownloadResolver*>(this) : nullptr;
    auto job =
        std::make_shared<FileDownload>(kept, static_cast<DownloadJobHost*>(this), resolution);
    chains_[job.get()] = entry.chain ? entry.chain : std::make_shared<ResolutionChain>(entry.url);
    if (entry.counted) counted_.insert(job.get());
    // The same address into the same folder continues the partial file a quit, a crash or a
    // power cut left there.
    std::string folder = kept.currentDir.get();
    std::optional<std::string> partial;
    // Only an entry without a name and without a chain may continue a partial file; a named entry
    // or one listed by a playlist downloads anew.
    if (!entry.name && !entry.chain) partial = ResumeRecord::partialFileFor(folder, entry.url);
    std::optional<ResumeRecord> record;
    // A partial file that a listed job already uses is left to that job, as two jobs must not
    // write the same file. Without a readable record the download starts from the beginning.
    if (partial && !isBusy(folder, *partial)) record = ResumeRecord::read(folder + "/" + *partial);
    if (record)
        job->resumeRecorded(*partial, *record, entry.cookie);
    else
        job->downloadURL(entry.url, entry.referer, entry.cookie, entry.name);
    activedownloads_.push_back(job);
    if (jobObserver_) jobObserver_(job);
    // The refresh may drop a job that has already ended; the local pointer keeps it valid for the
    // caller.
    updateActiveDownloadsTable();
    host_.setDownloadsBusy(true);
    return job;
}

// Continues a partial file from its record: "/a/b.ts" is split into folder "/a" and name "b.ts".
// Returns null when the path has no slash, the file has no readable record or a listed job uses
// it. The job starts a new chain from the recorded address and counts for the files badge.
std::shared_ptr<FileDownload> DownloadFlow::resumeDownload(const std::string& fullPath) {
    size_t slash = fullPath.rfind('/');
    if (slash == std::string::npos) return nullptr;
    std::string folder = fullPath.substr(0, slash);
    std::string name = fullPath.substr(slash + 1);
    auto record = ResumeRecord::read(fullPath);
    if (!record || isBusy(folder, name)) return nullptr;
    DownloadContext kept = context_.in(keptFolder(folder));
    DownloadResolver* resolution = resolver_ ? static_cast<DownloadResolver*>(this) : nullptr;
    auto job =
        std::make_shared<FileDownload>(kept, static_cast<DownloadJobHost*>(this), resolution);
    chains_[job.get()] = std::make_shared<ResolutionChain>(record->url);
    counted_.insert(job.get());
    // No cookie is handed over; the job gets only the name and the record.
    job->resumeRecorded(name, *record, std::nullopt);
    activedownloads_.push_back(job);
    if (jobObserver_) jobObserver_(job);
    updateActiveDownloadsTable();
    host_.setDownloadsBusy(true);
    return job;
}

// Ended jobs can stay in the list, as failed ones do to keep their row, but they take up no place
// under the limit.
size_t DownloadFlow::unfinishedDownloads() const {
    return static_cast<size_t>(std::count_if(activedownloads_.begin(), activedownloads_.end(),
                                             [](const auto& job) { return !job->hasEnded(); }));
}

void DownloadFlow::batchDownload(const std::vector<std::string>& urls,
                                 const std::optional<std::string>& referer,
                                 const std::optional<std::string>& cookie,
                                 const std::optional<std::string>& name) {
    DownloadBatch batch;
    for (const std::string& url : urls) batch.entries.push_back({url, cookie});
    batch.referer = referer;
    batch.name = name;
    batchDownload(std::move(batch));
}

void DownloadFlow::batchDownload(DownloadBatch batch) {
    // A single entry skips the queue and the numbering: it starts at once and keeps the batch name
    // as it is, without "-1".
    if (batch.entries.size() == 1) {
        const DownloadBatch::Entry& entry = batch.entries.front();
        auto job =
            start({entry.url, batch.referer, entry.cookie, batch.name, batch.folder, batch.chain});
        if (batch.started) batch.started(0, job);
        return;
    }
    std::vector<std::optional<std::string>> names;
    if (batch.name) {
        // Numbers start at 1 while the index reported to `started` starts at 0: for the name
        // "clip", entry 0 becomes "clip-1" and entry 1 "clip-2".
        for (size_t k = 1; k <= batch.entries.size(); ++k) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, kBatchSuffixFormat, static_cast<int>(k));
            names.push_back(*batch.name + suffix);
        }
    } else {
        names = reserveNames(batch.entries, batch.folder);
    }
    for (size_t i = 0; i < batch.entries.size(); ++i) {
        queued_.push_back({batch.entries[i].url, batch.referer, batch.entries[i].cookie, names[i],
                           batch.folder, batch.chain, i, batch.started});
    }
    startQueuedDownloads();
}

void DownloadFlow::startQueuedDownloads() {
    // downloadURL refreshes the list, which comes back here: one loop at a time.
    if (startingQueued_) return;
    startingQueued_ = true;
    while (!queued_.empty()) {
        if (unfinishedDownloads() >= kMaxActiveDownloads) break;
        // The entry leaves the queue before it starts, and its callback and index are taken out
        // first because start consumes the entry.
        QueuedDownload next = std::move(queued_.front());
        queued_.pop_front();
        auto started = std::move(next.started);
        size_t index = next.index;
        auto job = start(std::move(next));
        if (started) started(index, job);
    }
    startingQueued_ = false;
}

// The queue is emptied before anyone is told, so a callback that queues a new batch does not see
// its entries dropped by this loop. Running jobs are not touched.
void DownloadFlow::cancelQueuedDownloads() {
    std::deque<QueuedDownload> dropped;
    dropped.swap(queued_);
    for (const QueuedDownload& entry : dropped)
        if (entry.started) entry.started(entry.index, nullptr);
}

bool DownloadFlow::resolveDownload(FileDownload& job) {
    if (!resolver_) return false;
    auto it = std::find_if(activedownloads_.begin(), activedownloads_.end(),
                           [&job](const auto& active) { return active.get() == &job; });
    // A job is found only once start or resumeDownload has put it in the list; until then the
    // answer is false and nothing is resolved.
    if (it == activedownloads_.end()) return false;
    // Copies: starting a batch adds jobs to both containers.
    std::shared_ptr<FileDownload> self = *it;
    std::shared_ptr<ResolutionChain> chain = chains_[&job];
    if (!chain) chain = std::make_shared<ResolutionChain>(job.originalURLString());
    return resolver_->resolveDownload(self, chain);
}

// Runs after every start. Removal is finished before the queue is served, because serving it
// appends to the same list and comes back into this method.
void DownloadFlow::updateActiveDownloadsTable() {
    host_.adjustControls();
    {
        bool removed = false;
        // Walks from the end, so that erasing an entry does not shift those still to be visited.
        for (size_t i = activedownloads_.size(); i-- > 0;) {
            // A failed job keeps its row, with its reason, Retry and Remove, until the user acts.
            if (activedownloads_[i]->hasEnded() &&
                activedownloads_[i]->status() != FileDownload::kFailed) {
                // Both containers are keyed by the job's address, which a later job could be given
                // again; a leftover entry would lend that job a foreign chain or badge mark.
                chains_.erase(activedownloads_[i].get());
                counted_.erase(activedownloads_[i].get());
                activedownloads_.erase(activedownloads_.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
            }
        }
        // Queued batch entries take the freed places before the list counts as empty.
        if (!queued_.empty()) startQueuedDownloads();
        if (unfinishedDownloads() > 0) {
            host_.setDownloadsBusy(true);
            ui_.setIdleTimerDisabled(true);
        } else {
            host_.setDownloadsBusy(false);
            ui_.setIdleTimerDisabled(false);
            // Sounds only when this pass removed a job and nothing is left running. A failed job
            // is not removed, so a failure alone stays silent.
            if (removed) playChime();
        }
        host_.updateStatusView();
        post([this] { host_.updateDownloadingTable(); });
    }
}

void DownloadFlow::scheduleTimerUpdateDownloads() {
    if (jobStateObserver_) post([this] { jobStateObserver_(); });
    // The id is known only after schedule returns, so the callback reads it through this shared
    // holder.
    auto id = std::make_shared<RunLoop::TimerId>(0);
    *id = context_.loop.schedule(kRefreshDelaySeconds, [this, id, alive = alive_.watch()] {
        if (!alive) return;
        // A fired timer takes its own id out, which leaves the destructor only the pending ones to
        // cancel.
        timers_.erase(*id);
        refreshActiveDownloads();
    });
    timers_.insert(*id);
}

void DownloadFlow::playChime() {
    settings_.synchronize();
    // The setting governs more than the sound: when it is off, the application badge is not raised
    // in the background either.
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

// Compares without regard to ASCII case, so "Seg.ts" and "seg.ts" count as one file. Every listed
// job counts, including a failed one whose row is still shown.
bool DownloadFlow::isBusy(const std::string& path, const std::string& name) const {
    std::string lowerPath = asciiLower(path);
    std::string lowerName = asciiLower(name);
    return std::any_of(activedownloads_.begin(), activedownloads_.end(), [&](const auto& job) {
        return asciiLower(job->fileName()) == lowerName && asciiLower(job->path()) == lowerPath;
    });
}

void DownloadFlow::updateDownloadsTable() {
    post([this] { host_.updateDownloadsTable(); });
}

void DownloadFlow::downloadCompleted(const FileDownload& job) {
    // The mark is looked up right away, since updateActiveDownloadsTable erases it together with
    // the job's row.
    if (counted_.count(&job) > 0) host_.incrementFilesBadge();
    // The address is copied into the task because the job may be gone by the time it runs.
    post([this, originalURLString = job.originalURLString()] {
        host_.removeLinkFromCurrentTab(originalURLString);
    });
}

}  // namespace md
