/*
 * Sorts file names into music, movie and zip by extension, picks free names in a folder, and opens
 * or deletes files there. It also writes and reads length-prefixed string records on a descriptor.
 * Paths are built from a folder and a name by one helper, and failures come back as an empty
 * optional, false or an empty string. A record stream has to be read in the order it was written,
 * since a record carries nothing but its length.
 */
#include "files/FileUtils.h"

#include "files/FileInfo.h"
#include "platform/FdIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace md {
namespace {

constexpr std::array<std::string_view, 6> kMusicExtensions = {"MP3", "AAC", "AIFF",
                                                              "WAV", "AIF", "AIFC"};
// "TS": what a stream download leaves when joining its segments into an MP4 fails.
constexpr std::array<std::string_view, 8> kMovieExtensions = {"M4V", "MP4", "MOV", "3G2",
                                                              "3GP", "QTL", "MPV", "TS"};

bool existsEntry(const std::string& path) {
    struct stat st {};
    // A dangling link still occupies the name.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string joined(const std::string& directory, std::string_view name) {
    return directory + "/" + std::string(name);
}

// The mode 0644 takes effect only when the flags include O_CREAT. O_CLOEXEC keeps the descriptor
// out of programs started later.
std::optional<FileHandle> openWith(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    return FileHandle(fd);
}

}  // namespace

// The folder part is cut off first, so "v1.2/readme" has no extension rather than "2/README".
// "a.tar.gz" gives "GZ", and "name." gives an empty string.
std::string FileUtils::upperExtension(std::string_view name) {
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

bool FileUtils::isMusicExt(std::string_view ext) {
    return std::find(kMusicExtensions.begin(), kMusicExtensions.end(), ext) !=
           kMusicExtensions.end();
}

bool FileUtils::isMovieExt(std::string_view ext) {
    return std::find(kMovieExtensions.begin(), kMovieExtensions.end(), ext) !=
           kMovieExtensions.end();
}

bool FileUtils::isMusicFile(std::string_view name) { return isMusicExt(upperExtension(name)); }
bool FileUtils::isMovieFile(std::string_view name) { return isMovieExt(upperExtension(name)); }
bool FileUtils::isZipFile(std::string_view name) { return upperExtension(name) == "ZIP"; }

std::string FileUtils::generateFilename(std::string_view requested, const std::string& directory) {
    std::string name = requested == "/" ? std::string("file") : std::string(requested);
    // Counter 0 tries the requested name unchanged. With "a.mp3" and "a-1.mp3" taken, the third
    // pass returns "a-2.mp3". The name is only found free, not reserved.
    for (std::uint64_t counter = 0;; ++counter) {
        std::string candidate = numberedName(name, counter);
        if (!existsEntry(joined(directory, candidate))) return candidate;
    }
}

std::string FileUtils::numberedName(std::string_view requested, std::uint64_t counter) {
    std::string name(requested);
    if (counter == 0) return name;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "-" + std::to_string(counter);
    // The number goes before the last dot: "a.tar.gz" with counter 2 becomes "a.tar-2.gz".
    return name.substr(0, dot) + "-" + std::to_string(counter) + name.substr(dot);
}

std::optional<FileHandle> FileUtils::createTheFile(std::string_view name,
                                                   const std::string& directory) {
    return openWith(joined(directory, name), O_WRONLY | O_CREAT | O_TRUNC);
}

std::optional<FileHandle> FileUtils::openTheFile(std::string_view name,
                                                 const std::string& directory) {
    // Without O_CREAT, a missing file yields none instead of a new empty file.
    return openWith(joined(directory, name), O_WRONLY | O_APPEND);
}

void FileUtils::deleteFile(std::string_view name, const std::string& directory) {
    std::error_code ec;
    std::string path = joined(directory, name);
    std::filesystem::remove_all(path, ec);
    // A partial download's record goes with its file, or it would mark a later file of that name.
    std::filesystem::remove(FileInfo::resumeRecordPath(path), ec);
}

bool FileUtils::write(int fd, const std::optional<std::string>& text) {
    // "abc" is stored with length 4 and takes 8 bytes in all. An empty string has length 1, so on
    // disk it differs from an absent one, though readString returns an empty string for both.
    std::int32_t length = text ? static_cast<std::int32_t>(text->size() + 1) : 0;
    std::string record(sizeof length, '\0');
    std::memcpy(record.data(), &length, sizeof length);
    if (text) {
        record += *text;
        record.push_back('\0');
    }
    return writeAll(fd, record.data(), record.size());
}

std::string FileUtils::readString(int fd) {
    std::int32_t length = 0;
    if (!readExact(fd, &length, sizeof length) || length == 0) return {};
    off_t here = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    bool known = here >= 0 && ::fstat(fd, &st) == 0;
    // The length is checked against the bytes left before any memory is reserved for it: at offset
    // 4 of a 10-byte file, a length of 7 is refused because only 6 remain.
    if (length < 0 || !known || static_cast<std::int64_t>(length) > st.st_size - here) {
        if (known) ::lseek(fd, 0, SEEK_END);
        return {};
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!readExact(fd, bytes.data(), bytes.size())) return {};
    // Cuts the text at its first zero byte, which drops the terminator that write added.
    size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    return bytes;
}

}  // namespace md
