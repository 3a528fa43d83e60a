/*
 * Checks names and paths and changes files without leaving a given root folder. The plain path
 * functions compare normalised text only. The functions ending in Inside that act on an entry go
 * further: openParentInside opens the entry's parent, asks the kernel where that descriptor really
 * is, and the change is then made relative to the descriptor, so a path altered in between cannot
 * redirect it. Renames refuse to replace an existing entry, and a download's resume record follows
 * its file when it is removed or renamed within the root. copyInto brings in files from outside
 * and leaves no partial result.
 */
#include "files/FileOperations.h"

#include "files/FileInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "files/FileHandle.h"

#include "files/FileUtils.h"
#include "platform/FdIO.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace md {
namespace {

constexpr int kMaxNameAttempts = 100;

// Works on the text alone: "/a/./b/../c/" becomes "/a/c", and links are not resolved. The trailing
// slash has to go because the callers compare by prefix and cut at the last slash.
std::string normal(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Expects normalised paths. The slash test keeps "/docs2" from counting as below "/docs"; the root
// folder needs its own case because it already ends in the slash.
bool atOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// Where the open folder really is, links resolved, against the root's resolved path.
bool descriptorInside(int fd, const std::string& root) {
    std::error_code ec;
    std::filesystem::path canonicalRoot = std::filesystem::canonical(root, ec);
    if (ec) return false;
    // Reads the kernel's own link for the descriptor, so the answer concerns the folder actually
    // held open, not whatever the path names by now.
    std::filesystem::path where =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return !ec && atOrBelow(where.string(), normal(canonicalRoot.string()));
}

// The folder holding `path`, opened and checked as the rule asks, and the entry's name in it.
struct Parent {
    FileHandle folder;
    std::string name;
};

std::optional<Parent> openParentInside(const std::string& path, const std::string& root) {
    std::string entry = normal(path);
    std::string top = normal(root);
    // The root itself is refused, so it cannot be removed, moved or renamed through these
    // functions.
    if (entry == top || !atOrBelow(entry, top)) return std::nullopt;
    std::size_t slash = entry.rfind('/');
    std::string folder = slash == 0 ? std::string("/") : entry.substr(0, slash);
    Parent parent{FileHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                  entry.substr(slash + 1)};
    // The open above follows links, so a path that looks inside by its text can still end
    // elsewhere; this catches it.
    if (!parent.folder.isOpen() || !descriptorInside(parent.folder.fd(), root)) return std::nullopt;
    return parent;
}

// Deletes `name` in the folder `dirFd`, descending into folders through descriptors opened
// without following links, so nothing outside the folder can be reached even if the tree
// changes meanwhile.
bool removeAt(int dirFd, const std::string& name) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) return true;
    // Unlinking a folder fails with EISDIR on Linux and EPERM by POSIX; both lead on to the folder
    // branch. An entry that is already gone counts as deleted.
    if (errno != EISDIR && errno != EPERM) return errno == ENOENT;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // On success the stream owns fd and closedir closes it; only on failure must fd be closed by
    // hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // The names are collected before anything is deleted, since it is unspecified what readdir
    // returns once the folder changes under it.
    std::vector<std::string> names;
    while (dirent* item = ::readdir(dir)) {
        std::string child = item->d_name;
        if (child != "." && child != "..") names.push_back(std::move(child));
    }
    bool ok = true;
    // removeAt stands before ok, so a child that fails does not stop its siblings from being
    // deleted.
    for (const std::string& child : names) ok = removeAt(::dirfd(dir), child) && ok;
    ::closedir(dir);
    return ok && (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

}  // namespace

// A NUL is refused because the system calls take C strings and would cut the name there.
bool FileOperations::isSingleComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool FileOperations::isRelativeFolderPath(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // A trailing slash leaves start equal to the size; the search then finds no further slash, and
    // the loop ends on an empty part.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Empty parts ("a//b", a trailing "/") and "." add nothing; ".." would climb out.
        if (part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

std::string FileOperations::join(const std::string& folder, std::string_view name) {
    // Avoids a double slash: "/" and "a" give "/a".
    if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

std::string FileOperations::normalPath(const std::string& path) { return normal(path); }

bool FileOperations::isInside(const std::string& path, const std::string& root) {
    return atOrBelow(normal(path), normal(root));
}

// A relative argument is taken from the working folder only if that lies in documents. With
// documents "/docs", "b.mp4" becomes "/docs/a/b.mp4" from "/docs/a", but "/docs/b.mp4" from
// "/tmp". The result is not held to documents: an absolute argument comes back merely normalised.
std::string FileOperations::argumentPath(const std::string& arg, const std::string& documents,
                                         const std::string& workingFolder) {
    std::filesystem::path given(arg);
    std::filesystem::path base = std::filesystem::path(workingFolder).lexically_normal();
    if (workingFolder.empty() || !isInside(base.string(), documents)) base = documents;
    std::string path = (given.is_absolute() ? given : base / given).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool FileOperations::isAtOrBelowIgnoringCase(const std::string& path, const std::string& folder) {
    return atOrBelow(asciiLower(normal(path)), asciiLower(normal(folder)));
}

bool FileOperations::isSamePathIgnoringCase(const std::string& a, const std::string& b) {
    return asciiLower(normal(a)) == asciiLower(normal(b));
}

// Relative paths are completed from the process's working directory and then normalised, so
// "/a/./b" and "/a/b" share one key.
std::string FileOperations::fileUrlKey(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        p = std::filesystem::absolute(p, ec);
    }
    return Url::fromFilePath(normal(p.string())).string();
}

// The kernel tests for the target and renames in one step, so no file can slip in between. It
// fails across file systems, as any rename does.
bool FileOperations::renameNoReplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool FileOperations::createFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Asked separately because create_directories reports an existing folder as not created, which
    // is a success here.
    return !ec && std::filesystem::is_directory(path, ec);
}

bool FileOperations::removeInside(const std::string& path, const std::string& root) {
    std::optional<Parent> parent = openParentInside(path, root);
    // Looked up first so that a missing entry gives false; removeAt alone would report it as
    // deleted.
    struct stat info {};
    if (!parent ||
        ::fstatat(parent->folder.fd(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !removeAt(parent->folder.fd(), parent->name))
        return false;
    // A partial download's record goes with its file, or it would mark a later file of that name.
    const std::string record = FileInfo::resumeRecordName(parent->name);
    ::unlinkat(parent->folder.fd(), record.c_str(), 0);
    return true;
}

// Returns 0 or an errno value, with EPERM also standing for a path refused by openParentInside.
// Only the source is checked against the root; toFd is used as given.
int FileOperations::moveOutInside(const std::string& path, const std::string& root, int toFd,
                                  const std::string& toName) {
    std::optional<Parent> source = openParentInside(path, root);
    if (!source) return EPERM;
    if (::renameat2(source->folder.fd(), source->name.c_str(), toFd, toName.c_str(),
                    RENAME_NOREPLACE) != 0)
        return errno;
    return 0;
}

// The reverse of moveOutInside. If another entry has taken the old name meanwhile, it is kept and
// this returns false.
bool FileOperations::moveBackInside(int fromFd, const std::string& fromName,
                                    const std::string& path, const std::string& root) {
    std::optional<Parent> target = openParentInside(path, root);
    return target && ::renameat2(fromFd, fromName.c_str(), target->folder.fd(),
                                 target->name.c_str(), RENAME_NOREPLACE) == 0;
}

bool FileOperations::renameInside(const std::string& from, const std::string& to,
                                  const std::string& root) {
    std::optional<Parent> source = openParentInside(from, root);
    // Both parents stay open until the end, so the record below moves between the same two folders
    // as the file.
    std::optional<Parent> target = source ? openParentInside(to, root) : std::nullopt;
    if (!target || ::renameat2(source->folder.fd(), source->name.c_str(), target->folder.fd(),
                               target->name.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    // A partial download's record goes with its file, so it stays resumable under its new name;
    // one left at the new name by an earlier file of that name must not mark this one.
    const std::string oldRecord = FileInfo::resumeRecordName(source->name);
    const std::string newRecord = FileInfo::resumeRecordName(target->name);
    // Unlike the file's rename, this one replaces an existing record. When it fails, usually
    // because the file had no record, the one at the new name is removed.
    if (::renameat(source->folder.fd(), oldRecord.c_str(), target->folder.fd(),
                   newRecord.c_str()) != 0)
        ::unlinkat(target->folder.fd(), newRecord.c_str(), 0);
    return true;
}

// Walks down from the root one part at a time, creating what is missing and checking each folder
// before going deeper. Folders made before a failure stay.
bool FileOperations::createFoldersInside(const std::string& path, const std::string& root) {
    std::string top = normal(root);
    std::string folder = normal(path);
    if (!atOrBelow(folder, top)) return false;
    FileHandle at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // For "/docs/a/b" under "/docs" this is "a/b"; for the root itself it is ".", which the loop
    // skips.
    std::filesystem::path below = std::filesystem::path(folder).lexically_relative(top);
    for (const auto& part : below) {
        if (!at.isOpen()) return false;
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        // An existing entry is accepted here; if it is not a folder, the open below fails and the
        // result is false.
        if (::mkdirat(at.fd(), name.c_str(), 0755) != 0 && errno != EEXIST) return false;
        // A link to a folder may be walked through, but only to a folder inside.
        at = FileHandle(::openat(at.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (at.isOpen() && !descriptorInside(at.fd(), root)) return false;
    }
    return at.isOpen();
}

std::optional<std::string> FileOperations::copyInto(const std::string& from,
                                                    const std::string& name,
                                                    const std::string& folder) {
    return copyInto(from, name, folder, nullptr);
}

std::optional<std::string> FileOperations::copyInto(const std::string& from,
                                                    const std::string& name,
                                                    const std::string& folder,
                                                    const CopyProgress& progress) {
    // Non-blocking, so that a named pipe is refused rather than waited on.
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the one that gets copied.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return std::nullopt;
    }
    std::string path;
    int out = -1;
    // generateFilename picks a name, but another program may take it before the open. O_EXCL then
    // fails with EEXIST and a new name is tried; any other error would only repeat, so it ends the
    // loop.
    for (int attempt = 0; attempt < kMaxNameAttempts && out < 0; ++attempt) {
        path = join(folder, FileUtils::generateFilename(name, folder));
        out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        ::close(in);
        return std::nullopt;
    }
    bool ok = true;
    // Serves the progress report only. Copying goes on until read returns 0, so a source that
    // grows meanwhile can take copied past total.
    const auto total = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t copied = 0;
    char buffer[64 * 1024];
    for (;;) {
        // Asked before each read, the last one included: with full reads, a file of 100000 bytes
        // reports 0, 65536 and 100000. Returning false abandons the copy.
        if (progress && !progress(copied, total)) {
            ok = false;
            break;
        }
        ssize_t got = ::read(in, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!writeAll(out, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
        copied += static_cast<std::uint64_t>(got);
    }
    ::close(in);
    // Some file systems report a failed write only at close, so the copy counts as complete only
    // after this succeeds.
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

}  // namespace md
