#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace md {

// Turns one zip entry's compressed bytes into its contents. Supported methods: stored (0),
// deflate (8, zlib), bzip2 (12, libbz2) and LZMA (14, liblzma). One object per entry, on the
// thread that reads it.
class ZipDecompressor {
  public:
    enum class Status {
        Progress,     // went on as far as the buffers allowed (possibly nowhere: it needs input)
        End,          // the compressed stream ended
        Error,        // the data is damaged
        Unsupported,  // sound, but asks for more than this reader gives (an LZMA dictionary)
    };

    // The buffers of one call; the call advances both past what it used.
    struct Buffers {
        const unsigned char* in = nullptr;
        std::size_t inLength = 0;
        unsigned char* out = nullptr;
        std::size_t outLength = 0;
    };

    // Null when the method is not supported. `uncompressedSize` is the size the directory
    // records; LZMA needs it, since its streams need not carry an end mark.
    static std::unique_ptr<ZipDecompressor> create(int method, std::uint64_t uncompressedSize);
    static bool supports(int method);
    // For messages: "unsupported compression method 9 (Deflate64)".
    static std::string describeUnsupported(int method);

    virtual ~ZipDecompressor() = default;
    // `inputEnded`: nothing follows what `buffers.in` holds.
    virtual Status decompress(Buffers& buffers, bool inputEnded) = 0;
};

}  // namespace md
