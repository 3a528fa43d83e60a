/*
 * Chooses the name of a download's file and opens that file for writing. A job shows a provisional
 * name taken from the address until the server answers; answeredName then weighs the user's name,
 * the server's suggestion and the current name, and create turns the result into a new file. A
 * resumed job skips the naming and reopens its own file through openExisting.
 */
#include "downloads/DownloadTarget.h"

#include <fcntl.h>

#include <cerrno>
#include <map>

#include "downloads/DownloadFileName.h"
#include "platform/Url.h"
#include "platform/UrlLoader.h"

namespace md {
namespace {

// Attempts at an exclusive create before giving up: each failure means another file took the
// name between the check and the create.
constexpr int kCreateAttempts = 100;

// Extensions for a suggested name that has none, by content type.
const std::map<std::string, std::string, std::less<>> kExtensionForType = {
    {"video/mp2t", "ts"},
    {"video/quicktime", "mov"},
    {"video/mpeg", "mpeg"},
};

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::string DownloadTarget::nameInAddress(const std::string& address) {
    auto parsed = Url::parse(address);
    std::string last = parsed ? parsed->lastPathComponent() : std::string();
    // A last component of "/" means the address names no file, so cleaning starts from an empty
    // name.
    return DownloadFileName::clean(last == "/" ? std::string() : last);
}

std::string DownloadTarget::provisionalName(const std::string& address, const std::string& dir) {
    return DownloadFileName::unusedName(nameInAddress(address), dir);
}

// Preferred "clip" with suggested "video.mp4" gives "clip.mp4"; suggested "stream" of type
// video/mp2t with no preferred name gives "stream.ts". Without a suggestion the content type is
// not consulted, and the preferred name is used with no extension added.
std::string DownloadTarget::answeredName(const UrlResponse& response, const std::string& current,
                                         const std::optional<std::string>& preferredName) {
    std::string suggested = response.suggestedFilename.empty()
                                ? std::string()
                                : DownloadFileName::clean(response.suggestedFilename);
    std::optional<std::string> preferred;
    if (nonEmpty(preferredName)) preferred = DownloadFileName::clean(*preferredName);

    if (!suggested.empty()) {
        std::string ext = DownloadFileName::extension(suggested);
        bool suggestedHasExtension = !ext.empty();
        if (!suggestedHasExtension) {
            auto it = kExtensionForType.find(response.mimeType);
            if (it != kExtensionForType.end()) ext = it->second;
        }
        if (preferred) return ext.empty() ? *preferred : *preferred + "." + ext;
        return suggestedHasExtension || ext.empty() ? suggested : suggested + "." + ext;
    }
    return preferred ? *preferred : current;
}

std::optional<DownloadTarget::Created> DownloadTarget::create(const std::string& dir,
                                                              const std::string& candidate) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string name = DownloadFileName::unusedName(candidate, dir);
        // O_EXCL makes the check and the creation one step: if another file took the name after
        // unusedName looked, open fails instead of opening that file.
        int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return Created{FileHandle(fd), name};
        // Only a taken name is worth another try, since the next round picks a new one. Any other
        // error ends the loop with errno intact for the caller's message.
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

std::optional<FileHandle> DownloadTarget::openExisting(const std::string& path, bool truncate) {
    // Without O_CREAT a missing file is an error rather than a new empty one. O_APPEND puts every
    // write at the file's current end, so a caller continuing from a byte count must first cut off
    // anything beyond it.
    int flags = O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    return FileHandle(fd);
}

}  // namespace md
