/*
 * Extracts zip archives one at a time on a worker thread, each into a new folder, and reports
 * progress to a panel on the main thread. extractZip() starts a job or queues it, unzipInto() does
 * the work, and workerFinished() joins the thread and starts the next job. The archive calls back
 * into this object while it is read; these callbacks update the counters at once and send anything
 * for the UI through onMain(). The queue, the running paths and the panel belong to the main
 * thread.
 */
#include "files/UnzipController.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "files/FileUtils.h"
#include "files/ZipArchive.h"
#include "platform/RunLoop.h"
#include "platform/UI.h"

namespace md {
namespace {

// Another writer may take the free name between the check and the mkdir; try the next one.
constexpr int kFolderAttempts = 100;

// "/a/show.tar.zip" gives "show.tar". Without a slash, rfind returns npos and npos + 1 wraps to 0,
// so the whole string is the name.
std::string baseName(const std::string& zipPath) {
    std::string name = zipPath.substr(zipPath.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A new folder for the archive's contents in `directory`; empty when none could be made.
std::string createTargetFolder(const std::string& directory, const std::string& base) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::string folder = directory + "/" + FileUtils::generateFilename(base, directory);
        if (::mkdir(folder.c_str(), 0755) == 0) return folder;
        // Only a taken name is worth another try; other errors, such as a missing permission,
        // would come back each time.
        if (errno != EEXIST) break;
    }
    return {};
}

}  // namespace

UnzipController::UnzipController(RunLoop& loop, UI& ui, const CurrentDirectory& currentDir)
    : loop_(loop), ui_(ui), currentDir_(currentDir) {}

// Waits for a running extraction to end, since the worker uses this object and destroying a
// joinable std::thread ends the program. Queued jobs are never started.
UnzipController::~UnzipController() {
    if (worker_.joinable()) worker_.join();
}

void UnzipController::setListingChangedHandler(std::function<void()> handler) {
    listingChanged_ = std::move(handler);
}

void UnzipController::setPanelChangedHandler(std::function<void()> handler) {
    panelChangedHandler_ = std::move(handler);
}

void UnzipController::setFinishedHandler(std::function<void(const UnzipResult&)> handler) {
    finished_ = std::move(handler);
}

bool UnzipController::extractZip(const std::string& path) {
    // The folder is fixed now, so a queued archive still goes where the user was when asking for
    // it.
    return extractZip(path, currentDir_.get());
}

bool UnzipController::extractZip(const std::string& path, const std::string& directory) {
    if (!FileUtils::isZipFile(path)) return false;
    // An archive already running or queued counts as accepted without a second job. Paths are
    // compared as text and the directory is not considered, so false means only that the file is
    // no zip.
    bool underway = (workerRunning_ && runningPath_ == path) ||
                    std::any_of(pending_.begin(), pending_.end(),
                                [&](const Job& job) { return job.zipPath == path; });
    if (underway) return true;
    Job job{path, directory};
    if (workerRunning_)
        pending_.push_back(std::move(job));
    else
        start(std::move(job));
    return true;
}

// The previous worker must be joined by now: assigning to a joinable std::thread ends the program.
// The running fields are set before the thread starts, so extractionFolder() has an answer at
// once.
void UnzipController::start(Job job) {
    workerRunning_ = true;
    runningPath_ = job.zipPath;
    runningDirectory_ = job.directory;
    targetFolder_.clear();
    worker_ = std::thread([this, job = std::move(job)] {
        UnzipResult result = unzipInto(job.zipPath, job.directory);
        onMain([this, result] { workerFinished(result); });
    });
}

void UnzipController::workerFinished(const UnzipResult& result) {
    // The worker's last act was posting this task, so the join returns at once.
    if (worker_.joinable()) worker_.join();
    workerRunning_ = false;
    runningPath_.clear();
    runningDirectory_.clear();
    targetFolder_.clear();
    // Start the next archive before telling anyone, so a handler that taps another one queues
    // it instead of starting a second worker.
    if (!pending_.empty()) {
        Job next = std::move(pending_.front());
        pending_.pop_front();
        start(std::move(next));
    }
    if (finished_) finished_(result);
}

std::optional<std::string> UnzipController::extractionFolder() const {
    if (!workerRunning_) return std::nullopt;
    // Until the worker's message with the new folder arrives, the directory around it is the
    // answer.
    return targetFolder_.empty() ? runningDirectory_ : targetFolder_;
}

// Works on the calling thread and returns when the extraction is over. The panel updates are still
// posted, so they run after that.
void UnzipController::doUnzip(const std::string& path) { unzipInto(path, currentDir_.get()); }

UnzipResult UnzipController::unzipInto(const std::string& zipPath, const std::string& directory) {
    UnzipResult result;
    result.zipPath = zipPath;
    std::string base = baseName(zipPath);
    // The counters are reset before the archive is opened, so that a count reported during the
    // opening is not wiped; `unzipFiles_` is read below before the extraction begins.
    unzipCurrent_ = 0;
    unzipFiles_ = 0;
    errorCount_ = 0;
    ZipArchive zip;
    zip.setDelegate(this);
    // Opened before the folder is made, so a file that is no archive leaves nothing behind;
    // the archive has said why it cannot be opened.
    result.opened = zip.UnzipOpenFile(zipPath);
    if (!result.opened) return result;
    result.folder = createTargetFolder(directory, base);
    // Opened with an empty folder tells the caller that no folder could be made. Nothing has been
    // shown yet, so both early returns have nothing to take back.
    if (result.folder.empty()) return result;
    onMain([this, folder = result.folder] { targetFolder_ = folder; });

    onMain([this] { ui_.setIdleTimerDisabled(true); });
    bUnzipping_ = true;
    std::string waiting = "Extracting file " + base + ". Please wait.";
    onMain([this, waiting] {
        showUnzipText(waiting);
        showUnzipView(true);
        if (listingChanged_) listingChanged_();
    });
    std::string counted =
        waiting + " " + std::to_string(unzipFiles_) + (unzipFiles_ == 1 ? " file." : " files.");
    onMain([this, counted] { showUnzipText(counted); });
    bool reachedEnd = zip.UnzipFileTo(result.folder, true);
    zip.UnzipCloseFile();
    // Reaching the end is not enough: one reported error makes the result a failure, though the
    // folder is not removed here.
    result.succeeded = reachedEnd && errorCount_ == 0;

    // Posted ahead of the worker's workerFinished() task, so the panel is put away before the next
    // archive starts.
    onMain([this] {
        showUnzipView(false);
        bUnzipping_ = false;
        panelChanged();
        if (listingChanged_) listingChanged_();
        ui_.setIdleTimerDisabled(false);
    });
    return result;
}

void UnzipController::showUnzipText(const std::string& text) {
    panel_.unzipLabel = text;
    panelChanged();
}

void UnzipController::showUnzipView(bool show) {
    panel_.visible = show;
    panelChanged();
}

void UnzipController::showUnzipProgress(float progress) {
    panel_.unzipProgress = std::clamp(progress, 0.f, 1.f);
    panelChanged();
}

void UnzipController::ExtractedCount(std::int32_t count) { unzipFiles_ = count; }

void UnzipController::ExtractedUpdate(const std::string&) {
    std::int32_t files = unzipFiles_;
    // Without a known count there is no fraction to show, and zero would be a divisor below.
    if (files <= 0) return;
    std::int32_t current = ++unzipCurrent_;
    // With 4 files the steps are 0.375, 0.625, 0.875 and 1.125; showUnzipProgress() cuts the last
    // to 1.
    float progress = (static_cast<float>(current) + 0.5f) / static_cast<float>(files);
    onMain([this, progress] { showUnzipProgress(progress); });
}

// The target folder is newly made, so agreeing cannot replace files from before the extraction.
bool UnzipController::OverWriteOperation(const std::string&) { return true; }

void UnzipController::ErrorMessage(const std::string& message) {
    // Counted at once on the extracting thread, so unzipInto() sees it; only the alert waits for
    // the main thread.
    ++errorCount_;
    onMain([this, message] { ui_.alert(kAlertTitle, message, "OK"); });
}

// The watch is taken now but tested when the task runs, so tasks still waiting after this object
// is gone do nothing.
void UnzipController::onMain(std::function<void()> task) {
    loop_.post([alive = alive_.watch(), task = std::move(task)] {
        if (alive) task();
    });
}

void UnzipController::panelChanged() {
    if (panelChangedHandler_) panelChangedHandler_();
}

}  // namespace md
