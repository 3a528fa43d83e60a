/*
 * Answers two questions about file extensions from one fixed table: the MIME type, and whether the
 * extension counts as a download. The second question also consults the user's own list, which is
 * cut into parts by decoding the text character by character and splitting at whatever is not a
 * letter or digit. Lookups compare lower-cased text and expect the extension without its dot:
 * "PDF" finds a row, ".pdf" does not.
 */
#include "browser/FileExtensionConverter.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace md {
namespace {

// The download-type table, searched from the top.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kDownloadTypes = {{
    {"txt", "text/plain"},
    {"rtf", "text/richtext"},
    {"wav", "audio/wav"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"tiff", "image/tiff"},
    {"bmp", "image/bmp"},
    {"zip", "application/zip"},
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"dot", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"xls", "application/vnd.ms-excel"},
    {"xlt", "application/vnd.ms-excel"},
    {"csv", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pot", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
    {"pages", "application/vnd.apple.pages"},
    {"numbers", "application/vnd.apple.numbers"},
    {"mpp", "application/vnd.ms-project"},
    {"key", "application/vnd.apple.keynote"},
    {"keynote", "application/vnd.apple.keynote"},
    {"fit", "image/fits"},
}};

constexpr std::string_view kDefaultMIMEType = "application/octet-stream";

// Letters and digits: ASCII ones, and any other character outside the Latin-1 symbols, the
// general punctuation block and the ideographic space, which covers the letters of other
// scripts without a Unicode database.
bool isLetterOrDigit(std::uint32_t cp) {
    if (cp < 0x80)
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    // The whole range 0x80 to 0xBF is refused, which nextCodePoint relies on when it returns 0x80
    // for a malformed byte. 0xD7 and 0xF7 are the multiplication and division signs among the
    // Latin-1 letters.
    if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
    if (cp >= 0x2000 && cp <= 0x206F) return false;
    return cp != 0x3000;
}

// Decodes one character at text[i], advancing i; a byte that does not start a well-formed
// sequence is taken as a character of its own (not a letter).
std::uint32_t nextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    // The lead byte gives the sequence length; 0 marks a continuation byte, which cannot start a
    // character.
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // The size test keeps the loop below from reading past the end when the text stops in
    // mid-sequence.
    if (length <= 1 || i + length > text.size()) {
        ++i;
        return length == 1 ? c : 0x80;
    }
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
    // the bytes C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9, a letter.
    std::uint32_t cp = c & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh
            // and a letter there is not lost.
            ++i;
            return 0x80;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

}  // namespace

std::string FileExtensionConverter::toMIMEType(std::string_view ext) {
    std::string key = asciiLower(ext);
    for (const auto& [extension, type] : kDownloadTypes)
        if (extension == key) return std::string(type);
    return std::string(kDefaultMIMEType);
}

bool FileExtensionConverter::supportedExtension(SettingsStore& settings, std::string_view ext) {
    std::string key = asciiLower(ext);
    for (const auto& row : kDownloadTypes)
        if (row.first == key) return true;
    // Reached when the table has no match, so the common extensions cost no settings access.
    settings.synchronize();
    std::string stored = settings.stringOrEmpty(keys::kFileExtensions);
    for (const std::string& entry : getFileExtensions(stored)) {
        std::string candidate = asciiLower(trimmed(entry));
        // Adjacent separators leave empty parts; skipping them keeps a file without an extension
        // from counting as a download.
        if (!candidate.empty() && candidate == key) return true;
    }
    return false;
}

std::vector<std::string> FileExtensionConverter::getFileExtensions(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t partStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t at = i;
        if (!isLetterOrDigit(nextCodePoint(text, i))) {
            // The part ends where the separator starts, and the next begins after its last byte,
            // so a multi-byte separator is dropped whole. "mp3, flv" gives "mp3", an empty part
            // between comma and space, and "flv".
            parts.emplace_back(text.substr(partStart, at - partStart));
            partStart = i;
        }
    }
    // The rest is added even when empty, so the result has at least one part, also for empty text.
    parts.emplace_back(text.substr(partStart));
    return parts;
}

}  // namespace md
