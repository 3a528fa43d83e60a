#include "files/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "files/FileUtils.h"
#include "platform/FdIO.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace md {
namespace {

constexpr int kMaxNameAttempts = 100;

std::string normal(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool atOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

bool FileOperations::isSingleComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool FileOperations::isRelativeFolderPath(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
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
    if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

bool FileOperations::isInside(const std::string& path, const std::string& root) {
    return atOrBelow(normal(path), normal(root));
}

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

std::string FileOperations::fileUrlKey(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        p = std::filesystem::absolute(p, ec);
    }
    return Url::fromFilePath(normal(p.string())).string();
}

bool FileOperations::renameNoReplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool FileOperations::createFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return !ec && std::filesystem::is_directory(path, ec);
}

std::optional<std::string> FileOperations::copyInto(const std::string& from,
                                                    const std::string& name,
                                                    const std::string& folder) {
    // Non-blocking, so that a named pipe is refused rather than waited on.
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return std::nullopt;
    }
    std::string path;
    int out = -1;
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
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!writeAll(out, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

}  // namespace md
