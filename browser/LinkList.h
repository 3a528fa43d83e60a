#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "base/URLLink.h"

namespace md {

// A tab's found-links list: URLLink records in order of discovery, with a hash index on `link`
// beside them so that "is this address already listed?" stays cheap on pages with thousands of
// links. Equality is exact (byte for byte, case-sensitive). Main thread only.
class LinkList {
  public:
    const std::deque<URLLink>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const URLLink& operator[](std::size_t row) const { return items_[row]; }

    bool contains(std::string_view link) const { return contains(link, hash(link)); }
    // Appends without looking for an equal entry: callers decide about duplicates.
    void append(URLLink link) {
        std::size_t h = hash(link.link);
        append(std::move(link), h);
    }

    // The same with the link's hash computed once. On a page with many links the index no
    // longer fits the cache: asking for its line early (prefetch) lets the lookup find it there.
    static std::size_t hash(std::string_view link);
    void prefetch(std::size_t hash) const;
    bool contains(std::string_view link, std::size_t hash) const;
    void append(URLLink link, std::size_t hash);
    // Removes every entry whose link equals `link`, from the last to the first, and returns
    // the rows removed in that order (each row as it was numbered just before its removal).
    std::vector<std::size_t> removeAll(std::string_view link);
    void removeAt(std::size_t row);
    void clear();

  private:
    void index(std::uint32_t row);
    void rebuildIndex();

    // A deque: growing it never moves the records, and never holds twice their size.
    std::deque<URLLink> items_;
    std::vector<std::size_t> hashes_;  // hash of items_[i].link
    // Open addressing with linear probing: row + 1 and a hash tag, 0 for an empty slot. Size is
    // a power of two and at most half full.
    std::vector<std::uint64_t> slots_;
};

}  // namespace md
