#include "downloads/StreamResolver.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/BuildSettings.h"
#include "base/URLLink.h"
#include "downloads/DownloadFileName.h"
#include "downloads/FileDownload.h"
#include "downloads/PointerParsers.h"
#include "downloads/movFormat.h"
#include "files/CurrentDirectory.h"
#include "files/FileUtils.h"
#include "platform/RunLoop.h"
#include "platform/Url.h"

namespace md {
namespace {

// Pointer files are small; a large download that merely has a pointer's name (or comes from the
// video site) is an ordinary file and is not read into memory.
constexpr std::int64_t kMaxPointerFileSize = 8 * 1024 * 1024;

std::optional<std::string> readWhole(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size > kMaxPointerFileSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool localFileExists(const std::string& reference) {
    std::string path = reference;
    if (reference.rfind("file://", 0) == 0) {
        auto url = Url::parse(reference);
        if (!url) return false;
        path = url->filePath();
    }
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0;
}

std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

}  // namespace

StreamResolver::StreamResolver(RunLoop& loop, CurrentDirectory& currentDir, Host host)
    : loop_(loop), currentDir_(currentDir), host_(std::move(host)) {}

bool StreamResolver::restart(FileDownload& job, std::optional<std::string> address) {
    if (!address || address->empty() || job.restartCount() >= kMaxRestartsPerJob) return false;
    job.setUrlString(std::move(*address));
    job.deleteOwnFile();
    // The job is still inside its own finish handling: start it again from the loop.
    job.restartLater();
    return true;
}

bool StreamResolver::resolvePlaylist(FileDownload& job, const std::string& data) {
    std::optional<std::string> page;
    if (host_.currentPageAddress) page = host_.currentPageAddress();
    std::string playlistAddress = job.urlString();
    std::vector<std::string> entries = PointerParsers::parseM3U(
        data, playlistAddress, page ? std::optional<std::string_view>(*page) : std::nullopt);
    job.setReferer(playlistAddress);
    job.setUrlString({});
    if (entries.empty()) return false;
    if (entries.size() == 1) {
        // A master playlist names its best variant: follow it, so that the variant's segments
        // arrive in the end rather than a completed job with nothing behind it.
        if (restart(job, entries.front())) return true;
        job.setUrlString(entries.front());
        return false;
    }
    job.setUrlString(entries.front());
    std::string name = job.fileName();
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    std::string folder = currentDir_.get();
    std::string cleaned = DownloadFileName::clean(name);
    std::string batchFolder = FileUtils::generateFilename(cleaned, folder);
    job.deleteOwnFile();
    if (::mkdir((folder + "/" + batchFolder).c_str(), 0755) == 0)
        currentDir_.set(folder + "/" + batchFolder);
    if (host_.currentFolderChanged) loop_.post(host_.currentFolderChanged);
    if (host_.batchDownload)
        host_.batchDownload(entries, job.referer(), job.cookie(), job.preferredName());
    return false;
}

bool StreamResolver::resolveDownload(FileDownload& job) {
    std::string file = job.filePath();
    std::string extension = lower(DownloadFileName::extension(job.fileName()));
    bool resolved = false;
    if (extension == "qtl") {
        if (auto data = readWhole(file)) resolved = restart(job, PointerParsers::parseQTL(*data));
    } else if (extension == "mov" && fileSize(file) >= 0 && fileSize(file) < kReferenceMovieLimit) {
        if (auto data = readWhole(file)) {
            movFormat reader;
            std::optional<std::string> reference = reader.readMOV(*data);
            if (reference && !localFileExists(*reference)) {
                auto base = Url::parse(job.urlString());
                auto absolute = base ? base->resolve(*reference) : std::nullopt;
                reference = absolute ? std::optional(absolute->string()) : std::nullopt;
            }
            resolved = restart(job, reference);
        }
    } else if (extension == "m3u8" || extension == "m3u") {
        if (auto data = readWhole(file)) resolved = resolvePlaylist(job, *data);
    } else {
        auto url = Url::parse(job.urlString());
        if (url && URLLink::isVideoSiteHost(url->host()) && !FileUtils::isMovieFile(job.fileName())) {
            if (auto data = readWhole(file))
                resolved = restart(job, PointerParsers::parseHTML(*data, build::kVideoSiteMediaPattern));
        }
    }
    return resolved;
}

}  // namespace md
