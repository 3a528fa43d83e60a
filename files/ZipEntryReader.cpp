/*
 * Produces one entry's contents in pieces: fill() reads raw blocks from the archive and decrypts
 * them if needed, the decompressor turns them into output, and read() keeps the running size and
 * CRC-32 that finish() compares with the directory record. position_ and rawLeft_ track the
 * archive side, inOffset_ and inLength_ the unused part of the block. The first error sticks, so a
 * failed reader stays failed.
 */
#include "files/ZipEntryReader.h"

#include <zlib.h>

#include <algorithm>

namespace md {
namespace {

constexpr std::size_t kInputBlock = 64 * 1024;
constexpr std::size_t kEncryptionHeaderSize = 12;
constexpr std::uint32_t kDataDescriptorFlag = 1u << 3;

std::uint32_t crcByte(std::uint32_t crc, std::uint8_t byte) {
    return static_cast<std::uint32_t>(get_crc_table()[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
}

}  // namespace

// The block buffer is no larger than the entry needs: 300 compressed bytes get 300, while big
// entries are read 64 KiB at a time. An unsupported method leaves decompressor_ null, which the
// first read() reports.
ZipEntryReader::ZipEntryReader(const ZipCentralDirectory& archive, std::uint64_t dataOffset,
                               const ZipDirectoryEntry& entry, const std::string& password)
    : archive_(archive),
      entry_(entry),
      decompressor_(ZipDecompressor::create(entry.method, entry.uncompressedSize)),
      position_(dataOffset),
      rawLeft_(entry.compressedSize),
      in_(static_cast<std::size_t>(std::min<std::uint64_t>(kInputBlock, entry.compressedSize))),
      keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    if (entry_.encrypted())
        for (char c : password) updateKeys(static_cast<std::uint8_t>(c));
}

ZipEntryReader::~ZipEntryReader() = default;

// Takes the plain byte, not the cipher byte, so the keys depend on all the data before them and
// decryption cannot start midway.
void ZipEntryReader::updateKeys(std::uint8_t plain) {
    keys_[0] = crcByte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crcByte(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::uint8_t ZipEntryReader::decrypt(std::uint8_t cipher) {
    std::uint32_t temp = (keys_[2] | 2) & 0xFFFF;
    auto plain = static_cast<std::uint8_t>(cipher ^ ((temp * (temp ^ 1)) >> 8));
    updateKeys(plain);
    return plain;
}

// Call this only when the block is used up, since it overwrites in_. The counters move only after
// readAt has delivered all n bytes.
bool ZipEntryReader::fill() {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in_.size(), rawLeft_));
    if (!archive_.readAt(position_, in_.data(), n)) return false;
    position_ += n;
    rawLeft_ -= n;
    inOffset_ = 0;
    inLength_ = n;
    if (entry_.encrypted())
        for (std::size_t i = 0; i < n; ++i) in_[i] = decrypt(in_[i]);
    return true;
}

// Needs the first block in in_. read() has checked that rawLeft_ is at least 12, which makes the
// buffer at least that long too.
bool ZipEntryReader::passwordMatches() {
    // The last header byte repeats a byte of the checksum (or, when sizes follow the data, of
    // the time): a wrong password shows here with a chance of 1 in 256 of slipping through,
    // which the checksum at the end catches.
    std::uint8_t last = in_[kEncryptionHeaderSize - 1];
    inOffset_ = kEncryptionHeaderSize;
    std::uint8_t expected = (entry_.flag & kDataDescriptorFlag)
                                ? static_cast<std::uint8_t>(entry_.dosDateTime >> 8)
                                : static_cast<std::uint8_t>(entry_.crc >> 24);
    return last == expected;
}

long ZipEntryReader::fail(Error error) {
    if (error_ == Error::None) error_ = error;
    return -1;
}

// The size comes first, so a short entry reports DamagedData rather than CrcMismatch. read() looks
// at error_ before finished_, so a failed check keeps answering -1.
long ZipEntryReader::finish() {
    finished_ = true;
    if (produced_ != entry_.uncompressedSize) return fail(Error::DamagedData);
    if (crc_ != entry_.crc) return fail(Error::CrcMismatch);
    return 0;
}

long ZipEntryReader::read(unsigned char* out, std::size_t size) {
    if (error_ != Error::None) return -1;
    if (finished_) return 0;
    if (!started_) {
        started_ = true;
        if (!decompressor_) return fail(Error::DamagedData);
        if (entry_.encrypted()) {
            if (rawLeft_ < kEncryptionHeaderSize) return fail(Error::DamagedData);
            if (!fill()) return fail(Error::Unreadable);
            if (!passwordMatches()) return fail(Error::WrongPassword);
        }
    }
    if (streamEnded_) return finish();
    // With no room for output the loop could see no progress and call sound data damaged.
    if (size == 0) return 0;
    unsigned char scratch = 0;
    for (;;) {
        if (inOffset_ == inLength_ && rawLeft_ > 0 && !fill()) return fail(Error::Unreadable);
        // Past the recorded size only the end of the stream may follow: one spare byte shows
        // whether the data goes on.
        std::uint64_t allowed =
            entry_.uncompressedSize - std::min(produced_, entry_.uncompressedSize);
        bool pastSize = allowed == 0;
        // With 5,000 bytes recorded, 4,096 produced and a 65,536-byte request, the decompressor
        // gets 904 bytes of room; once all 5,000 are out it gets only scratch.
        ZipDecompressor::Buffers buffers{
            in_.data() + inOffset_, inLength_ - inOffset_, pastSize ? &scratch : out,
            pastSize ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(size, allowed))};
        std::size_t inBefore = buffers.inLength;
        std::size_t outBefore = buffers.outLength;
        ZipDecompressor::Status status = decompressor_->decompress(buffers, rawLeft_ == 0);
        std::size_t consumed = inBefore - buffers.inLength;
        std::size_t produced = outBefore - buffers.outLength;
        inOffset_ += consumed;
        if (status == ZipDecompressor::Status::Unsupported) return fail(Error::Unsupported);
        if (status == ZipDecompressor::Status::Error || (pastSize && produced > 0))
            return fail(Error::DamagedData);
        produced_ += produced;
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out, produced));
        // Bytes that arrive together with the end are handed out first, and the next call runs
        // finish(). An empty stored entry gets here with nothing produced and finishes at once.
        if (status == ZipDecompressor::Status::End) {
            streamEnded_ = true;
            return produced > 0 ? static_cast<long>(produced) : finish();
        }
        if (produced > 0) return static_cast<long>(produced);
        // No step forward with all the input given means the data is cut short or garbled.
        if (consumed == 0 && (inOffset_ < inLength_ || rawLeft_ == 0))
            return fail(Error::DamagedData);
    }
}

}  // namespace md
