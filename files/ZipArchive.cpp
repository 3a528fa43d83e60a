/*
 * Extracts the entries of an opened zip archive below a target folder and collects what had to be
 * left out. UnzipFileTo rewinds the directory reader and hands its records one by one to
 * extractEntry, which checks an entry, makes its folders and passes the opened file to copyEntry.
 * Problems are noted in failed_ and unsafe_ instead of ending the walk, and one report sums them
 * up afterwards. The block in buffer_ is shared: extractEntry reads the first one before anything
 * is created, and copyEntry writes that same block first. An archive must have been opened before
 * UnzipFileTo can do anything.
 */
#include "files/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "files/ZipDecompressor.h"
#include "files/ZipEntryName.h"
#include "files/ZipEntryReader.h"
#include "platform/FdIO.h"
#include "platform/Text.h"

namespace md {
namespace {

// Enough to see what went wrong without turning the alert into a wall of text.
constexpr std::size_t kListedProblems = 10;

// Sole owner of one file descriptor, with -1 for none. It can be moved but not copied, so each
// descriptor is closed once, also on the early returns below.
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
    // Closes the descriptor held so far before taking over the new one; without an argument it
    // leaves -1, so the destructor has nothing left to close.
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
    // Works on a duplicate, because the walk closes each folder it leaves and the caller still
    // needs rootFd. With a count of 0 the duplicate itself is returned.
    Fd dir(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i < count && dir.valid(); ++i) {
        const char* part = parts[i].c_str();
        // EEXIST is no failure here: whether the thing in the way is a real folder is decided by
        // the openat below, which refuses links and files.
        if (::mkdirat(dir.get(), part, 0755) != 0 && errno != EEXIST) return Fd();
        dir = Fd(::openat(dir.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return dir;
}

// Only for the path shown to the delegate, such as "/out/a/b" for root "/out" and parts "a" and
// "b". Files are opened through descriptors, not through this text.
std::string joinedPath(const std::string& root, const std::vector<std::string>& parts) {
    std::string path = root;
    for (const auto& part : parts) path += "/" + part;
    return path;
}

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Names come from the archive: a newline or an escape sequence in one must not forge lines or
// drive the terminal.
std::string printable(const std::string& text) { return printableText(text); }

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string readerFailure(ZipEntryReader::Error error) {
    switch (error) {
        case ZipEntryReader::Error::WrongPassword:
            return "wrong password";
        case ZipEntryReader::Error::CrcMismatch:
            return "CRC mismatch";
        case ZipEntryReader::Error::Unreadable:
            return "cannot be read from the archive";
        case ZipEntryReader::Error::Unsupported:
            return "unsupported compression settings";
        case ZipEntryReader::Error::DamagedData:
        case ZipEntryReader::Error::None:
            break;
    }
    // Reached by DamagedData and also by None, so a failed read without a recorded error still
    // gets a reason.
    return "damaged data";
}

// Adds nothing for an empty list, so callers need not check. With 12 problems the first 10 are
// listed, followed by "and 2 more".
void appendList(std::string& text, const std::string& heading,
                const std::vector<ZipArchive::Problem>& problems) {
    if (problems.empty()) return;
    if (!text.empty()) text += "\n";
    text += heading + ":";
    for (std::size_t i = 0; i < problems.size() && i < kListedProblems; ++i)
        text += "\n" + problems[i].name + ": " + problems[i].reason;
    if (problems.size() > kListedProblems)
        text += "\nand " + std::to_string(problems.size() - kListedProblems) + " more";
}

// The entry's time: the extended-time field's UTC seconds when it has one, otherwise the DOS
// date and time, which carry no zone and are read as local time.
std::optional<std::time_t> modificationTime(const ZipDirectoryEntry& record) {
    if (record.modificationTime) return static_cast<std::time_t>(*record.modificationTime);
    std::uint32_t date = record.dosDateTime >> 16;
    std::uint32_t time = record.dosDateTime & 0xFFFF;
    std::tm t{};
    // Unpacks the DOS bit fields. Date 0x58CF gives 44, 6 and 15, which is 15 June 2024 (tm_year
    // 124, tm_mon 5); time 0x6C20 gives 13:33:00. Seconds are stored in steps of two, hence the
    // doubling.
    t.tm_year = static_cast<int>(date >> 9) + 1980 - 1900;
    t.tm_mon = static_cast<int>((date >> 5) & 0xF) - 1;
    t.tm_mday = static_cast<int>(date & 0x1F);
    t.tm_hour = static_cast<int>(time >> 11);
    t.tm_min = static_cast<int>((time >> 5) & 0x3F);
    t.tm_sec = static_cast<int>(time & 0x1F) * 2;
    // Lets mktime work out whether daylight saving time applied at that date.
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    return when;
}

// Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

ZipArchive::ZipArchive() : buffer_(kDefaultBlockSize) {}

ZipArchive::~ZipArchive() { UnzipCloseFile(); }

void ZipArchive::setBlockSize(std::size_t bytes) {
    // At least one byte: a read into an empty block could deliver nothing, and copyEntry takes 0
    // for the end of the data.
    buffer_.assign(std::max<std::size_t>(bytes, 1), 0);
}

bool ZipArchive::UnzipOpenFile(const std::string& path) { return UnzipOpenFile(path, {}); }

bool ZipArchive::UnzipOpenFile(const std::string& path, const std::string& password) {
    UnzipCloseFile();
    // Built before the open, so that no work on the name comes between a failing open and the use
    // of errno below.
    std::string file = printable(lastComponent(path));
    switch (directory_.open(path)) {
        case ZipCentralDirectory::OpenResult::Opened:
            break;
        case ZipCentralDirectory::OpenResult::Unreadable:
            report(file + ": cannot be read (" + errorText(errno) + ")");
            return false;
        case ZipCentralDirectory::OpenResult::NotAZip:
            report(file + ": not a zip archive");
            return false;
        case ZipCentralDirectory::OpenResult::Damaged:
            report(file + ": damaged or incomplete zip archive");
            return false;
        case ZipCentralDirectory::OpenResult::Overlapping:
            report(file + ": damaged archive: entries overlap");
            return false;
    }
    // Kept only once the archive is open. The UnzipCloseFile at the top has already dropped the
    // password of the previous archive.
    password_ = password;
    if (delegate_)
        delegate_->ExtractedCount(
            static_cast<std::int32_t>(std::min<std::uint64_t>(directory_.entryCount(), INT32_MAX)));
    return true;
}

bool ZipArchive::UnzipCloseFile() {
    // Cleared before the check, so the password goes even when no archive is open.
    password_.clear();
    if (!directory_.isOpen()) return false;
    directory_.close();
    return true;
}

void ZipArchive::report(const std::string& message) {
    if (delegate_) delegate_->ErrorMessage(message);
}

void ZipArchive::fail(const std::string& name, std::string reason) {
    failed_.push_back({printable(name), std::move(reason)});
}

bool ZipArchive::UnzipFileTo(const std::string& path, bool overwrite) {
    failed_.clear();
    unsafe_.clear();
    unread_ = 0;
    if (!directory_.isOpen()) return false;
    // Every write goes through this descriptor, so the folder stays the one we were given even
    // if its path is replaced meanwhile.
    Fd root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        report(printable(path) + ": cannot be written (" + errorText(errno) + ")");
        return false;
    }
    // Starts again at the first record, so the same open archive can be extracted more than once.
    directory_.rewind();
    ZipDirectoryEntry record;
    ZipCentralDirectory::NextResult next;
    while ((next = directory_.next(record)) == ZipCentralDirectory::NextResult::Entry)
        extractEntry(root.get(), path, record, overwrite);
    bool reachedEnd = next == ZipCentralDirectory::NextResult::End;
    // If the directory records 10 entries and the walk breaks off after 7, 3 are unread. The
    // comparison keeps the unsigned subtraction from wrapping when more records were walked than
    // the directory counts.
    if (!reachedEnd && directory_.entryCount() > directory_.walked())
        unread_ = directory_.entryCount() - directory_.walked();
    std::string text = summary();
    if (!text.empty()) report(text);
    // Failed or skipped entries do not change this result; callers find them in the two lists or
    // in the report.
    return reachedEnd;
}

// Joins up to three parts: failed entries, skipped entries, and the count of unread ones. An empty
// text means nothing was left out, and UnzipFileTo then sends no message.
std::string ZipArchive::summary() const {
    std::uint64_t count = directory_.entryCount();
    std::string text;
    appendList(
        text,
        std::to_string(failed_.size()) + " of " + counted(count, "entry", "entries") + " failed",
        failed_);
    appendList(text, counted(unsafe_.size(), "entry", "entries") + " skipped as unsafe", unsafe_);
    if (unread_ > 0) {
        if (!text.empty()) text += "\n";
        text += "The archive's directory is damaged: " + counted(unread_, "entry", "entries") +
                " could not be read.";
    }
    return text;
}

void ZipArchive::extractEntry(int rootFd, const std::string& root, const ZipDirectoryEntry& record,
                              bool overwrite) {
    std::string name = ZipEntryName::decode(record.rawName);
    bool folder = ZipEntryName::namesFolder(name);
    std::optional<std::vector<std::string>> parts = ZipEntryName::components(name);
    if (!parts) {
        bool absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
        unsafe_.push_back(
            {printable(name), absolute ? "absolute path" : "leads outside the folder"});
        return;
    }
    // Written as a link it could lead later entries out of the folder; written as a plain
    // file it would be a wrong file.
    if (record.isSymbolicLink()) {
        unsafe_.push_back({printable(name), "symbolic link"});
        return;
    }
    if (parts->empty()) {
        // Names the target folder itself, which exists.
        if (!folder) fail(name, "no file name");
        return;
    }

    // Everything that can be known before writing is checked first, so a failed entry leaves
    // not even its folders behind.
    std::optional<ZipEntryReader> reader;
    // Result of the first read, handed on to copyEntry. It is 0 for an empty file, which is still
    // created but gets no data.
    long first = 0;
    if (!folder) {
        if (record.encrypted() && password_.empty()) return fail(name, "encrypted");
        if (!ZipDecompressor::supports(record.method))
            return fail(name, ZipDecompressor::describeUnsupported(record.method));
        std::optional<std::uint64_t> data = directory_.dataOffset(record);
        if (!data) return fail(name, "damaged header");
        reader.emplace(directory_, *data, record, password_);
        // Reading one block already here brings out errors that show at the start of the data
        // while nothing has been created yet. The block stays in buffer_ until copyEntry writes
        // it, so the buffer must not be changed in between.
        first = reader->read(buffer_.data(), buffer_.size());
        if (first < 0) return fail(name, readerFailure(reader->error()));
    }

    // A folder entry opens all its parts, a file entry all but the last: for "a", "b", "c.txt"
    // this makes and opens a/b, and "c.txt" is the leaf.
    Fd parent = openFolder(rootFd, *parts, folder ? parts->size() : parts->size() - 1);
    int folderError = errno;
    const std::string& leaf = parts->back();
    // A link counts as existing even if its target is missing, since it is not followed. A refusal
    // returns without noting a problem; folders made above stay. With no delegate the file is
    // replaced.
    if (!folder && !overwrite && parent.valid()) {
        struct stat st {};
        if (::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && delegate_ &&
            !delegate_->OverWriteOperation(joinedPath(root, *parts)))
            return;
    }
    // Entries rejected or declined before this point are not announced, so the number of updates
    // can stay below the count given by ExtractedCount.
    if (delegate_) delegate_->ExtractedUpdate(leaf);
    if (!parent.valid()) return fail(name, "cannot be written (" + errorText(folderError) + ")");
    // openFolder has already created the folder, so nothing remains to be written.
    if (folder) return;

    // No O_TRUNC here: only a regular file may be emptied; O_NONBLOCK keeps a fifo that is in
    // the way from blocking the open.
    Fd file(::openat(parent.get(), leaf.c_str(),
                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    // The order matters: ftruncate comes last, so it is reached only when the opened thing is
    // known to be a regular file.
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::ftruncate(file.get(), 0) != 0) {
        int error = errno;
        // The regular-file test sets no errno, so the reason is supplied here: something else
        // already has that name.
        if (file.valid() && !S_ISREG(st.st_mode)) error = EEXIST;
        return fail(name, "cannot be written (" + errorText(error) + ")");
    }
    copyEntry(file.get(), *reader, first, record, name);
}

void ZipArchive::copyEntry(int fd, ZipEntryReader& reader, long first,
                           const ZipDirectoryEntry& record, const std::string& name) {
    // Starts with the block extractEntry has read; 0 ends the data and a negative value is a
    // reader error. After either kind of failure the blocks written so far stay in the file.
    for (long got = first; got != 0;) {
        if (got < 0) {
            fail(name, readerFailure(reader.error()));
            break;
        }
        if (!writeAll(fd, buffer_.data(), static_cast<std::size_t>(got))) {
            fail(name, "cannot be written (" + errorText(errno) + ")");
            break;
        }
        got = reader.read(buffer_.data(), buffer_.size());
    }
    // Done after the last write, because writing would move the modification time again. It also
    // applies to a file cut short by an error. UTIME_OMIT leaves the access time alone.
    if (std::optional<std::time_t> when = modificationTime(record)) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
        ::futimens(fd, times);
    }
}

}  // namespace md
