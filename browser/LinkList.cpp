/*
 * Keeps records in a deque and finds them through a hash table of row numbers. A parallel vector
 * holds each record's hash, so the table can be rebuilt without hashing any text again; both must
 * change together. Removing a record renumbers the rows after it, which is why removals rebuild
 * the table.
 */
#include "browser/LinkList.h"

#include <functional>

namespace md {
namespace {

std::size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A slot holds the row + 1 in its low half and the hash's high half as a tag, so that most
// probes that do not match are told apart without touching the list.
constexpr std::uint64_t kRowBits = 0xFFFFFFFFULL;
std::uint64_t tagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) & ~kRowBits; }

}  // namespace

std::size_t LinkList::hash(std::string_view link) { return hashOf(link); }

void LinkList::prefetch(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

// Probing ends at an empty slot, which exists because the table is at most half full. An equal tag
// is only a hint; the text compare decides.
bool LinkList::contains(std::string_view link, std::size_t hash) const {
    if (slots_.empty()) return false;
    std::size_t mask = slots_.size() - 1;
    std::uint64_t tag = tagOf(hash);
    for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
        if ((slots_[i] & ~kRowBits) != tag) continue;
        std::size_t row = (slots_[i] & kRowBits) - 1;
        if (items_[row].link == link) return true;
    }
    return false;
}

void LinkList::append(URLLink link, std::size_t hash) {
    hashes_.push_back(hash);
    items_.push_back(std::move(link));
    // With 16 slots the eighth record gives 18 > 16 and a rebuild to 32. The first append, with no
    // slots yet, also rebuilds.
    if ((items_.size() + 1) * 2 > slots_.size()) {
        rebuildIndex();
    } else {
        index(static_cast<std::uint32_t>(items_.size() - 1));
    }
}

std::vector<std::size_t> LinkList::removeAll(std::string_view link) {
    std::vector<std::size_t> removed;
    if (!contains(link)) return removed;
    // Backwards, so that an erase shifts only rows already checked.
    for (std::size_t row = items_.size(); row-- > 0;) {
        if (items_[row].link != link) continue;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(row));
        hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(row));
        removed.push_back(row);
    }
    rebuildIndex();
    return removed;
}

void LinkList::removeAt(std::size_t row) {
    if (row >= items_.size()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(row));
    hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(row));
    rebuildIndex();
}

void LinkList::clear() {
    items_.clear();
    hashes_.clear();
    // Without slots, lookups return at once and the next append builds a new table.
    slots_.clear();
}

void LinkList::index(std::uint32_t row) {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hashes_[row] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    // Row + 1 keeps the slot non-zero even for row 0 with a zero tag.
    slots_[i] = tagOf(hashes_[row]) | (static_cast<std::uint64_t>(row) + 1);
}

void LinkList::rebuildIndex() {
    std::size_t size = 16;
    while (size < (items_.size() + 1) * 2) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t row = 0; row < items_.size(); ++row) index(static_cast<std::uint32_t>(row));
}

}  // namespace md
