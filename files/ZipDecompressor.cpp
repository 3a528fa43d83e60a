#include "files/ZipDecompressor.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace md {
namespace {

constexpr int kStored = 0;
constexpr int kDeflated = 8;
constexpr int kBzip2 = 12;
constexpr int kLzma = 14;

struct MethodName {
    int method;
    const char* name;
};

// The other methods the zip format names, so a refusal says what the entry needs.
constexpr MethodName kOtherMethods[] = {
    {1, "Shrink"},     {2, "Reduce"},
    {3, "Reduce"},     {4, "Reduce"},
    {5, "Reduce"},     {6, "Implode"},
    {9, "Deflate64"},  {10, "PKWARE DCL Implode"},
    {18, "IBM TERSE"}, {19, "IBM LZ77"},
    {20, "Zstandard"}, {93, "Zstandard"},
    {94, "MP3"},       {95, "XZ"},
    {96, "JPEG"},      {97, "WavPack"},
    {98, "PPMd"},      {99, "AES encryption"},
};

// The libraries count in unsigned int; larger buffers are used in several calls.
unsigned clampToUInt(std::size_t n) {
    return static_cast<unsigned>(std::min<std::size_t>(n, UINT_MAX));
}

// Moves both buffers past what a call used.
void advance(ZipDecompressor::Buffers& b, std::size_t consumed, std::size_t produced) {
    b.in += consumed;
    b.inLength -= consumed;
    b.out += produced;
    b.outLength -= produced;
}

class Stored final : public ZipDecompressor {
  public:
    Status decompress(Buffers& b, bool inputEnded) override {
        std::size_t n = std::min(b.inLength, b.outLength);
        if (n > 0) std::memcpy(b.out, b.in, n);
        advance(b, n, n);
        return inputEnded && b.inLength == 0 ? Status::End : Status::Progress;
    }
};

class Deflated final : public ZipDecompressor {
  public:
    Deflated() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~Deflated() override {
        if (ready_) inflateEnd(&z_);
    }

    Status decompress(Buffers& b, bool) override {
        if (!ready_) return Status::Error;
        unsigned inLength = clampToUInt(b.inLength);
        unsigned outLength = clampToUInt(b.outLength);
        z_.next_in = const_cast<Bytef*>(b.in);
        z_.avail_in = inLength;
        z_.next_out = b.out;
        z_.avail_out = outLength;
        int status = inflate(&z_, Z_NO_FLUSH);
        advance(b, inLength - z_.avail_in, outLength - z_.avail_out);
        if (status == Z_STREAM_END) return Status::End;
        // Z_BUF_ERROR only says that no progress was possible with these buffers.
        return status == Z_OK || status == Z_BUF_ERROR ? Status::Progress : Status::Error;
    }

  private:
    z_stream z_{};
    bool ready_ = false;
};

class Bzip2 final : public ZipDecompressor {
  public:
    Bzip2() { ready_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK; }
    ~Bzip2() override {
        if (ready_) BZ2_bzDecompressEnd(&bz_);
    }

    Status decompress(Buffers& b, bool) override {
        if (!ready_) return Status::Error;
        unsigned inLength = clampToUInt(b.inLength);
        unsigned outLength = clampToUInt(b.outLength);
        bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(b.in));
        bz_.avail_in = inLength;
        bz_.next_out = reinterpret_cast<char*>(b.out);
        bz_.avail_out = outLength;
        int status = BZ2_bzDecompress(&bz_);
        advance(b, inLength - bz_.avail_in, outLength - bz_.avail_out);
        if (status == BZ_STREAM_END) return Status::End;
        return status == BZ_OK ? Status::Progress : Status::Error;
    }

  private:
    bz_stream bz_{};
    bool ready_ = false;
};

// The zip form of LZMA: a version (2 bytes), the size of the properties (2 bytes, always 5 for
// LZMA1), the properties, then a raw LZMA1 stream that may or may not end with an end mark.
class Lzma final : public ZipDecompressor {
  public:
    explicit Lzma(std::uint64_t uncompressedSize) : uncompressedSize_(uncompressedSize) {}
    ~Lzma() override {
        if (started_) lzma_end(&stream_);
        std::free(options_);
    }

    Status decompress(Buffers& b, bool) override {
        if (!started_) {
            while (headerLength_ < header_.size() && b.inLength > 0) {
                header_[headerLength_++] = *b.in++;
                --b.inLength;
            }
            if (headerLength_ < header_.size()) return Status::Progress;
            if (Status started = start(); started != Status::Progress) return started;
        }
        stream_.next_in = b.in;
        stream_.avail_in = b.inLength;
        stream_.next_out = b.out;
        stream_.avail_out = b.outLength;
        lzma_ret status = lzma_code(&stream_, LZMA_RUN);
        advance(b, b.inLength - stream_.avail_in, b.outLength - stream_.avail_out);
        if (status == LZMA_STREAM_END) return Status::End;
        return status == LZMA_OK || status == LZMA_BUF_ERROR ? Status::Progress : Status::Error;
    }

  private:
    static constexpr std::size_t kPropertiesSize = 5;
    // The decoder reserves the whole dictionary up front, so a forged header could claim
    // gigabytes for a few bytes of data. Four times the largest preset of 7-Zip and xz (64 MiB).
    static constexpr std::uint32_t kMaxDictionary = 256u << 20;

    Status start() {
        std::size_t propertiesSize = header_[2] | (header_[3] << 8);
        if (propertiesSize != kPropertiesSize) return Status::Error;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, header_.data() + 4, kPropertiesSize) !=
            LZMA_OK)
            return Status::Error;
        options_ = static_cast<lzma_options_lzma*>(filters[0].options);
        // The stream never reaches back past its own start, so no dictionary needs to be
        // larger than the whole entry.
        options_->dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            options_->dict_size, std::max<std::uint64_t>(uncompressedSize_, LZMA_DICT_SIZE_MIN)));
        if (options_->dict_size > kMaxDictionary) return Status::Unsupported;
        // The general purpose bit 1 says whether an end mark follows; some writers set it
        // wrongly, so either form is accepted once the recorded size has been produced.
        options_->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options_->ext_size_low = static_cast<std::uint32_t>(uncompressedSize_);
        options_->ext_size_high = static_cast<std::uint32_t>(uncompressedSize_ >> 32);
        if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) return Status::Error;
        started_ = true;
        return Status::Progress;
    }

    std::uint64_t uncompressedSize_;
    std::array<unsigned char, 4 + kPropertiesSize> header_{};
    std::size_t headerLength_ = 0;
    lzma_options_lzma* options_ = nullptr;  // malloc'ed by liblzma
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool started_ = false;
};

}  // namespace

bool ZipDecompressor::supports(int method) {
    return method == kStored || method == kDeflated || method == kBzip2 || method == kLzma;
}

std::unique_ptr<ZipDecompressor> ZipDecompressor::create(int method,
                                                         std::uint64_t uncompressedSize) {
    switch (method) {
        case kStored:
            return std::make_unique<Stored>();
        case kDeflated:
            return std::make_unique<Deflated>();
        case kBzip2:
            return std::make_unique<Bzip2>();
        case kLzma:
            return std::make_unique<Lzma>(uncompressedSize);
        default:
            return nullptr;
    }
}

std::string ZipDecompressor::describeUnsupported(int method) {
    std::string text = "unsupported compression method " + std::to_string(method);
    auto known = std::find_if(std::begin(kOtherMethods), std::end(kOtherMethods),
                              [&](const MethodName& m) { return m.method == method; });
    if (known != std::end(kOtherMethods)) text += std::string(" (") + known->name + ")";
    return text;
}

}  // namespace md
