/*
 * Decrypts a password-protected entry as minizip hands over its raw bytes, then copies or inflates
 * it and compares the CRC-32 with the recorded one. The constructor stirs the password into the
 * three keys, the first read() consumes the 12-byte encryption header, and later reads go on from
 * the same buffer. Each decrypted byte changes the keys, so raw bytes must pass through fill()
 * once and in order.
 */
#include "files/ZipDecryptingReader.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>

namespace md {
namespace {

constexpr int kError = Z_DATA_ERROR;
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint32_t kDataDescriptorFlag = 1u << 3;

// One CRC-32 table step without the inversions that zlib's crc32() applies before and after, so
// that function cannot stand in for it.
std::uint32_t crcByte(std::uint32_t crc, std::uint8_t byte) {
    return static_cast<std::uint32_t>(get_crc_table()[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
}

}  // namespace

struct ZipDecryptingReader::Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

ZipDecryptingReader::ZipDecryptingReader(void* zip, const std::string& password,
                                         const EntryInfo& info)
    : zip_(zip), info_(info), keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    for (char c : password) updateKeys(static_cast<std::uint8_t>(c));
    if (info_.method == Z_DEFLATED) {
        inflater_ = std::make_unique<Inflater>();
        // Negative window bits select raw deflate: zip entries carry no zlib header or trailer.
        inflater_->ready = inflateInit2(&inflater_->stream, -MAX_WBITS) == Z_OK;
    }
}

ZipDecryptingReader::~ZipDecryptingReader() = default;

// The order matters: each key feeds on the new value of the one before it, and the product wraps
// modulo 2^32.
void ZipDecryptingReader::updateKeys(std::uint8_t plain) {
    keys_[0] = crcByte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crcByte(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

// temp is at most 0xFFFF, so the product fits in 32 bits. With the starting keys temp is 0x7892
// and the mask byte 0xAB, so cipher 0xAB gives plain 0x00.
std::uint8_t ZipDecryptingReader::decrypt(std::uint8_t cipher) {
    std::uint32_t temp = (keys_[2] | 2) & 0xFFFF;
    auto plain = static_cast<std::uint8_t>(cipher ^ ((temp * (temp ^ 1)) >> 8));
    updateKeys(plain);
    return plain;
}

bool ZipDecryptingReader::fill() {
    inOffset_ = 0;
    inLength_ = 0;
    int got = unzReadCurrentFile(static_cast<unzFile>(zip_), in_.data(),
                                 static_cast<unsigned>(in_.size()));
    if (got < 0) return false;
    // Zero bytes still count as success, so callers must test rawEnd_ or the lengths before using
    // in_.
    if (got == 0) rawEnd_ = true;
    inLength_ = static_cast<unsigned>(got);
    for (unsigned i = 0; i < inLength_; ++i) in_[i] = decrypt(in_[i]);
    return true;
}

bool ZipDecryptingReader::readHeader() {
    // The last header byte repeats a byte of the checksum (or, when sizes follow the data, of
    // the time): a wrong password shows here with a chance of 1 in 256 of slipping through,
    // which the checksum at the end catches.
    std::uint8_t last = 0;
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        if (inOffset_ == inLength_ && (!fill() || rawEnd_)) return false;
        last = in_[inOffset_++];
    }
    // A checksum of 0x12345678 expects 0x12; with flag bit 3 set, a dosDate of 0x5A2B7C40 expects
    // 0x7C.
    std::uint8_t expected = (info_.flag & kDataDescriptorFlag)
                                ? static_cast<std::uint8_t>(info_.dosDate >> 8)
                                : static_cast<std::uint8_t>(info_.crc >> 24);
    return last == expected;
}

int ZipDecryptingReader::finish() {
    done_ = true;
    return crc_ == info_.crc ? 0 : kError;
}

int ZipDecryptingReader::read(unsigned char* out, unsigned size) {
    if (done_) return 0;
    if (!started_) {
        started_ = true;
        if (!supportsMethod(info_.method) || !readHeader()) {
            done_ = true;
            return kError;
        }
    }
    if (size == 0) return 0;
    // A stored read gives at most what the block still holds: after a full first block, 16,384 -
    // 12 = 16,372 bytes.
    if (info_.method == 0) {
        if (inOffset_ == inLength_ && !fill()) return kError;
        if (inOffset_ == inLength_) return finish();
        unsigned n = std::min(size, inLength_ - inOffset_);
        std::copy_n(in_.data() + inOffset_, n, out);
        inOffset_ += n;
        crc_ = static_cast<std::uint32_t>(crc32(crc_, out, n));
        return static_cast<int>(n);
    }
    if (!inflater_ || !inflater_->ready) return kError;
    if (streamEnded_) return finish();
    z_stream& z = inflater_->stream;
    z.next_out = out;
    z.avail_out = size;
    // Goes on until at least one byte comes out, since returning 0 would tell the caller the entry
    // is complete.
    while (z.avail_out == size && !streamEnded_) {
        if (inOffset_ == inLength_) {
            // Running out of data before the stream's end mark means the entry is cut short.
            if (rawEnd_ || !fill() || rawEnd_) return kError;
        }
        z.next_in = in_.data() + inOffset_;
        z.avail_in = inLength_ - inOffset_;
        int status = inflate(&z, Z_NO_FLUSH);
        inOffset_ = inLength_ - z.avail_in;
        if (status == Z_STREAM_END)
            streamEnded_ = true;
        else if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0))
            return kError;
    }
    unsigned produced = size - z.avail_out;
    crc_ = static_cast<std::uint32_t>(crc32(crc_, out, produced));
    // The stream ended without giving bytes, as an empty entry does, so the checksum is settled
    // now.
    if (produced == 0) return finish();
    return static_cast<int>(produced);
}

}  // namespace md
