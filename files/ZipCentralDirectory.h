#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/FileHandle.h"

namespace md {

// One record of an archive's central directory, with its zip64 and extended-time ("UT") extra
// fields applied.
struct ZipDirectoryEntry {
    std::string rawName;  // the stored bytes; ZipEntryName decodes them
    std::uint16_t versionMadeBy = 0;
    std::uint16_t flag = 0;  // general purpose bits
    std::uint16_t method = 0;
    std::uint32_t dosDateTime = 0;  // date in the high half, time in the low half; local time
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;  // as recorded, before any prefix is added
    std::uint32_t externalAttributes = 0;
    std::optional<std::int64_t> modificationTime;  // seconds since 1970, UTC

    // Protected with a password (either zip scheme).
    bool encrypted() const { return (flag & 1u) != 0; }
    // Made on Unix with the mode of a symbolic link.
    bool isSymbolicLink() const;
};

// The central directory of a zip archive. Opening reads the end records (zip64 ones included)
// and walks the records once to count them and to check that no two entries share data; after
// that the records are read one at a time as the walk asks for them. Owns its descriptor
// and reads with pread; one object serves one thread at a time.
class ZipCentralDirectory {
  public:
    // Damaged: it looks like a zip archive, but its directory cannot be found. Overlapping: two
    // entries' data share bytes, which is how a small archive unpacks to an enormous one.
    enum class OpenResult { Opened, Unreadable, NotAZip, Damaged, Overlapping };
    enum class NextResult { Entry, End, Damaged };

    // Closes what was open before. On Unreadable, errno says why.
    OpenResult open(const std::string& path);
    void close();
    bool isOpen() const { return file_.isOpen(); }
    int fd() const { return file_.fd(); }
    // The records the directory holds; as the end record says when the directory breaks off
    // before its end. 0 when nothing is open.
    std::uint64_t entryCount() const { return entryCount_; }

    // Back to the first record.
    void rewind();
    // Records read since the last rewind.
    std::uint64_t walked() const { return walked_; }
    // The next record into `entry`; End after the last one, Damaged when a record cannot be read
    // (there is no telling where the one after it starts) or fewer are there than counted.
    NextResult next(ZipDirectoryEntry& entry);
    // Where the entry's data starts, once its local header has been checked against the
    // record; nullopt when the header is damaged or the data would run past the file's end.
    std::optional<std::uint64_t> dataOffset(const ZipDirectoryEntry& entry) const;

    // Reads exactly `size` bytes of the archive file at `offset`; false on an error or the end.
    bool readAt(std::uint64_t offset, void* out, std::size_t size) const;

  private:
    OpenResult readEndRecords();
    OpenResult checkEntries();
    // Whether `walked_` records agree with the recorded count.
    bool countMatches() const;

    FileHandle file_;
    std::uint64_t fileSize_ = 0;
    // Bytes before the archive proper (a self-extracting stub); every recorded offset is
    // shifted by it.
    std::uint64_t prefix_ = 0;
    std::uint64_t directoryStart_ = 0;  // in the file
    std::uint64_t directoryEnd_ = 0;
    std::uint64_t entryCount_ = 0;
    // The count came from the 16-bit field, which writers let wrap past 65,535 entries.
    bool countWraps_ = false;
    std::uint64_t position_ = 0;  // of the next record, in the file
    std::uint64_t walked_ = 0;    // records read since the last rewind
};

}  // namespace md
