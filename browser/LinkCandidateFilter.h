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

    // Asks the processor once.
    static Path fastestPath();
    static bool supports(Path path);

    // A path the processor does not run falls back to Path::Scalar.
    explicit LinkCandidateFilter(Path path = fastestPath());

    Path path() const { return path_; }

    // Bit i is set when position block + i may start a pattern; positions beyond `last` are
    // never set. Every position up to `last` must have kLastByteCompared bytes after it.
    unsigned candidates(std::string_view page, std::size_t block, std::size_t last) const;

    // Bit g is set when pattern g of kLinkPatterns may start at `position`: its bytes 0, 1 and
    // 5 match. The position must have kLastByteCompared bytes after it.
    static unsigned patternsAt(const unsigned char* position);

  private:
    using BlockMask = unsigned (*)(const unsigned char* block);

    Path path_;
    // The candidates of a whole block, kLastByteCompared bytes read beyond its last position.
    BlockMask blockMask_;
};

}  // namespace md
