/*
 * Stores and finds the small JSON record that lets a partial download continue. Writing goes
 * through a temporary file that is renamed over the record, and reading turns a missing, oversized
 * or malformed file into none. partialFileFor works backwards from the records in a folder to the
 * partial files they describe, and uses read() to compare addresses.
 */
#include "downloads/ResumeRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "files/FileInfo.h"
#include "platform/FdIO.h"

namespace md {
namespace {

using json = nlohmann::json;

// A record is a few hundred bytes; anything much larger is not one of ours.
constexpr off_t kRecordLimit = 65536;

std::optional<std::string> readSmallFile(const std::string& path) {
    // A symbolic link in the record's place makes the open fail instead of being followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    struct stat st {};
    // Checked on the open descriptor, so it describes the very file that is read, and before the
    // size is used to allocate memory.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kRecordLimit)
        return std::nullopt;
    std::string data(static_cast<size_t>(st.st_size), '\0');
    if (!readExact(fd, data.data(), data.size())) return std::nullopt;
    return data;
}

}  // namespace

std::string ResumeRecord::ifRange() const {
    // A weak tag (W/) promises equivalent content, not equal bytes, so it cannot vouch for
    // appending to a partial file. With neither validator the result is empty.
    if (!etag.empty() && !etag.starts_with("W/")) return etag;
    return lastModified;
}

std::optional<ResumeRecord> ResumeRecord::read(const std::string& filePath) {
    auto data = readSmallFile(FileInfo::resumeRecordPath(filePath));
    if (!data) return std::nullopt;
    // Without exceptions a syntax error gives a discarded value, which the object check then
    // refuses.
    json value = json::parse(*data, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    ResumeRecord record;
    record.url = value.value("url", "");
    record.referer = value.value("referer", "");
    record.etag = value.value("etag", "");
    record.lastModified = value.value("lastModified", "");
    record.length = value.value("length", std::int64_t{-1});
    record.written = value.value("written", std::int64_t{0});
    // Absent keys take their defaults, but a record without an address cannot be matched to a
    // download.
    if (record.url.empty() || record.written < 0) return std::nullopt;
    return record;
}

bool ResumeRecord::write(const std::string& filePath) const {
    json value = {{"url", url},       {"referer", referer},
                  {"etag", etag},     {"lastModified", lastModified},
                  {"length", length}, {"written", written}};
    // Replacement characters for bytes that are no UTF-8: a record is never refused for them.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string target = FileInfo::resumeRecordPath(filePath);
    // In the same folder as the target, so the rename stays within one file system.
    std::string temporary = target + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Synced before the rename, so the record's name does not come to point at data still missing
    // from the disk.
    bool ok = writeAll(fd, text.data(), text.size()) && ::fdatasync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void ResumeRecord::remove(const std::string& filePath) {
    ::unlink(FileInfo::resumeRecordPath(filePath).c_str());
}

std::optional<std::string> ResumeRecord::partialFileFor(const std::string& folder,
                                                        const std::string& url) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    while (const struct dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (!FileInfo::isResumeRecordName(name)) continue;
        // Strips the one leading character and the suffix, which leaves the partial file's name.
        std::string file = name.substr(1, name.size() - 1 - FileInfo::kResumeRecordSuffix.size());
        std::string filePath = folder + "/" + file;
        struct stat st {};
        // A record whose file is gone, or is not a regular file, is passed over.
        if (::lstat(filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto record = read(filePath);
        if (record && record->url == url) return file;
    }
    return std::nullopt;
}

}  // namespace md
