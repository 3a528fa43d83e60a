#pragma once

#include <cstddef>
#include <string_view>

namespace md {

// The first stage of the page scan: the positions of a page where one of kLinkPatterns may
// start. A position is a candidate when its bytes 0, 1 and 5 are those of some pattern; the
// scanner then compares the whole pattern there. Testing eight patterns at every byte would
// dominate the scan, and a page is mostly bytes no pattern can start with. The sixth byte
// keeps ordinary words ("video", "watched", "three") from looking like a pattern.
//
// Positions are examined kBlock at a time, on one of three paths that find the same
// candidates. The path is fixed when the filter is made: by default the fastest one the
// processor runs; tests choose each in turn. Immutable once made; any thread.
class LinkCandidateFilter {
  public:
    enum class Path {
        Scalar,  // a table lookup per position; every processor
        Sse2,    // 16 positions per compare; every x86-64 processor
        Avx2,    // 32 positions per compare; x86-64 processors with AVX2
    };

    static constexpr std::size_t kBlock = 32;
    // The last byte of a position that is compared: each position needs this many bytes
    // after it.
    static constexpr std::size_t kLastByteCompared = 5;

    // A position where patterns may start: bit g of `patterns` for pattern g of kLinkPatterns.
    struct Candidate {
        std::size_t position;
        unsigned patterns;
    };

    // The candidates of kBlock positions from `start`: bit i for position start + i.
    struct Block {
        std::size_t start;
        unsigned mask;
    };

    // The candidate positions of one page up to `last`, in order. Made for one scan; the
    // filter and the page must outlive it. Every position up to `last` must have
    // kLastByteCompared bytes after it.
    class Walk {
      public:
        Walk(const LinkCandidateFilter& filter, std::string_view page, std::size_t last);

        // The first candidate from `from` up to `last`; position npos when there is none.
        Candidate next(std::size_t from);

      private:
        const LinkCandidateFilter& filter_;
        std::string_view page_;
        std::size_t last_;
        // The block found last, with all its candidates: a candidate that is no pattern
        // after all sends the scan on to the next one in the same block.
        Block block_{std::string_view::npos, 0};
    };

    // Asks the processor once.
    static Path fastestPath();
    static bool supports(Path path);

    // A path the processor does not run falls back to Path::Scalar.
    explicit LinkCandidateFilter(Path path = fastestPath());

    Path path() const { return path_; }

    // Bit g is set when pattern g of kLinkPatterns may start at `position`: its bytes 0, 1 and
    // 5 match. The position must have kLastByteCompared bytes after it.
    static unsigned patternsAt(const unsigned char* position);

  private:
    // The first block from `from` with a candidate up to `last`; start npos when none is.
    using FirstBlock = Block (*)(std::string_view page, std::size_t from, std::size_t last);

    Path path_;
    // The search on this path: the blocks, their compares and the loop in one function, so
    // that a page without patterns is crossed in one call.
    FirstBlock firstBlock_;
};

}  // namespace md
