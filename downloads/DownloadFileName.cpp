#include "downloads/DownloadFileName.h"

#include "files/FileUtils.h"

namespace md {
namespace {

// Extensions longer than this are not worth keeping whole when a name must be cut.
constexpr size_t kMaxKeptExtensionBytes = 32;

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there are not one.
size_t sequenceLength(std::string_view text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned minimum;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    unsigned codePoint = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isC1Control(std::string_view sequence) {
    // U+0080 … U+009F are encoded as C2 80 … C2 9F.
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

// The longest prefix of at most `limit` bytes that does not split a character.
std::string_view cutOnBoundary(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string DownloadFileName::clean(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        size_t length = sequenceLength(raw, i);
        if (length == 0) {
            out.push_back('_');
            ++i;
            continue;
        }
        std::string_view sequence = raw.substr(i, length);
        unsigned char c = static_cast<unsigned char>(sequence[0]);
        bool control = (length == 1 && (c < 0x20 || c == 0x7F)) || isC1Control(sequence);
        if (control || c == '/' || c == '\\')
            out.push_back('_');
        else
            out.append(sequence);
        i += length;
    }
    size_t start = out.find_first_not_of(". ");
    out.erase(0, start == std::string::npos ? out.size() : start);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) return kFallbackName;
    return fit(out, kMaxNameBytes);
}

std::string DownloadFileName::extension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

std::string DownloadFileName::fit(std::string_view name, size_t limit) {
    if (name.size() <= limit) return std::string(name);
    std::string ext = extension(name);
    if (ext.empty() || ext.size() > kMaxKeptExtensionBytes || ext.size() + 2 > limit)
        return std::string(cutOnBoundary(name, limit));
    std::string_view base = name.substr(0, name.size() - ext.size() - 1);
    return std::string(cutOnBoundary(base, limit - ext.size() - 1)) + "." + ext;
}

std::string DownloadFileName::unusedName(std::string_view cleaned, const std::string& directory) {
    std::string name = fit(cleaned, kMaxNameBytes);
    std::string candidate = FileUtils::generateFilename(name, directory);
    // The counter ("-12") can push a name that fits over the limit: shorten and try again.
    while (candidate.size() > kMaxNameBytes && name.size() > 1) {
        size_t excess = candidate.size() - kMaxNameBytes;
        name = fit(name, name.size() > excess ? name.size() - excess : 1);
        candidate = FileUtils::generateFilename(name, directory);
    }
    return candidate;
}

}  // namespace md
