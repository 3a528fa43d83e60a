#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "files/ZipArchiveDelegate.h"

namespace md {

class ZipDecryptingReader;

// A zip archive opened for extraction, on minizip. One object serves one thread at a time (the
// extraction worker); the delegate is called on that thread.
//
// Entry names are outside input. Everything is written below the target folder through
// descriptors opened relative to it without following symbolic links, so neither a crafted
// name nor a link already in the folder can lead a write elsewhere. Entries with an absolute
// name or a ".." component are skipped; link entries are written as plain files holding the
// link text; names that are not UTF-8 are read as the legacy zip code page.
class ZipArchive {
  public:
    // Larger blocks (16 KiB to 256 KiB) measured about 9% less CPU time on the benchmark archive
    // but no clear gain in wall time, which write-back to the disk dominates
    // (bench/unzip_blocks.cpp).
    static constexpr std::size_t kDefaultBlockSize = 4096;

    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Not owned; may be null. Must outlive the calls that use it.
    void setDelegate(ZipArchiveDelegate* delegate) { delegate_ = delegate; }
    ZipArchiveDelegate* delegate() const { return delegate_; }

    // Opens the archive at `path` (closing one opened before) and reports its entry count
    // through ExtractedCount. False when it is not a readable zip archive.
    bool UnzipOpenFile(const std::string& path);
    // The same, decrypting entries protected with the traditional zip password scheme.
    bool UnzipOpenFile(const std::string& path, const std::string& password);
    // Extracts every entry, in archive order, below the folder `path`, which must exist. Errors
    // go to the delegate's ErrorMessage. True when the end of the archive was reached.
    bool UnzipFileTo(const std::string& path, bool overwrite);
    // Closes the archive and forgets the password; false when nothing was open.
    bool UnzipCloseFile();

    // The copy block; for measurements.
    void setBlockSize(std::size_t bytes);

  private:
    struct Entry;

    void report(const char* message);
    // Opens the current entry, through a decrypting reader when it needs the password.
    int openCurrent();
    // Writes the current entry below rootFd; failures are reported, not returned.
    void extractCurrent(int rootFd, const std::string& root, const Entry& entry, bool overwrite);
    void copyCurrent(int fd, const Entry& entry);

    void* zip_ = nullptr;  // minizip's unzFile
    std::string password_;
    ZipArchiveDelegate* delegate_ = nullptr;
    std::vector<unsigned char> buffer_;
    std::unique_ptr<ZipDecryptingReader> decrypting_;  // for the current entry, or null
};

}  // namespace md
