/*
 * Finds a zip archive's directory from the end of the file, walks its records and locates each
 * entry's data. Opening first reads the end records, which set the bounds of the directory, and
 * then walks all records once to correct the entry count and look for overlapping data. That check
 * and the later extraction use the same next() and share its position, so whoever starts a walk
 * needs a rewind before it. Entry data is found separately through dataOffset, which checks the
 * local header. Reads carry their own offset and leave the walk undisturbed.
 */
#include "files/ZipCentralDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace md {
namespace {

// Compared with values put together by le32, so the lowest byte comes first in the file:
// 0x04034b50 is stored as 50 4B 03 04.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

// Sizes of the fixed parts only; names, extra fields and comments follow them with lengths of
// their own.
constexpr std::size_t kEndSize = 22;
// The comment length is a 16-bit field, so the end record begins within the last 22 + 65,535 =
// 65,557 bytes, unless more was appended.
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kRecordSize = 46;
constexpr std::size_t kLocalSize = 30;

constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kTimeExtra = 0x5455;
constexpr std::uint32_t kTimeHasModification = 1;
// A 32-bit field holding this value has its real value in the zip64 extra field.
constexpr std::uint32_t kInZip64 = 0xFFFFFFFF;

// Stands in the high byte of versionMadeBy. Only with this value are the upper 16 bits of the
// external attributes read as a Unix mode.
constexpr unsigned kMadeOnUnix = 3;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// Walks the fields, each an id and a length of 2 bytes followed by its data. A field that claims
// more than is left ends the walk, while values taken from earlier fields stay.
void applyExtraFields(ZipDirectoryEntry& entry, const unsigned char* extra, std::size_t size) {
    std::size_t at = 0;
    while (at + 4 <= size) {
        std::uint16_t id = le16(extra + at);
        std::size_t length = le16(extra + at + 2);
        at += 4;
        if (length > size - at) break;
        const unsigned char* data = extra + at;
        if (id == kZip64Extra) {
            // Only the fields that overflowed are present, in this order.
            std::size_t used = 0;
            for (std::uint64_t* field :
                 {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
                // If only the uncompressed size and the offset hold the marker, the first 8 bytes
                // go to the size and the next 8 to the offset; the compressed size is passed over
                // without using up any bytes.
                if (*field != kInZip64) continue;
                if (used + 8 > length) break;
                *field = le64(data + used);
                used += 8;
            }
        } else if (id == kTimeExtra && length >= 5 && (data[0] & kTimeHasModification)) {
            // The time follows the flag byte, hence the minimum length of 5. It is signed, so
            // times before 1970 come out negative.
            entry.modificationTime = static_cast<std::int32_t>(le32(data + 1));
        }
        at += length;
    }
}

}  // namespace

bool ZipDirectoryEntry::isSymbolicLink() const {
    // For example, 0x0314 has the high byte 3, and attributes 0xA1FF0000 give mode 0xA1FF, whose
    // type bits 0xA000 mark a link.
    return (versionMadeBy >> 8) == kMadeOnUnix && ((externalAttributes >> 16) & S_IFMT) == S_IFLNK;
}

ZipCentralDirectory::OpenResult ZipCentralDirectory::open(const std::string& path) {
    close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return OpenResult::Unreadable;
    file_ = FileHandle(fd);
    struct stat st {};
    OpenResult result = OpenResult::Unreadable;
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            // A folder can be opened for reading, so no call has failed here; errno is set because
            // the caller puts it into its message.
            errno = EISDIR;
        } else {
            fileSize_ = static_cast<std::uint64_t>(st.st_size);
            result = readEndRecords();
            // Must follow readEndRecords, which sets the bounds and the count that the walk relies
            // on.
            if (result == OpenResult::Opened) result = checkEntries();
        }
    }
    if (result != OpenResult::Opened) {
        // Closing the file may change errno, which the caller still needs to explain the failure.
        int saved = errno;
        close();
        errno = saved;
    }
    return result;
}

void ZipCentralDirectory::close() {
    file_.close();
    fileSize_ = prefix_ = directoryStart_ = directoryEnd_ = entryCount_ = 0;
    countWraps_ = false;
    // Comes last, since it copies directoryStart_, which has just been set to 0.
    rewind();
}

void ZipCentralDirectory::rewind() {
    position_ = directoryStart_;
    walked_ = 0;
}

// True only when all `size` bytes were read: short reads are continued, interrupted ones repeated,
// and the end of the file counts as failure. A size of 0 succeeds without reading.
bool ZipCentralDirectory::readAt(std::uint64_t offset, void* out, std::size_t size) const {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(file_.fd(), p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ZipCentralDirectory::OpenResult ZipCentralDirectory::readEndRecords() {
    // A zip's first entry but no directory: most likely a download cut short.
    auto withoutDirectory = [this] {
        unsigned char start[4];
        return readAt(0, start, sizeof start) && le32(start) == kLocalSignature
                   ? OpenResult::Damaged
                   : OpenResult::NotAZip;
    };
    if (fileSize_ < kEndSize) return withoutDirectory();
    std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kEndSize + kMaxCommentSize));
    std::uint64_t tailStart = fileSize_ - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(tailStart, tail.data(), tailSize)) return OpenResult::Unreadable;

    // The archive comment may itself hold the signature, so the record whose comment reaches
    // exactly to the end is preferred; failing that, the last one (bytes were appended).
    std::size_t found = tailSize;
    std::size_t last = tailSize;
    // Runs backwards from the last place where a whole end record fits: with a tail of 30 bytes, i
    // starts at 8. The value tailSize stands for "not found", as i cannot reach it.
    for (std::size_t i = tailSize - kEndSize + 1; i-- > 0;) {
        if (le32(&tail[i]) != kEndSignature) continue;
        if (last == tailSize) last = i;
        if (i + kEndSize + le16(&tail[i + 20]) == tailSize) {
            found = i;
            break;
        }
    }
    if (found == tailSize) found = last;
    if (found == tailSize) return withoutDirectory();

    const unsigned char* end = &tail[found];
    std::uint64_t endPosition = tailStart + found;
    std::uint64_t count = le16(end + 10);
    std::uint64_t size = le32(end + 12);
    std::uint64_t offset = le32(end + 16);
    std::uint64_t recordsEnd = endPosition;
    // The plain end record has only 16 bits for the count, so the number may be the real one less
    // a multiple of 65,536. A zip64 record below replaces it with a 64-bit count.
    bool countWraps = true;

    unsigned char locator[kZip64LocatorSize];
    if (endPosition >= kZip64LocatorSize &&
        readAt(endPosition - kZip64LocatorSize, locator, sizeof locator) &&
        le32(locator) == kZip64LocatorSignature) {
        // The locator's offset leaves out any prefix; the record normally sits right before it.
        std::uint64_t candidates[] = {le64(locator + 8),
                                      endPosition - kZip64LocatorSize - kZip64EndSize};
        // Near the start of the file the second candidate can wrap below zero to a huge value; the
        // first test in the loop then rejects it.
        for (std::uint64_t at : candidates) {
            unsigned char record[kZip64EndSize];
            if (at > endPosition - kZip64LocatorSize || !readAt(at, record, sizeof record) ||
                le32(record) != kZip64EndSignature)
                continue;
            count = le64(record + 32);
            size = le64(record + 40);
            offset = le64(record + 48);
            // The directory now ends where the zip64 record begins, not at the plain end record.
            recordsEnd = at;
            countWraps = false;
            break;
        }
    }

    // Where the directory really is tells how many bytes precede the archive.
    if (size > recordsEnd || recordsEnd - size < offset) return OpenResult::Damaged;
    // A record takes at least 46 bytes, so a directory of 460 bytes cannot hold more than 10
    // entries.
    if (count > size / kRecordSize) return OpenResult::Damaged;
    // With the records ending at 5000, a size of 1000 and a stored offset of 3900, the directory
    // starts at 4000 and the prefix is 100 bytes. Local header offsets are shifted by the same
    // prefix later.
    directoryStart_ = recordsEnd - size;
    directoryEnd_ = recordsEnd;
    prefix_ = directoryStart_ - offset;
    entryCount_ = count;
    countWraps_ = countWraps;
    rewind();
    return OpenResult::Opened;
}

ZipCentralDirectory::OpenResult ZipCentralDirectory::checkEntries() {
    // Each entry's bytes, from its local header to the end of its data. Entries whose header is
    // damaged are left out: they fail on their own and write nothing.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    ZipDirectoryEntry entry;
    NextResult result;
    while ((result = next(entry)) == NextResult::Entry) {
        if (std::optional<std::uint64_t> data = dataOffset(entry))
            spans.emplace_back(entry.localHeaderOffset + prefix_, *data + entry.compressedSize);
    }
    // A complete walk gives the true number: 70,000 entries recorded as 4,464 become 70,000 here.
    // If the walk broke off, the recorded count stays, and opening still succeeds so that the
    // readable entries can be extracted.
    if (result == NextResult::End) entryCount_ = walked_;
    rewind();
    // Once sorted by start, comparing neighbours is enough. Spans 0–100 and 90–200 overlap, while
    // 0–100 and 100–200 only touch and are accepted.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return OpenResult::Overlapping;
    return OpenResult::Opened;
}

bool ZipCentralDirectory::countMatches() const {
    if (walked_ == entryCount_) return true;
    // Accepts a wrapped count: 70,000 walked against 4,464 recorded differ by exactly 65,536.
    return countWraps_ && walked_ > entryCount_ && (walked_ - entryCount_) % 0x10000 == 0;
}

ZipCentralDirectory::NextResult ZipCentralDirectory::next(ZipDirectoryEntry& entry) {
    if (!isOpen()) return NextResult::End;
    // The records are read while the directory's bytes hold them, and the count is only a check:
    // past 65,535 entries without zip64 records it has wrapped. What follows the last record (a
    // signature block) ends the walk if the count agrees.
    auto ended = [this] { return countMatches() ? NextResult::End : NextResult::Damaged; };
    unsigned char record[kRecordSize];
    // The subtraction cannot wrap, because position_ is advanced only by record sizes found to fit
    // before directoryEnd_.
    if (kRecordSize > directoryEnd_ - position_) return ended();
    if (!readAt(position_, record, sizeof record)) return NextResult::Damaged;
    if (le32(record) != kRecordSignature) return ended();
    std::size_t nameLength = le16(record + 28);
    std::size_t extraLength = le16(record + 30);
    std::size_t commentLength = le16(record + 32);
    // The comment is not read, but it counts towards the size so that the next record is found.
    std::uint64_t recordSize = kRecordSize + nameLength + extraLength + commentLength;
    if (recordSize > directoryEnd_ - position_) return NextResult::Damaged;
    std::vector<unsigned char> variable(nameLength + extraLength);
    if (!readAt(position_ + kRecordSize, variable.data(), variable.size()))
        return NextResult::Damaged;

    // Callers pass the same object for each record; without the reset, a modification time from an
    // earlier entry would remain.
    entry = ZipDirectoryEntry{};
    entry.versionMadeBy = le16(record + 4);
    entry.flag = le16(record + 8);
    entry.method = le16(record + 10);
    // Date in the upper half, time in the lower, as modificationTime in ZipArchive.cpp takes them
    // apart.
    entry.dosDateTime = static_cast<std::uint32_t>(le16(record + 14)) << 16 | le16(record + 12);
    entry.crc = le32(record + 16);
    entry.compressedSize = le32(record + 20);
    entry.uncompressedSize = le32(record + 24);
    entry.externalAttributes = le32(record + 38);
    entry.localHeaderOffset = le32(record + 42);
    entry.rawName.assign(reinterpret_cast<const char*>(variable.data()), nameLength);
    // Needs the 32-bit values set above, since they show which fields the zip64 data replaces.
    applyExtraFields(entry, variable.data() + nameLength, extraLength);

    // Position and count move only after a complete record; a Damaged result leaves both as they
    // were.
    position_ += recordSize;
    ++walked_;
    return NextResult::Entry;
}

std::optional<std::uint64_t> ZipCentralDirectory::dataOffset(const ZipDirectoryEntry& entry) const {
    // Compares by subtraction, because adding an offset from a zip64 field to the prefix could
    // overflow 64 bits.
    if (entry.localHeaderOffset > fileSize_ || prefix_ > fileSize_ - entry.localHeaderOffset)
        return std::nullopt;
    std::uint64_t at = entry.localHeaderOffset + prefix_;
    unsigned char header[kLocalSize];
    if (kLocalSize > fileSize_ - at || !readAt(at, header, sizeof header) ||
        le32(header) != kLocalSignature || le16(header + 8) != entry.method)
        return std::nullopt;
    // Sizes in the local header may be left for a data descriptor or a zip64 field; the
    // directory's are the ones that count.
    std::uint64_t data = at + kLocalSize + le16(header + 26) + le16(header + 28);
    // The name and extra lengths come from the local header, which may differ from the
    // directory's. A header at 1000 with lengths 8 and 20 puts the data at 1058, and the
    // compressed size must fit in what the file has left from there.
    if (data > fileSize_ || entry.compressedSize > fileSize_ - data) return std::nullopt;
    return data;
}

}  // namespace md
