/*
 * Decrypts AES-128 CBC segments, either between two descriptors or in memory, and builds the IVs
 * they need. Both decrypt forms take a context from startDecryption, feed it chunks through Update
 * and finish with Final, which checks the padding. An IV comes from the text of a key tag through
 * parseIv, or from a sequence number through ivForSequence.
 */
#include "downloads/SegmentCipher.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/FdIO.h"

namespace md {
namespace {

// Large reads keep the cipher busy between system calls; the cipher itself runs at memory speed.
constexpr std::size_t kChunk = 1 << 20;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

Context startDecryption(const SegmentCipher::Block& key, const SegmentCipher::Block& iv) {
    // The smart pointer frees the context on every path, including a failed init.
    Context context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1)
        return nullptr;
    return context;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<SegmentCipher::Block> SegmentCipher::parseIv(std::string_view text) {
    // 34 is "0x" plus two hex digits for each of 16 bytes; a shorter IV is refused, not padded.
    if (text.size() != 34 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    Block iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) {
        int high = hexDigit(text[2 + 2 * i]);
        int low = hexDigit(text[3 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        // The digits "1F" give 1 * 16 + 15 = 31.
        iv[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return iv;
}

SegmentCipher::Block SegmentCipher::ivForSequence(std::uint64_t sequence) {
    Block iv{};
    // Big-endian in the last eight bytes, the first eight staying zero: sequence 258 puts 1 in
    // byte 14 and 2 in byte 15.
    for (int i = 15; i >= 8; --i) {
        iv[static_cast<std::size_t>(i)] = static_cast<unsigned char>(sequence & 0xFF);
        sequence >>= 8;
    }
    return iv;
}

bool SegmentCipher::decrypt(int inFd, int outFd, const Block& key, const Block& iv) {
    Context context = startDecryption(key, iv);
    if (!context) return false;
    std::vector<unsigned char> in(kChunk);
    // Update can return up to one block more than it was given, because it may release a block
    // held back earlier.
    std::vector<unsigned char> out(kChunk + 16);
    for (;;) {
        // A read may end in the middle of a block; the context carries the remainder into the next
        // round.
        ssize_t got = ::read(inFd, in.data(), in.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        int produced = 0;
        if (EVP_DecryptUpdate(context.get(), out.data(), &produced, in.data(),
                              static_cast<int>(got)) != 1 ||
            !writeAll(outFd, out.data(), static_cast<std::size_t>(produced)))
            return false;
    }
    int produced = 0;
    // Fails on a partial last block and on padding that is not PKCS#7.
    if (EVP_DecryptFinal_ex(context.get(), out.data(), &produced) != 1) return false;
    return writeAll(outFd, out.data(), static_cast<std::size_t>(produced));
}

std::optional<std::string> SegmentCipher::decrypt(std::string_view data, const Block& key,
                                                  const Block& iv) {
    // EVP counts in int.
    if (data.size() > static_cast<std::size_t>(INT32_MAX) - 32) return std::nullopt;
    Context context = startDecryption(key, iv);
    if (!context) return std::nullopt;
    std::string out(data.size() + 16, '\0');
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    int produced = 0;
    int total = 0;
    std::size_t offset = 0;
    // EVP takes int lengths: feed it in chunks.
    while (offset < data.size()) {
        std::size_t size = std::min(kChunk, data.size() - offset);
        if (EVP_DecryptUpdate(context.get(), to + total, &produced,
                              reinterpret_cast<const unsigned char*>(data.data() + offset),
                              static_cast<int>(size)) != 1)
            return std::nullopt;
        // total can lag behind offset, since the cipher holds back the last block until Final.
        total += produced;
        offset += size;
    }
    if (EVP_DecryptFinal_ex(context.get(), to + total, &produced) != 1) return std::nullopt;
    // Cuts off the padding: 32 bytes with 5 of padding give 16 from Update and 11 from Final, so
    // 27 remain.
    out.resize(static_cast<std::size_t>(total + produced));
    return out;
}

}  // namespace md
