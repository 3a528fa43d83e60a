#include "downloads/StreamResolver.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/BuildSettings.h"
#include "base/URLLink.h"
#include "downloads/CookieScope.h"
#include "downloads/DownloadFileName.h"
#include "downloads/FileDownload.h"
#include "downloads/PointerParsers.h"
#include "downloads/ResolutionChain.h"
#include "downloads/StreamDownloads.h"
#include "downloads/movFormat.h"
#include "files/CurrentDirectory.h"
#include "files/FileUtils.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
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

bool StreamResolver::follow(const std::shared_ptr<FileDownload>& job, ResolutionChain& chain,
                            std::optional<std::string> address) {
    if (!address || address->empty() || !chain.claim(*address)) return false;
    restart(job, job->urlString(), *address);
    return true;
}

void StreamResolver::restart(const std::shared_ptr<FileDownload>& job, const std::string& from,
                             const std::string& address) {
    // The job's cookie belongs with the address it fetched last; a pointer to another site gets
    // only what the cookie store keeps for that one, as redirects do.
    std::optional<std::string> cookie = CookieScope::cookieFor(from, address, job->cookie());
    job->setUrlString(address);
    job->deleteOwnFile();
    // The job is still inside its own finish handling: start it again from the loop, unless it
    // was cancelled or dropped meanwhile.
    loop_.post([weak = std::weak_ptr<FileDownload>(job), cookie = std::move(cookie)] {
        auto job = weak.lock();
        if (!job || job->status() != FileDownload::kRunning || job->isTransferring()) return;
        job->downloadURL(job->urlString(), job->referer(), cookie, job->preferredName());
    });
}

bool StreamResolver::resolvePlaylist(const std::shared_ptr<FileDownload>& job,
                                     const std::shared_ptr<ResolutionChain>& chain,
                                     const std::string& data) {
    std::optional<std::string> page;
    if (host_.currentPageAddress) page = host_.currentPageAddress();
    if (streams_ && streams_->takeOver(*job, data, page, chain)) return false;
    std::string playlistAddress = job->urlString();
    std::vector<std::string> listed = PointerParsers::parseM3U(
        data, playlistAddress, page ? std::optional<std::string_view>(*page) : std::nullopt);
    job->setReferer(playlistAddress);
    job->setUrlString({});
    // What the chain fetched before (the playlist itself, say) is not fetched again.
    std::vector<std::string> entries = chain->claim(listed);
    if (entries.empty()) {
        if (!listed.empty()) job->setUrlString(listed.front());
        // A full chain has had its share; otherwise nothing was left to fetch.
        if (!chain->full() && host_.playlistWithoutMedia) host_.playlistWithoutMedia(*job);
        return false;
    }
    if (entries.size() == 1) {
        // A master playlist names its best variant: follow it, so that the variant's segments
        // arrive in the end rather than a completed job with nothing behind it.
        restart(job, playlistAddress, entries.front());
        return true;
    }
    job->setUrlString(entries.front());
    // The batch goes next to the playlist, in a folder named after it.
    std::string folder = job->path();
    std::string name = job->fileName();
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    std::string batchFolder =
        folder + "/" + FileUtils::generateFilename(DownloadFileName::clean(name), folder);
    job->deleteOwnFile();
    if (::mkdir(batchFolder.c_str(), 0755) == 0)
        currentDir_.set(batchFolder);
    else
        batchFolder = folder;
    if (host_.currentFolderChanged) loop_.post(host_.currentFolderChanged);
    if (!host_.batchDownload) return false;
    DownloadBatch batch;
    for (const std::string& entry : entries)
        batch.entries.push_back(
            {entry, CookieScope::cookieFor(playlistAddress, entry, job->cookie())});
    batch.referer = job->referer();
    batch.name = job->preferredName();
    batch.folder = batchFolder;
    batch.chain = chain;
    host_.batchDownload(std::move(batch));
    return false;
}

bool StreamResolver::resolveDownload(const std::shared_ptr<FileDownload>& job,
                                     const std::shared_ptr<ResolutionChain>& chain) {
    std::string file = job->filePath();
    std::string extension = asciiLower(DownloadFileName::extension(job->fileName()));
    if (extension == "qtl") {
        if (auto data = readWhole(file))
            return follow(job, *chain, PointerParsers::parseQTL(*data));
    } else if (extension == "mov" && fileSize(file) >= 0 && fileSize(file) < kReferenceMovieLimit) {
        if (auto data = readWhole(file)) {
            movFormat reader;
            std::optional<std::string> reference = reader.readMOV(*data);
            if (reference && !localFileExists(*reference)) {
                auto base = Url::parse(job->urlString());
                auto absolute = base ? base->resolve(*reference) : std::nullopt;
                reference = absolute ? std::optional(absolute->string()) : std::nullopt;
            }
            return follow(job, *chain, reference);
        }
    } else if (extension == "m3u8" || extension == "m3u") {
        if (auto data = readWhole(file)) return resolvePlaylist(job, chain, *data);
    } else {
        auto url = Url::parse(job->urlString());
        if (url && URLLink::isVideoSiteHost(url->host()) &&
            !FileUtils::isMovieFile(job->fileName())) {
            if (auto data = readWhole(file))
                return follow(job, *chain,
                              PointerParsers::parseHTML(*data, build::kVideoSiteMediaPattern));
        }
    }
    return false;
}

}  // namespace md
