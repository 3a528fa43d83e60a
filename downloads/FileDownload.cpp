#include "downloads/FileDownload.h"

#include <fcntl.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/DurationText.h"
#include "downloads/DownloadFileName.h"
#include "downloads/DownloadJobHost.h"
#include "downloads/DownloadProgressCell.h"
#include "downloads/DownloadResolver.h"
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

// Extensions for a suggested name that has none, by content type.
const std::map<std::string, std::string, std::less<>> kExtensionForType = {
    {"video/mp2t", "ts"},
    {"video/quicktime", "mov"},
    {"video/mpeg", "mpeg"},
};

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

std::string format(const char* pattern, double value, const std::string& a, const std::string& b) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, value, a.c_str(), b.c_str());
    return buffer;
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The file the job created, opened at its start (`truncate`) or for appending. Never creates.
std::optional<FileHandle> openExisting(const std::string& path, bool truncate) {
    int flags = O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    return FileHandle(fd);
}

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
    if (tableviewCell_ && tableviewCell_->filedownload() == this)
        tableviewCell_->setFileDownload(nullptr);
}

std::string FileDownload::filePath() const {
    if (!ownsFile_) return {};
    return path_ + "/" + fileName_;
}

void FileDownload::deleteOwnFile() {
    if (!ownsFile_) return;
    fileHandle_.reset();
    FileUtils::deleteFile(fileName_, path_);
    ownsFile_ = false;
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
    startTime_ = context_.clock.now();
    timeRemaining_ = 0;
    downloadURL(urlString_, referer_, cookie_, preferredName_);
}

void FileDownload::restartLater() {
    ++restartCount_;
    context_.loop.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock() || status_ != kRunning || urlConnection_) return;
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
    request.headers.set("User-Agent", kUserAgent);
    if (nonEmpty(referer_)) request.headers.set("Referer", *referer_);
    if (nonEmpty(cookie_)) request.headers.set("Cookie", *cookie_);

    stopTransfer();
    if (range < 1) {
        // A fresh file: the previous one (a resolved pointer file) is the resolver's business.
        ownsFile_ = false;
        auto parsed = Url::parse(cleaned);
        std::string last = parsed ? parsed->lastPathComponent() : std::string();
        fileName_ = DownloadFileName::unusedName(
            DownloadFileName::clean(last == "/" ? std::string() : last), context_.currentDir.get());
    } else {
        request.headers.set("Range", "bytes=" + std::to_string(range) + "-");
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
    if (!urlConnection_) {
        fail(PartialFile::Keep, "The transfer could not be started.");
        return;
    }
    totalBytes_ = std::max<std::int64_t>(range, 0);
    bytesSinceUpdate_ = 0;
    bytesSinceTime_ = 0;
    bps_ = 0;
    if (tableviewCell_) {
        if (totalBytes_ == 0)
            tableviewCell_->setProgress(fileName_, "", 0);
        else
            tableviewCell_->setProgress(fileName_, tableviewCell_->mbDownloaded().text,
                                        tableviewCell_->progessView());
        tableviewCell_->updateStatus();
    }
}

void FileDownload::didReceiveResponse(const UrlResponse& response) {
    if (status_ != kRunning) return;
    filelength_ = response.expectedContentLength;
    mergeCookies(response);
    bool opened = totalBytes_ != 0 ? openResumed(response) : openFresh(response);
    if (!opened) return;
    if (host_) host_->updateDownloadsTable();
    startTime_ = context_.clock.now();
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
    std::string suggested = response.suggestedFilename.empty()
                                ? std::string()
                                : DownloadFileName::clean(response.suggestedFilename);
    std::optional<std::string> preferred;
    if (nonEmpty(preferredName_)) preferred = DownloadFileName::clean(*preferredName_);

    std::string candidate = fileName_;
    if (!suggested.empty()) {
        std::string ext = DownloadFileName::extension(suggested);
        bool suggestedHasExtension = !ext.empty();
        if (!suggestedHasExtension) {
            auto it = kExtensionForType.find(response.mimeType);
            if (it != kExtensionForType.end()) ext = it->second;
        }
        if (preferred)
            candidate = ext.empty() ? *preferred : *preferred + "." + ext;
        else
            candidate = suggestedHasExtension || ext.empty() ? suggested : suggested + "." + ext;
    } else if (preferred) {
        candidate = *preferred;
    }

    // Created exclusively: a file that appeared under the chosen name since is never
    // truncated; the next free name is taken instead.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = DownloadFileName::unusedName(candidate, dir);
        int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            fileHandle_.emplace(fd);
            fileName_ = name;
            path_ = dir;
            ownsFile_ = true;
            return true;
        }
        if (errno != EEXIST) break;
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
        if (ownsFile_) handle = openExisting(path_ + "/" + fileName_, answer == Answer::Restart);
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
    fileHandle_ = std::move(handle);
    if (answer == Answer::Restart) {
        // The server ignored the range and sends the whole file again: start the file over
        // rather than append its beginning a second time.
        totalBytes_ = 0;
        bytesSinceUpdate_ = 0;
        bytesSinceTime_ = 0;
    } else if (total >= 0) {
        filelength_ = total;
    } else if (filelength_ >= 0) {
        filelength_ += totalBytes_;
    }
    return true;
}

void FileDownload::mergeCookies(const UrlResponse& response) {
    // The server's cookies update the job's own: a cookie of the same name is replaced, a new
    // one is added, and only "name=value" travels on (the attributes are not cookies).
    std::vector<std::string> setCookies = response.headers.getAll("Set-Cookie");
    if (setCookies.empty()) return;
    std::vector<std::pair<std::string, std::string>> pairs;
    auto addPair = [&pairs](std::string_view text) {
        size_t eq = text.find('=');
        if (eq == std::string_view::npos) return;
        auto trim = [](std::string_view s) {
            while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            return std::string(s);
        };
        std::string name = trim(text.substr(0, eq));
        std::string value = trim(text.substr(eq + 1));
        if (name.empty()) return;
        for (auto& pair : pairs) {
            if (pair.first == name) {
                pair.second = value;
                return;
            }
        }
        pairs.emplace_back(name, value);
    };
    if (cookie_) {
        std::string_view rest = *cookie_;
        while (!rest.empty()) {
            size_t semicolon = rest.find(';');
            addPair(rest.substr(0, semicolon));
            rest = semicolon == std::string_view::npos ? std::string_view()
                                                       : rest.substr(semicolon + 1);
        }
    }
    for (const std::string& setCookie : setCookies)
        addPair(std::string_view(setCookie).substr(0, setCookie.find(';')));
    std::string merged;
    for (const auto& [name, value] : pairs) {
        if (!merged.empty()) merged += "; ";
        merged += name + "=" + value;
    }
    cookie_ = merged;
}

void FileDownload::didReceiveData(std::string_view data) {
    if (status_ != kRunning) return;
    if (fileHandle_ && !fileHandle_->write(data.data(), data.size())) {
        // A full disk must not end as "Download complete" with a short file.
        fail(PartialFile::Delete, fileCause("The file could not be written"));
        return;
    }
    totalBytes_ += static_cast<std::int64_t>(data.size());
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
    if (resolver_ && resolver_->resolveDownload(*this)) return;
    message_ = kMessageComplete;
    status_ = kComplete;
    if (tableviewCell_) tableviewCell_->updateStatus();
    if (host_) {
        host_->downloadCompleted(originalURLString_);
        host_->scheduleTimerUpdateDownloads();
    }
}

void FileDownload::didFailWithError(const UrlError& error) {
    if (status_ != kRunning) return;
    fail(PartialFile::Delete,
         error.description.empty() ? UrlError::describe(error.code) : error.description);
}

void FileDownload::fail(PartialFile partial, const std::string& cause) {
    stopTransfer();
    if (partial == PartialFile::Delete) deleteOwnFile();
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
    stopTransfer();
    status_ = kPaused;
    message_ = kMessagePaused;
    bytesSinceUpdate_ = 0;
    bytesSinceTime_ = 0;
    bps_ = 0;
    if (tableviewCell_) {
        showOnRow(rowSizeText(kMessagePaused));
        tableviewCell_->updateStatus();
    }
    if (host_) host_->scheduleTimerUpdateDownloads();
}

void FileDownload::resume() {
    if (status_ != kPaused) return;
    startTime_ = context_.clock.now();
    bytesSinceUpdate_ = 0;
    bytesSinceTime_ = 0;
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

std::string FileDownload::timeText(double timeRemaining) {
    return timeRemaining > 0 ? DurationText::compact(timeRemaining) : std::string();
}

std::string FileDownload::sizeText(std::int64_t bytes) {
    auto x = static_cast<float>(bytes);
    char buffer[64];
    if (x < 1048576.0f)
        std::snprintf(buffer, sizeof buffer, "%0.1fKB", x / 1024.0);
    else if (x < 1073741824.0f)
        std::snprintf(buffer, sizeof buffer, "%0.1fMB", x / 1048576.0);
    else
        std::snprintf(buffer, sizeof buffer, "%0.1fGB", x / 1073741824.0);
    return buffer;
}

std::string FileDownload::rowSizeText(const std::string& suffix) const {
    auto y = static_cast<float>(totalBytes_);
    if (y < 1048576.0f) return format("%0.1fKB/%s %s", y / 1024.0, sizeText(filelength_), suffix);
    return format("%0.1fMB/%s %s", y / 1048576.0, sizeText(filelength_), suffix);
}

void FileDownload::showOnRow(const std::string& sizeText) {
    float progress =
        filelength_ == 0 ? 0.0f : static_cast<float>(totalBytes_) / static_cast<float>(filelength_);
    tableviewCell_->setProgress(fileName_, sizeText, progress);
}

void FileDownload::updateCell() {
    std::string time;
    if (status_ == kPaused) {
        time = kMessagePaused;
    } else if (startTime_) {
        double now = context_.clock.now();
        double t = std::fabs(now - *startTime_);
        double fraction = filelength_ != 0
                              ? static_cast<double>(totalBytes_) / static_cast<double>(filelength_)
                              : 0;
        if (t > 5 && (fraction > 0.05 || totalBytes_ > 1048576)) {
            double rate = static_cast<double>(totalBytes_ - bytesSinceTime_) / t;
            if (bps_ == 0) bps_ = rate;
            // Without a measured rate there is nothing to estimate from.
            if (bps_ > 0) {
                double left = static_cast<double>(filelength_ - totalBytes_) / bps_;
                if (left < 1) left = 1;
                double window = left > 300 ? 30 : 10;
                if (t > window) {
                    bytesSinceTime_ = totalBytes_;
                    startTime_ = now;
                    bps_ = rate;
                }
                timeRemaining_ = left;
            }
        }
        time = timeText(timeRemaining_);
    }
    if (tableviewCell_) {
        showOnRow(rowSizeText(time));
        tableviewCell_->updateStatus();
    }
}

}  // namespace md
