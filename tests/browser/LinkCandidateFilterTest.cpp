#include "browser/LinkCandidateFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "browser/LinkPatterns.h"
#include "tests/browser/CandidatePaths.h"

namespace md {
namespace {

using Path = LinkCandidateFilter::Path;
constexpr std::size_t kBlock = LinkCandidateFilter::kBlock;

constexpr std::size_t npos = std::string_view::npos;

class LinkCandidateFilterTest : public ::testing::TestWithParam<Path> {
  protected:
    void SetUp() override {
        if (!LinkCandidateFilter::supports(GetParam()))
            GTEST_SKIP() << "this processor lacks the instructions of this path";
    }

    LinkCandidateFilter filter{GetParam()};
};

TEST_P(LinkCandidateFilterTest, TakesThePathItIsGiven) { EXPECT_EQ(filter.path(), GetParam()); }

// Each pattern at each position of the first blocks, on a page long enough for whole blocks and
// on one that ends with the pattern: that position is the first candidate, for that pattern.
TEST_P(LinkCandidateFilterTest, FindsEveryPatternAtEveryPositionOfABlock) {
    for (std::size_t g = 0; g < kLinkPatterns.size(); ++g) {
        const std::string_view bytes = kLinkPatterns[g].bytes;
        for (std::size_t offset = 0; offset < 2 * kBlock; ++offset) {
            for (std::size_t size : {std::size_t{0}, 4 * kBlock}) {
                std::string page = std::string(offset, 'x') + std::string(bytes) + "x";
                page.resize(std::max(page.size(), size), 'x');
                LinkCandidateFilter::Walk walk(filter, page, page.size() - 7);
                const LinkCandidateFilter::Candidate found = walk.next(0);
                EXPECT_EQ(found.position, offset)
                    << bytes << " at " << offset << ", page of " << page.size();
                EXPECT_EQ(found.patterns, 1u << g) << bytes;
            }
        }
    }
}

// Random bytes drawn from those the filter compares, walked as the scan walks them (on to the
// next position after a candidate, or past a link's text): every path finds the first position
// from where it is asked whose compared bytes belong to a pattern, and none beyond the last.
TEST_P(LinkCandidateFilterTest, FindsWhatTheByteTablesMatch) {
    std::string alphabet;
    for (const LinkPattern& pattern : kLinkPatterns) {
        alphabet += pattern.bytes[0];
        alphabet += pattern.bytes[1];
        alphabet += pattern.bytes[LinkCandidateFilter::kLastByteCompared];
    }
    std::uint64_t state = 777;
    auto random = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33);
    };
    for (int round = 0; round < 300; ++round) {
        std::string page(16 + random() % 300, ' ');
        for (char& c : page) c = alphabet[random() % alphabet.size()];
        const std::size_t last = page.size() - 7 - random() % 8;
        const auto* bytes = reinterpret_cast<const unsigned char*>(page.data());
        LinkCandidateFilter::Walk walk(filter, page, last);
        std::size_t from = random() % 8;
        while (from <= last) {
            std::size_t expected = from;
            while (expected <= last && LinkCandidateFilter::patternsAt(bytes + expected) == 0)
                ++expected;
            const LinkCandidateFilter::Candidate found = walk.next(from);
            if (expected > last) {
                ASSERT_EQ(found.position, npos) << "round " << round << ", from " << from;
                break;
            }
            ASSERT_EQ(found.position, expected) << "round " << round << ", from " << from;
            EXPECT_EQ(found.patterns, LinkCandidateFilter::patternsAt(bytes + expected));
            from = found.position + 1 + (random() % 4 == 0 ? random() % (2 * kBlock) : 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LinkCandidateFilterTest, test::allCandidatePaths(),
                         test::candidatePathName);

}  // namespace
}  // namespace md
