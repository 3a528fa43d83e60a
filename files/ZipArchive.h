#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/ZipArchiveDelegate.h"
#include "files/ZipCentralDirectory.h"

namespace md {

class ZipEntryReader;

// A zip archive opened for extraction. One object serves one thread at a time (the extraction
// worker); the delegate is called on that thread.
//
// Entry names are outside input. Everything is written below the target folder through
// descriptors opened relative to it without following symbolic links, so neither a crafted
// name nor a link already in the folder can lead a write elsewhere. Entries with an absolute
// name or a ".." component and link entries are skipped as unsafe; names that are not UTF-8
// are read as the legacy zip code page.
//
// An entry that cannot be extracted (unsupported method, encrypted without the password,
// damaged header) leaves nothing behind. Damaged data shows only while the file is written, so
// that file stays as far as it got. Either way the walk goes on with the next entry, and what
// went wrong is told in one ErrorMessage at the end.
class ZipArchive {
  public:
    // Larger blocks (16 KiB to 256 KiB) measured about 9% less CPU time on the benchmark archive
    // but no clear gain in wall time, which write-back to the disk dominates
    // (bench/unzip_blocks.cpp).
    static constexpr std::size_t kDefaultBlockSize = 4096;

    // An entry left out, with the reason ("CRC mismatch", "encrypted", ...). The name is the
    // decoded one with control characters shown as "?".
    struct Problem {
        std::string name;
        std::string reason;
        bool operator==(const Problem&) const = default;
    };

    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Not owned; may be null. Must outlive the calls that use it.
    void setDelegate(ZipArchiveDelegate* delegate) { delegate_ = delegate; }
    ZipArchiveDelegate* delegate() const { return delegate_; }

    // Opens the archive at `path` (closing one opened before) and reports its entry count
    // through ExtractedCount. False, with an ErrorMessage saying why, when it cannot be read or
    // is not a zip archive.
    bool UnzipOpenFile(const std::string& path);
    // The same, decrypting entries protected with the traditional zip password scheme.
    bool UnzipOpenFile(const std::string& path, const std::string& password);
    // Extracts every entry, in archive order, below the folder `path`, which must exist. True
    // when the end of the directory was reached (entries may still have failed); false when
    // nothing is open, the folder cannot be opened or the directory breaks off.
    bool UnzipFileTo(const std::string& path, bool overwrite);
    // Closes the archive and forgets the password; false when nothing was open.
    bool UnzipCloseFile();

    // What the last UnzipFileTo left out, in archive order.
    const std::vector<Problem>& failedEntries() const { return failed_; }
    const std::vector<Problem>& unsafeEntries() const { return unsafe_; }

    // The copy block; for measurements.
    void setBlockSize(std::size_t bytes);

  private:
    void report(const std::string& message);
    void fail(const std::string& name, std::string reason);
    // Writes one entry below rootFd; what goes wrong is noted, not returned.
    void extractEntry(int rootFd, const std::string& root, const ZipDirectoryEntry& record,
                      bool overwrite);
    void copyEntry(int fd, ZipEntryReader& reader, long first, const ZipDirectoryEntry& record,
                   const std::string& name);
    std::string summary() const;

    ZipCentralDirectory directory_;
    std::string password_;
    ZipArchiveDelegate* delegate_ = nullptr;
    std::vector<unsigned char> buffer_;
    std::vector<Problem> failed_;
    std::vector<Problem> unsafe_;
    std::uint64_t unread_ = 0;  // entries after a damaged directory record
};

}  // namespace md
