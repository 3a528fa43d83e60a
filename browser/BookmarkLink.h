#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/URLLink.h"

namespace md {

// A saved web address: the link record with the title shown for it. Fixed bookmarks (the preset
// sites) have bCanDelete false and are never written; the user's own are.
struct BookmarkLink : URLLink {
    std::optional<std::string> title;
    bool bCanDelete = false;

    bool operator==(const BookmarkLink&) const = default;
};

// "bookmarks.data": the version 256, the number of records, then per record the title, link,
// referer and cookie as string records (a 4-byte little-endian length counting the bytes and a
// closing zero, then those; length 0 for an absent string, which reads back as absent, so a file
// saved again comes out byte for byte the same). Stateless; any thread.
class BookmarkFile {
  public:
    static constexpr std::int32_t kVersion = 256;

    // The user's bookmarks in the file, in file order, each with bCanDelete true. A missing or
    // unreadable file, another version or a count of 0 or less hold none. Damage ends the list
    // where it starts: a record cut short or with a length that does not fit is not read, nor
    // anything after it, whatever the count says. A record that is not UTF-8 is left out.
    static std::vector<BookmarkLink> read(const std::string& path);
    static std::vector<BookmarkLink> decode(std::string_view bytes);
    // The entries with bCanDelete, in list order.
    static std::string encode(const std::vector<BookmarkLink>& bookmarks);
    // Replaces the file whole (see replaceFile): a failed save leaves the previous file as it
    // was. False when it failed.
    static bool save(const std::string& path, const std::vector<BookmarkLink>& bookmarks);
};

}  // namespace md
