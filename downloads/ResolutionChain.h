#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace md {

// Everything one download has led to while its pointer files and playlists were followed: the
// address it was started on, the addresses pointers restarted it on, the entries of its
// playlists and what those led to in turn. An address is fetched once per chain, and a chain
// expands into at most kMaxEntries addresses, so playlists that list themselves or each other
// end instead of nesting folders until the path is too long.
//
// Main thread only. Shared by the jobs of one chain; the request flow keeps it per job.
class ResolutionChain {
  public:
    // Enough for hours of two-second segments.
    static constexpr std::size_t kMaxEntries = 10000;

    explicit ResolutionChain(const std::string& first);

    // Takes `address` for the chain: false when the chain fetched it already or is full.
    bool claim(const std::string& address);
    // Takes, in order, each address the chain has not fetched yet, while room is left; returns
    // those taken.
    std::vector<std::string> claim(const std::vector<std::string>& addresses);
    // Addresses the chain expanded into, the first one not counted.
    std::size_t entries() const { return fetched_.size() - 1; }
    bool full() const { return entries() >= kMaxEntries; }

  private:
    std::unordered_set<std::string> fetched_;
};

}  // namespace md
