#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/ZipCentralDirectory.h"
#include "files/ZipDecompressor.h"

namespace md {

// Reads one entry's data: decrypts it when it is protected with the zip format's traditional
// password scheme, decompresses it and checks it against the size and checksum the directory
// records. One object per entry, on the extracting thread; the directory and the entry must
// outlive it.
class ZipEntryReader {
  public:
    // Unsupported: the data asks for more than the decompressor gives (ZipDecompressor).
    enum class Error { None, WrongPassword, DamagedData, CrcMismatch, Unreadable, Unsupported };

    // `dataOffset` comes from ZipCentralDirectory::dataOffset. The entry's method must be one
    // ZipDecompressor supports. The password is used only when the entry is encrypted.
    ZipEntryReader(const ZipCentralDirectory& archive, std::uint64_t dataOffset,
                   const ZipDirectoryEntry& entry, const std::string& password);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // Bytes read, 0 once the whole entry has been read and checked, -1 on an error (error()
    // says which). After 0 or -1 every call answers the same. A wrong password shows at the
    // first call, before any byte is produced (but for 1 password in 256, which the checksum
    // catches at the end).
    long read(unsigned char* out, std::size_t size);
    Error error() const { return error_; }

  private:
    bool fill();
    bool passwordMatches();
    std::uint8_t decrypt(std::uint8_t cipher);
    void updateKeys(std::uint8_t plain);
    long fail(Error error);
    long finish();

    const ZipCentralDirectory& archive_;
    const ZipDirectoryEntry& entry_;
    std::unique_ptr<ZipDecompressor> decompressor_;
    std::uint64_t position_;  // of the next raw byte in the archive
    std::uint64_t rawLeft_;   // raw bytes not yet read
    std::vector<unsigned char> in_;
    std::size_t inOffset_ = 0;
    std::size_t inLength_ = 0;
    std::array<std::uint32_t, 3> keys_{};
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool started_ = false;
    bool streamEnded_ = false;
    bool finished_ = false;
    Error error_ = Error::None;
};

}  // namespace md
