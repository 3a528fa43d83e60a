/*
 * Builds zip archives for tests entry by entry with minizip, including symbolic links, extra time
 * fields and encrypted entries. Plain entries go through minizip's own compression and checksum.
 * Encrypted ones are prepared here and written raw, so the checksum and plain size have to be
 * handed over when the entry is closed. The remaining helpers make repeatable content and a
 * delegate with scripted overwrite answers.
 */
#include "tests/files/ZipFixture.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

namespace md::test {
namespace {

// The traditional zip cipher, to make entries whose check byte comes from the checksum.
class ZipCipher {
  public:
    // Mixing in the password sets the starting keys. encrypt() moves them on, so each entry needs
    // a fresh object.
    explicit ZipCipher(const std::string& password) {
        for (char c : password) update(static_cast<unsigned char>(c));
    }
    std::string encrypt(const std::string& plain) {
        std::string out(plain.size(), '\0');
        for (size_t i = 0; i < plain.size(); ++i) {
            // Both factors stay below 65536, so the product, at most 65535 * 65534, fits in 32
            // bits. The cast to char below keeps bits 8 to 15 of it.
            unsigned temp = (keys_[2] | 2u) & 0xFFFFu;
            auto p = static_cast<unsigned char>(plain[i]);
            out[i] = static_cast<char>(p ^ ((temp * (temp ^ 1u)) >> 8));
            // The keys advance with the plain byte, after it has been encrypted. A reader recovers
            // that byte first and can then make the same step.
            update(p);
        }
        return out;
    }

  private:
    static uLong crcByte(uLong crc, unsigned char b) {
        return get_crc_table()[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    void update(unsigned char p) {
        // uLong can be 64 bits wide, so the keys are cut back to 32 bits after each step.
        keys_[0] = crcByte(keys_[0], p) & 0xFFFFFFFFu;
        keys_[1] = ((keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1) & 0xFFFFFFFFu;
        keys_[2] = crcByte(keys_[2], static_cast<unsigned char>(keys_[1] >> 24)) & 0xFFFFFFFFu;
    }
    uLong keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace

ZipEntrySpec symlinkEntry(const std::string& name, const std::string& target) {
    ZipEntrySpec entry;
    entry.name = name;
    entry.content = target;
    entry.stored = true;
    // The Unix mode sits in the upper 16 bits: 0120777 is 0xA1FF, which gives 0xA1FF0000.
    entry.externalAttributes = static_cast<unsigned long>(S_IFLNK | 0777) << 16;
    entry.versionMadeBy = (3u << 8) | 30u;
    return entry;
}

bool writeZip(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = static_cast<uInt>(e.year);
        // minizip counts months from 0, so January, 1 in the entry, is written as 0.
        info.tmz_date.tm_mon = static_cast<uInt>(e.month - 1);
        info.tmz_date.tm_mday = static_cast<uInt>(e.day);
        info.tmz_date.tm_hour = static_cast<uInt>(e.hour);
        info.tmz_date.tm_min = static_cast<uInt>(e.minute);
        info.tmz_date.tm_sec = static_cast<uInt>(e.second);
        info.external_fa = e.externalAttributes;
        // Taken over the plain content, because both the encryption header and the raw close below
        // need the checksum of the unencrypted bytes.
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(e.content.data()),
                          static_cast<uInt>(e.content.size()));
        bool encrypted = !e.password.empty();
        int method = e.stored || encrypted ? 0 : Z_DEFLATED;
        int level = method == 0 ? 0 : Z_DEFAULT_COMPRESSION;
        uLong flags = (e.utf8Flag ? (1u << 11) : 0u) | (encrypted ? 1u : 0u);
        std::string extra;
        if (e.unixTime) {
            auto time = static_cast<std::uint32_t>(*e.unixTime);
            // The field's data size is 5, low byte first: one flag byte, where 1 announces a
            // modification time, and four time bytes. The explicit length keeps the zero byte in
            // the string.
            extra = std::string("UT\x05\x00\x01", 5);
            for (int shift = 0; shift < 32; shift += 8)
                extra.push_back(static_cast<char>(time >> shift));
        }
        auto extraSize = static_cast<uInt>(extra.size());
        std::string data = e.content;
        if (encrypted) {
            // The cipher's header is 12 bytes long: these 11 and the check byte, the top byte of
            // the checksum. It is encrypted in one run with the content, since the content's keys
            // depend on it.
            std::string header = "0123456789a";
            header.push_back(static_cast<char>(crc >> 24));
            data = ZipCipher(e.password).encrypt(header + e.content);
        }
        // The chain stops at the first failure, so an entry that could not be opened is neither
        // written nor closed.
        ok = zipOpenNewFileInZip4_64(
                 zip, e.name.c_str(), &info, extra.data(), extraSize, extra.data(), extraSize,
                 nullptr, method, level, encrypted ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                 Z_DEFAULT_STRATEGY, nullptr, 0, e.versionMadeBy, flags, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK &&
             (encrypted ? zipCloseFileInZipRaw64(zip, e.content.size(), crc)
                        : zipCloseFileInZip(zip)) == ZIP_OK;
        if (!ok) break;
    }
    // zipClose comes first in the condition so that the archive is closed even after an entry has
    // failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::string patternedBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // Unsigned arithmetic wraps, so any seed is valid and the same seed and size give the same
    // bytes.
    unsigned state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Every fourth byte varies; the rest repeat, so deflate has work on both kinds.
        bytes[i] = static_cast<char>(i % 4 == 0 ? (state >> 16) : ('a' + i % 26));
    }
    return bytes;
}

bool RecordingZipDelegate::OverWriteOperation(const std::string& path) {
    asked.push_back(path);
    return std::find(keep.begin(), keep.end(), path) == keep.end();
}

}  // namespace md::test
