#include "downloads/FileDownload.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "downloads/CookieMerge.h"
#include "downloads/DownloadJobHost.h"
#include "downloads/DownloadProgressCell.h"
#include "downloads/DownloadResolver.h"
#include "downloads/DownloadRowText.h"
#include "downloads/DownloadTarget.h"
#include "files/CurrentDirectory.h"
#include "files/FileUtils.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Url.h"
#include "platform/UrlLoader.h"

namespace md {
namespace {

constexpr const char* kMessageCancelled = "Cancelled";
constexpr const char* kMessageFailed = "Download failed";
constexpr const char* kMessageComplete = "Download complete";
constexpr const char* kMessagePaused = "Paused";
constexpr const char* kTooLargeCause = "The file is larger than this download may be.";

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "&amp;" left over from page text becomes "&", and what an address cannot hold (spaces,
// quotes, non-ASCII bytes) is percent-escaped: a "+" would name another file.
std::string cleanAddress(const std::string& url) {
    return Url::escapeUnsafe(replaceAll(url, "&amp;", "&"));
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// "HTTP 404 Not Found"; the loader keeps the reason phrase printable.
std::string statusCause(const UrlResponse& response) {
    std::string cause = "HTTP " + std::to_string(response.statusCode);
    if (!response.statusText.empty()) cause += " " + response.statusText;
    return cause;
}

// What went wrong with the job's own file, with the system's reason (from errno, read at once).
std::string fileCause(const char* what) {
    return std::string(what) + " (" + std::strerror(errno) + ").";
}

// The bytes of a "bytes START-END/TOTAL" answer, and the total when the server knows it.
struct ContentRange {
    std::int64_t start = -1;
    std::int64_t end = -1;
    std::int64_t total = -1;
};

std::optional<ContentRange> parseContentRange(const std::string& value) {
    std::int64_t start = 0;
    std::int64_t end = 0;
    char total[32] = {};
    if (std::sscanf(value.c_str(), "bytes %" SCNd64 "-%" SCNd64 "/%31s", &start, &end, total) != 3)
        return std::nullopt;
    ContentRange range;
    range.start = start;
    range.end = end;
    if (total[0] != '*') range.total = std::strtoll(total, nullptr, 10);
    return range;
}

// Why a 206 answer is not exactly what was asked for: the bytes from `offset` to the end of
// the file (the whole file for 0). Empty when it is; `total` then holds the file's size. A
// part that cannot be placed in the file, or that stops before its end, would leave a file
// that looks complete and is not.
std::string partialAnswerProblem(const UrlResponse& response, std::int64_t offset,
                                 std::int64_t& total) {
    auto range = parseContentRange(response.headers.get("Content-Range").value_or(""));
    bool exact = range && range->start == offset && range->start <= range->end &&
                 range->total > 0 && range->end == range->total - 1 &&
                 (response.expectedContentLength < 0 ||
                  response.expectedContentLength == range->end - range->start + 1);
    if (exact) {
        total = range->total;
        return {};
    }
    std::string sent = "a part it did not name";
    if (range)
        sent = "bytes " + std::to_string(range->start) + "-" + std::to_string(range->end) + "/" +
               (range->total >= 0 ? std::to_string(range->total) : "*");
    std::string asked =
        offset == 0 ? "the whole file" : "the rest from byte " + std::to_string(offset);
    return "The server sent " + sent + " instead of " + asked + " (" + statusCause(response) + ").";
}

}  // namespace

FileDownload::FileDownload(const DownloadContext& context, DownloadJobHost* host,
                           DownloadResolver* resolver)
    : context_(context), host_(host), resolver_(resolver) {}

FileDownload::~FileDownload() {
    // A quit stops a running job where it is: the record counts every byte written, for Resume.
    if (status_ == kRunning) saveRecord(true);
    if (tableviewCell_ && tableviewCell_->filedownload() == this)
        tableviewCell_->setFileDownload(nullptr);
}

std::string FileDownload::filePath() const {
    if (!ownsFile_) return {};
    return path_ + "/" + fileName_;
}

void FileDownload::deleteOwnFile() {
    record_.reset();
    if (!ownsFile_) return;
    fileHandle_.reset();
    FileUtils::deleteFile(fileName_, path_);
    ownsFile_ = false;
}

void FileDownload::beginRecord(const UrlResponse& response) {
    record_ = ResumeRecord{};
    record_->url = urlString_;
    record_->referer = referer_.value_or("");
    record_->etag = response.headers.get("ETag").value_or("");
    record_->lastModified = response.headers.get("Last-Modified").value_or("");
    record_->length = filelength_;
    saveRecord(true);
}

void FileDownload::saveRecord(bool now) {
    if (!record_ || !ownsFile_) return;
    double at = context_.clock.now();
    if (!now && at - recordSavedAt_ < 1.0) return;
    // The bytes go to the disk before the record that counts them: after a power cut the
    // record never claims more than the file holds.
    if (fileHandle_ && fileHandle_->isOpen()) ::fdatasync(fileHandle_->fd());
    record_->written = totalBytes_;
    record_->write(path_ + "/" + fileName_);
    recordSavedAt_ = at;
}

void FileDownload::downloadURL(const std::string& url, const std::optional<std::string>& referer,
                               const std::optional<std::string>& cookie,
                               const std::optional<std::string>& name, std::int64_t range) {
    urlString_ = url;
    referer_ = referer;
    cookie_ = cookie;
    preferredName_ = name;
    if (range >= 1 && name) {
        // Continuing a named file of the current folder makes it this job's own.
        if (!ownsFile_ || *name != fileName_) path_ = context_.currentDir.get();
        fileName_ = *name;
        ownsFile_ = true;
    }
    start(range);
}

void FileDownload::download() {
    estimate_.startClock(context_.clock.now());
    timeRemaining_ = 0;
    downloadURL(urlString_, referer_, cookie_, preferredName_);
}

void FileDownload::restartLater() {
    ++restartCount_;
    context_.loop.post([this, alive = alive_.watch()] {
        if (!alive || status_ != kRunning || urlConnection_) return;
        download();
    });
}

void FileDownload::start(std::int64_t range) {
    if (originalURLString_.empty()) originalURLString_ = urlString_;
    std::string cleaned = cleanAddress(urlString_);

    UrlRequest request;
    request.url = cleaned;
    request.cachePolicy = CachePolicy::ReloadIgnoringCacheData;
    request.timeoutSeconds = kTimeoutSeconds;
    if (!context_.userAgent.empty()) request.headers.set("User-Agent", context_.userAgent);
    if (nonEmpty(referer_)) request.headers.set("Referer", *referer_);
    if (nonEmpty(cookie_)) request.headers.set("Cookie", *cookie_);

    stopTransfer();
    if (range < 1) {
        // A fresh file: the previous one (a resolved pointer file) is the resolver's business.
        ownsFile_ = false;
        fileName_ = DownloadTarget::provisionalName(cleaned, context_.currentDir.get());
    } else {
        request.headers.set("Range", "bytes=" + std::to_string(range) + "-");
        // A file changed on the server since these bytes came answers whole (200), and starts
        // over: its parts are never spliced onto the old ones.
        if (record_ && !record_->ifRange().empty())
            request.headers.set("If-Range", record_->ifRange());
    }
    filelength_ = std::max<std::int64_t>(range, 0);

    urlConnection_ = context_.loader.start(
        std::move(request),
        UrlLoaderCallbacks{
            [this](const UrlResponse& response) { didReceiveResponse(response); },
            [this](std::string_view data) { didReceiveData(data); },
            [this] { didFinishLoading(); },
            [this](const UrlError& error) { didFailWithError(error); },
            {},
        });
    status_ = kRunning;
    error_.reset();
    if (!urlConnection_) {
        fail(PartialFile::Keep, "The transfer could not be started.");
        return;
    }
    totalBytes_ = std::max<std::int64_t>(range, 0);
    bytesSinceUpdate_ = 0;
    estimate_.countFrom(0);
    bps_ = 0;
    if (tableviewCell_) {
        if (totalBytes_ == 0)
            tableviewCell_->setProgress(fileName_, "", 0);
        else
            tableviewCell_->setProgress(fileName_, tableviewCell_->mbDownloaded().text,
                                        tableviewCell_->progress());
        tableviewCell_->updateStatus();
    }
}

void FileDownload::setSizeLimits(std::int64_t announced, std::int64_t unannounced) {
    announcedLimit_ = announced;
    unannouncedLimit_ = unannounced;
}

void FileDownload::didReceiveResponse(const UrlResponse& response) {
    if (status_ != kRunning) return;
    filelength_ = response.expectedContentLength;
    if (announcedLimit_ > 0 && filelength_ > announcedLimit_) {
        passedSizeLimit_ = true;
        fail(PartialFile::Delete, kTooLargeCause);
        return;
    }
    // Only "name=value" of the server's cookies travels on with a resumed request.
    std::vector<std::string> setCookies = response.headers.getAll("Set-Cookie");
    if (!setCookies.empty()) cookie_ = CookieMerge::merged(cookie_, setCookies);
    bool opened = totalBytes_ != 0 ? openResumed(response) : openFresh(response);
    if (!opened) return;
    if (host_) host_->updateDownloadsTable();
    estimate_.startClock(context_.clock.now());
    timeRemaining_ = 0;
}

bool FileDownload::openFresh(const UrlResponse& response) {
    // An error page is not the file the user asked for.
    if (response.isHttp() && response.statusCode >= 400) {
        fail(PartialFile::Delete, statusCause(response));
        return false;
    }
    if (response.isHttp() && response.statusCode == 206) {
        std::int64_t total = -1;
        if (std::string problem = partialAnswerProblem(response, 0, total); !problem.empty()) {
            fail(PartialFile::Delete, problem);
            return false;
        }
    }
    std::string dir = context_.currentDir.get();
    auto created = DownloadTarget::create(
        dir, DownloadTarget::answeredName(response, fileName_, preferredName_));
    if (created) {
        fileHandle_ = std::move(created->handle);
        fileName_ = std::move(created->name);
        path_ = dir;
        ownsFile_ = true;
        beginRecord(response);
        return true;
    }
    fail(PartialFile::Delete, fileCause("The file could not be created"));
    return false;
}

bool FileDownload::openResumed(const UrlResponse& response) {
    enum class Answer { Append, Restart, Reject } answer = Answer::Reject;
    std::int64_t total = -1;
    std::string cause;
    if (!response.isHttp()) {
        // FTP resumes with a restart offset, which the server either honours or refuses.
        answer = Answer::Append;
    } else if (response.statusCode == 206) {
        cause = partialAnswerProblem(response, totalBytes_, total);
        if (cause.empty()) answer = Answer::Append;
    } else if (response.statusCode == 200) {
        answer = Answer::Restart;
    } else {
        cause = statusCause(response);
    }
    std::optional<FileHandle> handle;
    if (answer != Answer::Reject) {
        if (ownsFile_)
            handle =
                DownloadTarget::openExisting(path_ + "/" + fileName_, answer == Answer::Restart);
        if (!handle)
            cause = ownsFile_ ? fileCause("The partial file could not be opened")
                              : "The partial file is not this download's own.";
    }
    if (!handle) {
        // The partial file stays as it was: it holds good bytes, and nothing else may be
        // written into it.
        fail(PartialFile::Keep, cause);
        return false;
    }
    // Bytes past the counted ones may be torn (a crash between a write and its record): the
    // answer continues from the count. Only ever cut: a file shorter than the count is never
    // padded out to it, which would put zeros where the server's bytes belong.
    struct stat onDisk {};
    if (answer == Answer::Append && ::fstat(handle->fd(), &onDisk) == 0 &&
        onDisk.st_size > totalBytes_ && !handle->truncate(totalBytes_)) {
        fail(PartialFile::Keep, fileCause("The partial file could not be opened"));
        return false;
    }
    fileHandle_ = std::move(handle);
    if (answer == Answer::Restart) {
        // The server ignored the range, or the file changed since (If-Range): it sends the
        // whole file again, so the file starts over rather than being spliced.
        totalBytes_ = 0;
        bytesSinceUpdate_ = 0;
        estimate_.countFrom(0);
        beginRecord(response);
    } else if (total >= 0) {
        filelength_ = total;
    } else if (filelength_ >= 0) {
        filelength_ += totalBytes_;
    }
    return true;
}

void FileDownload::didReceiveData(std::string_view data) {
    if (status_ != kRunning) return;
    std::int64_t limit = filelength_ < 0 ? unannouncedLimit_ : announcedLimit_;
    if (limit > 0 && totalBytes_ + static_cast<std::int64_t>(data.size()) > limit) {
        passedSizeLimit_ = true;
        fail(PartialFile::Delete, kTooLargeCause);
        return;
    }
    if (fileHandle_ && !fileHandle_->write(data.data(), data.size())) {
        // What did reach the file is the answer's next bytes, in order: Retry continues there.
        if (std::int64_t onDisk = fileHandle_->offset(); onDisk > totalBytes_) totalBytes_ = onDisk;
        // A full disk must not end as "Download complete" with a short file; the bytes written
        // so far are kept for Retry once there is room.
        fail(PartialFile::Keep, fileCause("The file could not be written"));
        return;
    }
    totalBytes_ += static_cast<std::int64_t>(data.size());
    saveRecord(false);
    std::int64_t delta = totalBytes_ - bytesSinceUpdate_;
    if (delta > filelength_ / 1000 || delta > kRowRefreshBytes) {
        updateCell();
        bytesSinceUpdate_ = totalBytes_;
    }
}

void FileDownload::didFinishLoading() {
    if (status_ != kRunning) return;
    fileHandle_.reset();
    urlConnection_.reset();
    if (ownsFile_) ResumeRecord::remove(path_ + "/" + fileName_);
    record_.reset();
    if (resolver_ && resolver_->resolveDownload(*this)) return;
    message_ = kMessageComplete;
    status_ = kComplete;
    if (tableviewCell_) tableviewCell_->updateStatus();
    if (host_) {
        host_->downloadCompleted(*this);
        host_->scheduleTimerUpdateDownloads();
    }
}

void FileDownload::didFailWithError(const UrlError& error) {
    if (status_ != kRunning) return;
    error_ = error;
    // The bytes that came are kept for Retry (or a Resume after a restart); a transfer that
    // brought none leaves nothing.
    fail(totalBytes_ > 0 ? PartialFile::Keep : PartialFile::Delete,
         error.description.empty() ? UrlError::describe(error.code) : error.description);
}

void FileDownload::fail(PartialFile partial, const std::string& cause) {
    saveRecord(true);
    stopTransfer();
    if (partial == PartialFile::Delete || (ownsFile_ && totalBytes_ == 0)) deleteOwnFile();
    // The row shows in the folder the job was to write to, with or without a file there.
    if (path_.empty()) path_ = context_.currentDir.get();
    message_ = std::string(kMessageFailed) + ": " + cause;
    status_ = kFailed;
    if (tableviewCell_) tableviewCell_->updateStatus();
    if (host_) host_->scheduleTimerUpdateDownloads();
}

void FileDownload::stopTransfer() {
    if (urlConnection_) urlConnection_->cancel();
    urlConnection_.reset();
    fileHandle_.reset();
}

void FileDownload::pause() {
    if (status_ != kRunning) return;
    saveRecord(true);
    stopTransfer();
    status_ = kPaused;
    message_ = kMessagePaused;
    bytesSinceUpdate_ = 0;
    estimate_.countFrom(0);
    bps_ = 0;
    if (tableviewCell_) {
        showOnRow(DownloadRowText::receivedText(totalBytes_, filelength_, kMessagePaused));
        tableviewCell_->updateStatus();
    }
    if (host_) host_->scheduleTimerUpdateDownloads();
}

void FileDownload::resume() {
    if (status_ != kPaused) return;
    estimate_.nextWindow(context_.clock.now(), 0);
    bytesSinceUpdate_ = 0;
    bps_ = 0;
    timeRemaining_ = 0;
    if (totalBytes_ == 0) {
        // Nothing arrived before the pause: start afresh, without leaving the empty file.
        deleteOwnFile();
        start(0);
    } else {
        start(totalBytes_);
    }
}

void FileDownload::cancel() {
    if (status_ != kCreated && status_ != kRunning && status_ != kPaused) return;
    stopTransfer();
    deleteOwnFile();
    status_ = kCancelled;
    message_ = kMessageCancelled;
    if (tableviewCell_) tableviewCell_->updateStatus();
    if (host_) host_->scheduleTimerUpdateDownloads();
}

void FileDownload::retry() {
    if (status_ != kFailed) return;
    estimate_.startClock(context_.clock.now());
    bytesSinceUpdate_ = 0;
    bps_ = 0;
    timeRemaining_ = 0;
    message_.clear();
    struct stat st {};
    if (ownsFile_ && totalBytes_ > 0 && ::lstat(filePath().c_str(), &st) == 0) {
        if (!record_) record_ = ResumeRecord::read(filePath());
        start(totalBytes_);
        return;
    }
    deleteOwnFile();
    start(0);
}

void FileDownload::remove() {
    if (status_ != kFailed) return;
    deleteOwnFile();
    status_ = kCancelled;
    message_ = kMessageCancelled;
    if (tableviewCell_) tableviewCell_->updateStatus();
    if (host_) host_->scheduleTimerUpdateDownloads();
}

void FileDownload::resumeRecorded(const std::string& name, const ResumeRecord& record,
                                  const std::optional<std::string>& cookie) {
    urlString_ = record.url;
    referer_ = record.referer.empty() ? std::nullopt : std::optional(record.referer);
    cookie_ = cookie;
    path_ = context_.currentDir.get();
    fileName_ = name;
    ownsFile_ = true;
    record_ = record;
    struct stat st {};
    std::int64_t size = ::lstat(filePath().c_str(), &st) == 0 ? st.st_size : 0;
    std::int64_t offset = std::min(record.written, size);
    estimate_.startClock(context_.clock.now());
    if (offset <= 0) {
        // Nothing trustworthy was written: a fresh download.
        deleteOwnFile();
        downloadURL(urlString_, referer_, cookie_, std::nullopt);
        return;
    }
    preferredName_ = name;
    start(offset);
}

bool FileDownload::hasEnded() const {
    return status_ == kComplete || status_ == kFailed || status_ == kCancelled;
}

void FileDownload::showOnRow(const std::string& sizeText) {
    tableviewCell_->setProgress(fileName_, sizeText,
                                DownloadRowText::progress(totalBytes_, filelength_));
}

void FileDownload::updateCell() {
    std::string time;
    if (status_ == kPaused) {
        time = kMessagePaused;
    } else if (estimate_.windowStart()) {
        double now = context_.clock.now();
        double fraction = filelength_ != 0
                              ? static_cast<double>(totalBytes_) / static_cast<double>(filelength_)
                              : 0;
        if (estimate_.measurable(now) && (fraction > 0.05 || totalBytes_ > 1048576)) {
            double rate = estimate_.rate(now, static_cast<double>(totalBytes_));
            if (bps_ == 0) bps_ = rate;
            // Without a measured rate there is nothing to estimate from.
            if (bps_ > 0) {
                double left =
                    RateEstimate::secondsLeft(static_cast<double>(filelength_ - totalBytes_), bps_);
                // Longer jobs measure over longer windows, so their text does not jump.
                double window = left > 300 ? 30 : 10;
                if (estimate_.elapsed(now) > window) {
                    estimate_.nextWindow(now, static_cast<double>(totalBytes_));
                    bps_ = rate;
                }
                timeRemaining_ = left;
            }
        }
        time = DownloadRowText::timeText(timeRemaining_);
    }
    if (tableviewCell_) {
        showOnRow(DownloadRowText::receivedText(totalBytes_, filelength_, time));
        tableviewCell_->updateStatus();
    }
}

}  // namespace md
