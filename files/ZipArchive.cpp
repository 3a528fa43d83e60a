#include "files/ZipArchive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <utility>

#include "files/ZipDecryptingReader.h"
#include "files/ZipEntryName.h"
#include "platform/FdIO.h"

namespace md {
namespace {

constexpr const char* kGoToFirstFailed = "Failed";
constexpr const char* kOpenEntryFailed = "Error occurs";
constexpr const char* kEntryInfoFailed = "Error occurs while getting file info";
constexpr const char* kReadFailed = "Failed to reading zip file";
// Not reporting a file that could not be written (disk full, a name the file system refuses, a
// link in the way) would let a partial extraction look complete.
constexpr const char* kWriteFailed = "Failed to write file";

constexpr std::size_t kMaxNameLength = 0xFFFF;  // the name length field has 16 bits

unzFile archive(void* zip) { return static_cast<unzFile>(zip); }

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// Walks down `count` components from `rootFd`, creating missing folders. A component that is a
// link (even to a folder inside the target) or not a folder ends the walk with an invalid Fd.
Fd openFolder(int rootFd, const std::vector<std::string>& parts, std::size_t count) {
    Fd dir(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i < count && dir.valid(); ++i) {
        const char* part = parts[i].c_str();
        if (::mkdirat(dir.get(), part, 0755) != 0 && errno != EEXIST) return Fd();
        dir = Fd(::openat(dir.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return dir;
}

std::string joinedPath(const std::string& root, const std::vector<std::string>& parts) {
    std::string path = root;
    for (const auto& part : parts) path += "/" + part;
    return path;
}

// The entry's recorded date is local time with no zone.
std::optional<std::time_t> localTime(const tm_unz& date) {
    std::tm t{};
    t.tm_year = static_cast<int>(date.tm_year) - 1900;
    t.tm_mon = static_cast<int>(date.tm_mon);
    t.tm_mday = static_cast<int>(date.tm_mday);
    t.tm_hour = static_cast<int>(date.tm_hour);
    t.tm_min = static_cast<int>(date.tm_min);
    t.tm_sec = static_cast<int>(date.tm_sec);
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    return when;
}

}  // namespace

struct ZipArchive::Entry {
    std::string name;  // decoded
    tm_unz date;
};

ZipArchive::ZipArchive() : buffer_(kDefaultBlockSize) {}

ZipArchive::~ZipArchive() { UnzipCloseFile(); }

void ZipArchive::setBlockSize(std::size_t bytes) {
    buffer_.assign(std::max<std::size_t>(bytes, 1), 0);
}

bool ZipArchive::UnzipOpenFile(const std::string& path) { return UnzipOpenFile(path, {}); }

bool ZipArchive::UnzipOpenFile(const std::string& path, const std::string& password) {
    UnzipCloseFile();
    zip_ = ::unzOpen64(path.c_str());
    if (!zip_) return false;
    password_ = password;
    unz_global_info64 info{};
    if (::unzGetGlobalInfo64(archive(zip_), &info) == UNZ_OK && delegate_) {
        auto count = info.number_entry > static_cast<ZPOS64_T>(INT32_MAX)
                         ? INT32_MAX
                         : static_cast<std::int32_t>(info.number_entry);
        delegate_->ExtractedCount(count);
    }
    return true;
}

bool ZipArchive::UnzipCloseFile() {
    password_.clear();
    decrypting_.reset();
    if (!zip_) return false;
    bool closed = ::unzClose(archive(zip_)) == UNZ_OK;
    zip_ = nullptr;
    return closed;
}

void ZipArchive::report(const char* message) {
    if (delegate_) delegate_->ErrorMessage(message);
}

bool ZipArchive::UnzipFileTo(const std::string& path, bool overwrite) {
    // Every write goes through this descriptor, so the folder stays the one we were given even
    // if its path is replaced meanwhile.
    Fd root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        report(kWriteFailed);
        return false;
    }
    // minizip answers a null archive with a parameter error, so a failed open reports the same
    // two errors as an empty archive.
    unzFile zip = archive(zip_);
    if (::unzGoToFirstFile(zip) != UNZ_OK) report(kGoToFirstFailed);
    std::string rawName(kMaxNameLength + 1, '\0');
    for (;;) {
        if (openCurrent() != UNZ_OK) {
            report(kOpenEntryFailed);
            return false;
        }
        unz_file_info64 info{};
        if (::unzGetCurrentFileInfo64(zip, &info, rawName.data(), rawName.size(), nullptr, 0,
                                      nullptr, 0) != UNZ_OK) {
            report(kEntryInfoFailed);
            ::unzCloseCurrentFile(zip);
            return false;
        }
        std::size_t nameLength = std::min<std::size_t>(info.size_filename, kMaxNameLength);
        Entry entry{ZipEntryName::decode(std::string_view(rawName.data(), nameLength)),
                    info.tmu_date};
        extractCurrent(root.get(), path, entry, overwrite);
        // minizip compares the checksum only once the whole entry has been inflated, so this
        // reports data that decompressed cleanly but wrongly, and nothing for skipped entries.
        if (::unzCloseCurrentFile(zip) == UNZ_CRCERROR) report(kReadFailed);
        decrypting_.reset();
        int next = ::unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE) return true;
        // The next directory record is unreadable: the archive is cut or damaged there.
        if (next != UNZ_OK) {
            report(kEntryInfoFailed);
            return false;
        }
    }
}

int ZipArchive::openCurrent() {
    unzFile zip = archive(zip_);
    decrypting_.reset();
    unz_file_info64 info{};
    if (password_.empty() ||
        ::unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        !(info.flag & 1u))
        return ::unzOpenCurrentFile(zip);
    if (!ZipDecryptingReader::supportsMethod(static_cast<int>(info.compression_method)))
        return UNZ_BADZIPFILE;
    int method = 0;
    int opened = ::unzOpenCurrentFile2(zip, &method, nullptr, 1);
    if (opened == UNZ_OK) {
        ZipDecryptingReader::EntryInfo entry{static_cast<std::uint32_t>(info.crc),
                                             static_cast<std::uint32_t>(info.dosDate),
                                             static_cast<std::uint32_t>(info.flag), method};
        decrypting_ = std::make_unique<ZipDecryptingReader>(zip_, password_, entry);
    }
    return opened;
}

void ZipArchive::extractCurrent(int rootFd, const std::string& root, const Entry& entry,
                                bool overwrite) {
    bool folder = ZipEntryName::namesFolder(entry.name);
    std::optional<std::vector<std::string>> parts = ZipEntryName::components(entry.name);
    // Absolute and climbing names are skipped; so is a name with nothing left in it.
    if (!parts || parts->empty()) return;

    Fd parent = openFolder(rootFd, *parts, folder ? parts->size() : parts->size() - 1);
    const std::string& leaf = parts->back();
    if (!folder && !overwrite && parent.valid()) {
        struct stat st {};
        if (::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && delegate_ &&
            !delegate_->OverWriteOperation(joinedPath(root, *parts)))
            return;
    }
    if (delegate_) delegate_->ExtractedUpdate(leaf);
    if (!parent.valid()) {
        report(kWriteFailed);
        return;
    }
    if (folder) return;

    // No O_TRUNC here: only a regular file may be emptied; O_NONBLOCK keeps a fifo that is in
    // the way from blocking the open.
    Fd file(::openat(parent.get(), leaf.c_str(),
                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::ftruncate(file.get(), 0) != 0) {
        report(kWriteFailed);
        return;
    }
    copyCurrent(file.get(), entry);
}

void ZipArchive::copyCurrent(int fd, const Entry& entry) {
    unzFile zip = archive(zip_);
    for (;;) {
        auto size = static_cast<unsigned>(buffer_.size());
        int got = decrypting_ ? decrypting_->read(buffer_.data(), size)
                              : ::unzReadCurrentFile(zip, buffer_.data(), size);
        if (got == 0) break;
        if (got < 0) {
            report(kReadFailed);
            break;
        }
        if (!writeAll(fd, buffer_.data(), static_cast<std::size_t>(got))) {
            report(kWriteFailed);
            break;
        }
    }
    if (std::optional<std::time_t> when = localTime(entry.date)) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
        ::futimens(fd, times);
    }
}

}  // namespace md
