#include "browser/BookmarkLink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/FdIO.h"
#include "platform/Text.h"

namespace md {
namespace {

// Reads the file's records one by one; everything it hands out lies inside the data.
class RecordReader {
  public:
    explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::int32_t> integer() {
        if (bytes_.size() < sizeof(std::int32_t)) return std::nullopt;
        std::int32_t value = 0;
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return value;
    }

    // A string record: none when it is damaged; an inner none for an absent string.
    std::optional<std::optional<std::string>> string() {
        const std::optional<std::int32_t> length = integer();
        if (!length || *length < 0 || static_cast<std::size_t>(*length) > bytes_.size())
            return std::nullopt;
        if (*length == 0) return std::optional<std::string>();
        std::string_view text = bytes_.substr(0, static_cast<std::size_t>(*length));
        bytes_.remove_prefix(text.size());
        // The text ends at its first zero, as the length counts one.
        return std::optional<std::string>(text.substr(0, text.find('\0')));
    }

  private:
    std::string_view bytes_;
};

void putInteger(std::string& out, std::int32_t value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    out.append(raw, sizeof raw);
}

void putString(std::string& out, const std::optional<std::string>& text) {
    if (!text) return putInteger(out, 0);
    putInteger(out, static_cast<std::int32_t>(text->size() + 1));
    out += *text;
    out.push_back('\0');
}

// The link and the referer are plain strings in memory: empty is written as absent, which reads
// back as empty.
std::optional<std::string> absentWhenEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

bool isText(const std::optional<std::string>& text) { return !text || isValidUtf8(*text); }

}  // namespace

std::vector<BookmarkLink> BookmarkFile::decode(std::string_view bytes) {
    std::vector<BookmarkLink> bookmarks;
    RecordReader reader(bytes);
    const std::optional<std::int32_t> version = reader.integer();
    const std::optional<std::int32_t> count = reader.integer();
    if (version != kVersion || !count) return bookmarks;
    // The count is never trusted for memory: only records that are there are read.
    for (std::int32_t i = 0; i < *count; ++i) {
        auto title = reader.string();
        auto link = reader.string();
        auto referer = reader.string();
        auto cookie = reader.string();
        if (!title || !link || !referer || !cookie) break;
        if (!isText(*title) || !isText(*link) || !isText(*referer) || !isText(*cookie)) continue;
        BookmarkLink bookmark;
        bookmark.title = std::move(*title);
        bookmark.link = link->value_or("");
        bookmark.referer = referer->value_or("");
        bookmark.cookie = std::move(*cookie);
        bookmark.bCanDelete = true;
        bookmarks.push_back(std::move(bookmark));
    }
    return bookmarks;
}

std::vector<BookmarkLink> BookmarkFile::read(const std::string& path) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char chunk[64 * 1024];
    while (std::size_t n = readSome(fd, chunk, sizeof chunk)) bytes.append(chunk, n);
    ::close(fd);
    return decode(bytes);
}

std::string BookmarkFile::encode(const std::vector<BookmarkLink>& bookmarks) {
    std::string out;
    std::int32_t count = 0;
    for (const BookmarkLink& b : bookmarks) count += b.bCanDelete ? 1 : 0;
    putInteger(out, kVersion);
    putInteger(out, count);
    for (const BookmarkLink& b : bookmarks) {
        if (!b.bCanDelete) continue;
        putString(out, b.title);
        putString(out, absentWhenEmpty(b.link));
        putString(out, absentWhenEmpty(b.referer));
        putString(out, b.cookie);
    }
    return out;
}

bool BookmarkFile::save(const std::string& path, const std::vector<BookmarkLink>& bookmarks) {
    return replaceFile(path, encode(bookmarks));
}

}  // namespace md
