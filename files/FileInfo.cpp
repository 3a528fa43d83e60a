/*
 * Reads folder entries and their attributes from the file system and formats them for display.
 * readFromDir is the core: it looks up each name against the open folder, leaves out resume
 * records and puts folders before files, and readSubDirs calls it again for each folder it finds.
 * An unfinished download is recognised only by the hidden record beside it, so the naming
 * functions here must agree with each other.
 */
#include "files/FileInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>

namespace md {
namespace {

// Gives "/a" for "/a/b", "/" for "/a" and an empty text for a name without a slash.
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

double toSeconds(const struct statx_timestamp& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string formatLocal(double seconds, const char* format) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

// Fills the attributes of `info` from the entry `path` names (relative to the folder `dirFd`
// is open on, or absolute with AT_FDCWD); a failed look-up leaves them unset.
void readAttributes(int dirFd, const char* path, FileInfo& info) {
    struct statx st {};
    // The entry itself, not what a link points to: a link is a file entry.
    if (::statx(dirFd, path, AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) != 0)
        return;
    // A failed look-up returns before this, so such an entry keeps isDir false and size 0 and is
    // listed as a file.
    info.isDir = S_ISDIR(st.stx_mode);
    info.size = st.stx_size;
    // The mask tells which fields the file system really filled in; some keep no creation time,
    // and the date then stays unset instead of becoming 1970.
    if (st.stx_mask & STATX_MTIME) info.modificationDate = toSeconds(st.stx_mtime);
    if (st.stx_mask & STATX_BTIME) info.creationDate = toSeconds(st.stx_btime);
}

}  // namespace

std::string FileInfo::fullPath() const { return path + "/" + name; }

// Looks on the disk at each call, so the answer can change between two calls for the same value.
bool FileInfo::isIncompleteDownload() const {
    struct stat st {};
    return !isDir && ::lstat(resumeRecordPath(fullPath()).c_str(), &st) == 0;
}

// For "/d/a.mp4" this gives "/d/.a.mp4.mdresume".
std::string FileInfo::resumeRecordPath(const std::string& fullPath) {
    return parentOf(fullPath) + "/" + resumeRecordName(lastComponent(fullPath));
}

std::string FileInfo::resumeRecordName(std::string_view fileName) {
    return "." + std::string(fileName) + std::string(kResumeRecordSuffix);
}

bool FileInfo::isResumeRecordName(std::string_view name) {
    // The size test asks for at least one character between the dot and the suffix, so a file
    // named just ".mdresume" is still listed.
    return name.size() > kResumeRecordSuffix.size() + 1 && name.front() == '.' &&
           name.ends_with(kResumeRecordSuffix);
}

FileInfo FileInfo::fileInfoFor(const std::string& absolutePath) {
    FileInfo info;
    info.path = parentOf(absolutePath);
    info.name = lastComponent(absolutePath);
    readAttributes(AT_FDCWD, absolutePath.c_str(), info);
    return info;
}

std::vector<FileInfo> FileInfo::readFromDir(const std::string& dir,
                                            const std::string& documentsDirectory) {
    return readFromDir(dir, kEverything, documentsDirectory);
}

std::vector<FileInfo> FileInfo::readFromDir(const std::string& dir, int flags,
                                            const std::string& documentsDirectory) {
    std::vector<FileInfo> result;
    if (flags == kEverything && dir != documentsDirectory) {
        // The attributes are those of the documents folder, while path is the folder above dir:
        // for "/docs/a" it is "/docs".
        FileInfo parent = fileInfoFor(documentsDirectory);
        parent.path = parentOf(dir);
        parent.name = "..";
        parent.isDir = true;
        parent.flag = kNavigation;
        result.push_back(std::move(parent));
    }
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
    // A folder that cannot be opened still yields the ".." entry if one was added, so the way up
    // remains.
    if (!handle) return result;
    std::vector<FileInfo> folders;
    std::vector<FileInfo> files;
    // Each entry is looked up from the open folder, not along the whole path again.
    int dirFd = ::dirfd(handle.get());
    // Entries come in the order the file system gives them; nothing here sorts them.
    while (struct dirent* entry = ::readdir(handle.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || isResumeRecordName(name)) continue;
        FileInfo info;
        info.path = dir;
        readAttributes(dirFd, entry->d_name, info);
        info.name = std::move(name);
        if (info.isDir) {
            if (flags != kFilesOnly) folders.push_back(std::move(info));
        } else if (flags != kFoldersOnly) {
            files.push_back(std::move(info));
        }
    }
    for (auto& f : folders) result.push_back(std::move(f));
    for (auto& f : files) result.push_back(std::move(f));
    return result;
}

std::vector<FileInfo> FileInfo::readSubDirs(const std::string& dir) {
    std::vector<FileInfo> result;
    // Links are not followed when attributes are read, so a link to a folder counts as a file and
    // a loop of links cannot make this recurse forever.
    for (FileInfo& folder : readFromDir(dir, kFoldersOnly, dir)) {
        std::string below = folder.fullPath();
        result.push_back(folder);
        for (FileInfo& entry : readSubDirs(below)) {
            // Each level moves one folder from path to name. For /d/a/b/c the entry starts as "c"
            // in /d/a/b, becomes "b/c" in /d/a, and reaches the caller as "a/b/c" in /d.
            entry.name = lastComponent(entry.path) + "/" + entry.name;
            entry.path = parentOf(entry.path);
            result.push_back(std::move(entry));
        }
    }
    return result;
}

std::string FileInfo::getFileSize(const FileInfo& info, const DateFormatter& dateFormat,
                                  const DateFormatter& timeFormat) {
    std::string date, time;
    if (info.modificationDate) {
        date = dateFormat(*info.modificationDate);
        time = timeFormat(*info.modificationDate);
    }
    char size[64];
    // Steps are powers of 1024 and stop at MB: 1023 gives "1023 Bytes", 1536 gives "1.50 KB" and 5
    // GiB gives "5120.00 MB".
    if (info.size >= 1048576)
        std::snprintf(size, sizeof size, "%0.2f MB", static_cast<double>(info.size) / 1048576.0);
    else if (info.size >= 1024)
        std::snprintf(size, sizeof size, "%0.2f KB", static_cast<double>(info.size) / 1024.0);
    else
        std::snprintf(size, sizeof size, "%" PRIu64 " Bytes", info.size);
    return "Date: " + date + " " + time + " Size: " + size;
}

FileInfo::DateFormatter FileInfo::shortDateFormatter() {
    return [](double seconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm local{};
        localtime_r(&t, &local);
        char buffer[32];
        // tm_mon counts from 0 and tm_year from 1900, so December 2026 is 11 and 126, shown as 12
        // and 26.
        std::snprintf(buffer, sizeof buffer, "%d/%d/%02d", local.tm_mon + 1, local.tm_mday,
                      local.tm_year % 100);
        return std::string(buffer);
    };
}

FileInfo::DateFormatter FileInfo::shortTimeFormatter() {
    return [](double seconds) {
        std::string text = formatLocal(seconds, "%I:%M %p");
        if (!text.empty() && text.front() == '0') text.erase(0, 1);
        return text;
    };
}

}  // namespace md
