/*
 * Decodes a server's answer to UTF-8 and decides where it goes in the page. toUtf8 has to run
 * first, since isHtml and route search its text. Decoding does not fail: an unknown charset falls
 * back to UTF-8, and bad bytes become replacement characters.
 */
#include "upload/UploadAnswer.h"

#include <iconv.h>

#include <cerrno>

#include "platform/Text.h"

namespace md {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Valid UTF-8 kept, every byte of a bad sequence replaced.
std::string repairedUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte such
        // as 0x80 matches no case and gives 0.
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length > 0 && i + length <= bytes.size() && isValidUtf8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append(kReplacement);
            // Moves on by one byte only, so a good character after a bad lead byte survives: C3 41
            // becomes U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string UploadAnswer::toUtf8(std::string_view bytes, std::string_view charset) {
    const std::string name = asciiLower(trimmed(charset));
    if (name.empty() || name == "utf-8" || name == "utf8") return repairedUtf8(bytes);
    iconv_t converter = ::iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return repairedUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[16384];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t result = ::iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        // What was converted before an error is kept, so this comes before the replacement
        // character.
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means the buffer is full; iconv has advanced the input, and the next round
        // continues with an empty buffer.
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte the charset does not have, or a sequence cut off at the end.
            out.append(kReplacement);
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(converter);
    return out;
}

bool UploadAnswer::isHtml(std::string_view mimeType, std::string_view text) {
    if (asciiLower(mimeType) == "text/html") return true;
    std::size_t characters = 0;
    std::size_t end = 0;
    // Counts characters, not bytes: the inner loop takes in the continuation bytes (10xxxxxx), so
    // the cut never falls inside a character of valid text.
    while (end < text.size() && characters < kHtmlSniffCharacters) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++characters;
    }
    return asciiLower(text.substr(0, end)).find("<html") != std::string::npos;
}

UploadAnswer::Route UploadAnswer::route(std::string_view mimeType, std::string_view text,
                                        std::string_view frameName) {
    if (!isHtml(mimeType, text)) return Route::Data;
    return frameName.empty() ? Route::Page : Route::Frame;
}

}  // namespace md
