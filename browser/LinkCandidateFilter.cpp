#include "browser/LinkCandidateFilter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MELODRIFT_SCAN_SIMD 1
#endif

#include "browser/LinkPatterns.h"

namespace md {
namespace {

constexpr std::size_t kLast = LinkCandidateFilter::kLastByteCompared;
constexpr std::size_t kPatternCount = kLinkPatterns.size();

static_assert(kPatternCount <= 8, "one bit per pattern in the byte tables");
static_assert(std::all_of(kLinkPatterns.begin(), kLinkPatterns.end(),
                          [](const LinkPattern& p) { return p.bytes.size() > kLast; }),
              "every pattern has the bytes the filter compares");

// The compared bytes of pattern g, as the SIMD paths spell them.
template <std::size_t G>
constexpr char kFirst = kLinkPatterns[G].bytes[0];
template <std::size_t G>
constexpr char kSecond = kLinkPatterns[G].bytes[1];
template <std::size_t G>
constexpr char kLastByte = kLinkPatterns[G].bytes[kLast];

// Bit g of first[a] & second[b] & last[c] is set when a, b and c stand at the compared offsets
// of pattern g.
struct ByteTables {
    std::array<std::uint8_t, 256> first{};
    std::array<std::uint8_t, 256> second{};
    std::array<std::uint8_t, 256> last{};
    constexpr ByteTables() {
        for (std::size_t g = 0; g < kPatternCount; ++g) {
            auto bit = static_cast<std::uint8_t>(1u << g);
            std::string_view bytes = kLinkPatterns[g].bytes;
            first[static_cast<unsigned char>(bytes[0])] |= bit;
            second[static_cast<unsigned char>(bytes[1])] |= bit;
            last[static_cast<unsigned char>(bytes[kLast])] |= bit;
        }
    }
};
constexpr ByteTables kTables;

unsigned patternBits(const unsigned char* p) {
    return kTables.first[p[0]] & kTables.second[p[1]] & kTables.last[p[kLast]];
}

// Kept out of the SIMD loops: it runs once per page there, and inlined it would make each
// search for the next candidate start with its setup.
__attribute__((noinline)) unsigned scalarMask(const unsigned char* p, std::size_t count) {
    unsigned mask = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (patternBits(p + i) != 0) mask |= 1u << i;
    return mask;
}

unsigned scalarBlock(const unsigned char* p) { return scalarMask(p, LinkCandidateFilter::kBlock); }

using Block = LinkCandidateFilter::Block;

// The first block from `from` with a candidate up to `last`: whole blocks through BlockMask
// (which reads kLast bytes beyond a block's last position), the end of the page position by
// position. A block with start npos: none.
template <unsigned (*BlockMask)(const unsigned char*)>
Block firstBlock(std::string_view page, std::size_t from, std::size_t last) {
    constexpr std::size_t kBlock = LinkCandidateFilter::kBlock;
    const auto* bytes = reinterpret_cast<const unsigned char*>(page.data());
    for (std::size_t block = from; block <= last; block += kBlock) {
        unsigned mask = page.size() - block >= kBlock + kLast
                            ? BlockMask(bytes + block)
                            : scalarMask(bytes + block, std::min(kBlock, last - block + 1));
        if (last - block < kBlock - 1) mask &= (1u << (last - block + 1)) - 1;
        if (mask != 0) return {block, mask};
    }
    return {std::string_view::npos, 0};
}

#if defined(MELODRIFT_SCAN_SIMD)

// Bit i is set when position i may start a pattern: for each pattern, the compares of its
// three bytes, and-ed; the patterns or-ed. Compares of the same byte against the same
// register are computed once by the compiler.
__m128i eq128(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

template <std::size_t... G>
unsigned mask16(const unsigned char* p, std::index_sequence<G...>) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kLast));
    __m128i m = _mm_setzero_si128();
    ((m = _mm_or_si128(m, _mm_and_si128(_mm_and_si128(eq128(a, kFirst<G>), eq128(b, kSecond<G>)),
                                        eq128(c, kLastByte<G>)))),
     ...);
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}

unsigned mask32Sse2(const unsigned char* p) {
    constexpr auto patterns = std::make_index_sequence<kPatternCount>();
    return mask16(p, patterns) | (mask16(p + 16, patterns) << 16);
}

// Flattening puts the loop and the mask in one function, with no call per block.
__attribute__((flatten)) Block firstBlockSse2(std::string_view page, std::size_t from,
                                              std::size_t last) {
    return firstBlock<mask32Sse2>(page, from, last);
}

// Lambdas would not inherit the target: the helpers carry it themselves.
__attribute__((target("avx2"))) inline __m256i eq256(__m256i v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

template <std::size_t... G>
__attribute__((target("avx2"))) unsigned mask32(const unsigned char* p, std::index_sequence<G...>) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kLast));
    __m256i m = _mm256_setzero_si256();
    ((m = _mm256_or_si256(
          m, _mm256_and_si256(_mm256_and_si256(eq256(a, kFirst<G>), eq256(b, kSecond<G>)),
                              eq256(c, kLastByte<G>)))),
     ...);
    return static_cast<unsigned>(_mm256_movemask_epi8(m));
}

__attribute__((target("avx2"))) unsigned mask32Avx2(const unsigned char* p) {
    return mask32(p, std::make_index_sequence<kPatternCount>());
}

// As for SSE2; the loop is not compiled for AVX2 itself, only once flattened in here.
__attribute__((target("avx2"), flatten)) Block firstBlockAvx2(std::string_view page,
                                                              std::size_t from, std::size_t last) {
    return firstBlock<mask32Avx2>(page, from, last);
}

#endif

}  // namespace

LinkCandidateFilter::Path LinkCandidateFilter::fastestPath() {
#if defined(MELODRIFT_SCAN_SIMD)
    static const Path path = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? Path::Avx2 : Path::Sse2;
    }();
    return path;
#else
    return Path::Scalar;
#endif
}

bool LinkCandidateFilter::supports(Path path) {
    switch (path) {
        case Path::Scalar:
            return true;
        case Path::Sse2:
            return fastestPath() != Path::Scalar;
        case Path::Avx2:
            return fastestPath() == Path::Avx2;
    }
    return false;
}

LinkCandidateFilter::LinkCandidateFilter(Path path)
    : path_(supports(path) ? path : Path::Scalar), firstBlock_(firstBlock<scalarBlock>) {
#if defined(MELODRIFT_SCAN_SIMD)
    if (path_ == Path::Sse2) firstBlock_ = firstBlockSse2;
    if (path_ == Path::Avx2) firstBlock_ = firstBlockAvx2;
#endif
}

LinkCandidateFilter::Walk::Walk(const LinkCandidateFilter& filter, std::string_view page,
                                std::size_t last)
    : filter_(filter), page_(page), last_(last) {}

LinkCandidateFilter::Candidate LinkCandidateFilter::Walk::next(std::size_t from) {
    constexpr std::size_t npos = std::string_view::npos;
    const auto* bytes = reinterpret_cast<const unsigned char*>(page_.data());
    // Within the block found last, its candidates from `from` on.
    if (block_.start != npos && from >= block_.start && from - block_.start < kBlock) {
        if (unsigned rest = block_.mask & (~0u << (from - block_.start))) {
            std::size_t position = block_.start + static_cast<std::size_t>(__builtin_ctz(rest));
            return {position, patternBits(bytes + position)};
        }
        from = block_.start + kBlock;
    }
    block_ = filter_.firstBlock_(page_, from, last_);
    if (block_.start == npos) return {npos, 0};
    std::size_t position = block_.start + static_cast<std::size_t>(__builtin_ctz(block_.mask));
    return {position, patternBits(bytes + position)};
}

unsigned LinkCandidateFilter::patternsAt(const unsigned char* position) {
    return patternBits(position);
}

}  // namespace md
