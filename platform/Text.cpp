/*
 * Byte-level text helpers; isValidUtf8 and printableText both walk the text with sequenceLength,
 * which judges one sequence at a time.
 */
#include "platform/Text.h"

#include <cstdint>
#include <cstring>

namespace md {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

std::string_view trimmed(std::string_view text, std::string_view padding) {
    std::size_t first = text.find_first_not_of(padding);
    // Past this line some byte is kept, so the search from the end cannot fail. For " ab " first
    // is 1, the last kept byte is at 2, and the length is 2.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(padding) - first + 1);
}

namespace {

// The length of the valid UTF-8 sequence that starts `p` (of `n` bytes, at least one), or 0.
std::size_t sequenceLength(const unsigned char* p, std::size_t n) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t length;
    // Only the second byte needs a narrower range. E0 80 would start an overlong form, ED A0 a
    // surrogate, F0 80 an overlong form and F4 90 a value above U+10FFFF. C0, C1 and F5 to FF
    // never start a sequence.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (n < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Link text is nearly always ASCII: check eight bytes at a time.
        if (n - i >= 8) {
            // Copied because the address may not be aligned for a 64-bit read. The mask tests the
            // top bit of all eight bytes, so byte order does not matter.
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        std::size_t length = sequenceLength(p + i, n - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string printableText(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = sequenceLength(p + i, text.size() - i);
        // The pairs C2 80 to C2 9F encode the C1 controls; length is tested before the second byte
        // is read.
        bool control = length == 0 || p[i] < 0x20 || p[i] == 0x7F ||
                       (p[i] == 0xC2 && length == 2 && p[i + 1] < 0xA0);
        if (control) {
            out.push_back('?');
            i += length == 0 ? 1 : length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace md
