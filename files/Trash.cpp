/*
 * Moves entries into a trash folder and back, keeping a small info file beside each one that says
 * where it came from. moveToTrash() and restore() handle a file together with its resume record,
 * while moveOne() and restoreOne() each handle a single entry. The info file is written before the
 * entry moves in and deleted after the entry has moved out, so an entry in the trash keeps its
 * origin throughout. The folders are opened anew for each entry, and no state is held but the
 * folder's path.
 */
#include "files/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "files/FileHandle.h"
#include "files/FileInfo.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "platform/FdIO.h"
#include "platform/Url.h"

namespace md {
namespace {

constexpr int kMaxNameAttempts = 1000;
constexpr const char* kInfoSuffix = ".trashinfo";

// The trash's `files` and `info` folders, created private to the user when missing.
struct Folders {
    FileHandle files;
    FileHandle info;
    bool isOpen() const { return files.isOpen() && info.isOpen(); }
};

// The results of creating folders are ignored, because an existing folder is the usual case; the
// opens decide whether the trash is usable. The subfolders are made and opened relative to `top`,
// so both belong to the same trash even if its path changes meanwhile. A failed open leaves a
// closed handle, which isOpen() reports.
Folders openFolders(const std::string& trash, bool create) {
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(trash).parent_path(), ec);
        ::mkdir(trash.c_str(), 0700);
    }
    FileHandle top(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.isOpen()) return {};
    if (create) {
        ::mkdirat(top.fd(), "files", 0700);
        ::mkdirat(top.fd(), "info", 0700);
    }
    return {FileHandle(::openat(top.fd(), "files", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
            FileHandle(::openat(top.fd(), "info", O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
}

}  // namespace

Trash::Trash(std::string folder) : folder_(std::move(folder)) {}

std::string Trash::homeFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over like an unset one, since it would depend on the
    // working directory.
    if (data && data[0] == '/') return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/Trash";
}

std::string Trash::infoText(const std::string& originalPath, std::time_t deletedAt) {
    std::tm local{};
    ::localtime_r(&deletedAt, &local);
    // The date takes 19 characters for a four-digit year, plus the terminator, so it fits.
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + Url::escape(originalPath, "/") + "\nDeletionDate=" + date + "\n";
}

Trash::Outcome Trash::moveToTrash(const std::string& path, const std::string& root,
                                  std::time_t deletedAt) const {
    // The entry goes first: if it cannot move, its resume record stays beside it untouched. Once
    // it has moved, the outcome is Trashed whatever becomes of the record.
    Outcome outcome = moveOne(path, root, deletedAt);
    if (outcome.status != Status::Trashed) return outcome;
    std::string record = FileInfo::resumeRecordPath(FileOperations::normalPath(path));
    struct stat info {};
    if (::lstat(record.c_str(), &info) != 0) return outcome;
    Outcome recordMove = moveOne(record, root, deletedAt);
    if (recordMove.status == Status::Trashed) {
        outcome.trashed.record = recordMove.trashed.entry;
    } else {
        // Left behind, it would mark a later file of that name as partial.
        FileOperations::removeInside(record, root);
    }
    return outcome;
}

Trash::Outcome Trash::moveOne(const std::string& path, const std::string& root,
                              std::time_t deletedAt) const {
    std::string entry = FileOperations::normalPath(path);
    struct stat entryInfo {};
    // lstat looks at the entry itself, so a symbolic link is handled as a link, even when its
    // target is gone.
    if (::lstat(entry.c_str(), &entryInfo) != 0) return {Status::Missing, {}};
    // The root counts as refused too: only what lies below it may be thrown away.
    if (!FileOperations::isInside(entry, root) || entry == FileOperations::normalPath(root))
        return {Status::Refused, {}};
    Folders folders = openFolders(folder_, true);
    struct stat trashInfo {};
    if (!folders.isOpen() || ::fstat(folders.files.fd(), &trashInfo) != 0)
        return {Status::NoTrash, {}};
    // A move across file systems would be a copy: the home trash holds only its own.
    if (trashInfo.st_dev != entryInfo.st_dev) return {Status::NoTrash, {}};

    std::string name = std::filesystem::path(entry).filename().string();
    const std::string text = infoText(entry, deletedAt);
    // Each round tries one name for both the entry and its info file: "clip.mp4" pairs with
    // "clip.mp4.trashinfo".
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::string candidate = FileUtils::numberedName(name, static_cast<std::uint64_t>(attempt));
        std::string infoName = candidate + kInfoSuffix;
        // The info file is made first, exclusively: it claims the name, and a trash never holds
        // an entry nobody can put back.
        FileHandle info(::openat(folders.info.fd(), infoName.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!info.isOpen()) {
            if (errno == EEXIST) continue;
            return {Status::NoTrash, {}};
        }
        bool written = writeAll(info.fd(), text.data(), text.size());
        info.close();
        // `moved` is 0 or an errno value. An info file that could not be written in full counts as
        // EIO, so the entry stays where it is.
        int moved = written
                        ? FileOperations::moveOutInside(entry, root, folders.files.fd(), candidate)
                        : EIO;
        if (moved == 0) return {Status::Trashed, {{entry, candidate}, std::nullopt}};
        ::unlinkat(folders.info.fd(), infoName.c_str(), 0);
        // The name is free in `info` but taken in `files`. The info file just made is already gone
        // again, so the next name starts afresh.
        if (moved == EEXIST) continue;
        if (moved == EXDEV) return {Status::NoTrash, {}};
        if (moved == EPERM) return {Status::Refused, {}};
        if (moved == ENOENT) return {Status::Missing, {}};
        return {Status::Failed, {}};
    }
    return {Status::Failed, {}};
}

bool Trash::restore(const Trashed& trashed, const std::string& root) const {
    if (!restoreOne(trashed.entry, root)) return false;
    // Only reached with the entry back in place. A record that cannot follow does not turn the
    // result into a failure.
    if (trashed.record) {
        restoreOne(*trashed.record, root);
    } else {
        // A record an earlier file of that name left behind must not mark this whole one.
        const std::string stale = FileInfo::resumeRecordPath(trashed.entry.originalPath);
        struct stat info {};
        if (::lstat(stale.c_str(), &info) == 0) FileOperations::removeInside(stale, root);
    }
    return true;
}

bool Trash::restoreOne(const Item& item, const std::string& root) const {
    // Nothing is created here: without an existing trash there is nothing to put back.
    Folders folders = openFolders(folder_, false);
    if (!folders.isOpen() ||
        !FileOperations::moveBackInside(folders.files.fd(), item.name, item.originalPath, root))
        return false;
    ::unlinkat(folders.info.fd(), (item.name + kInfoSuffix).c_str(), 0);
    return true;
}

}  // namespace md
