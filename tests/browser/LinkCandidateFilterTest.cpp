#include "browser/LinkCandidateFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "browser/LinkPatterns.h"
#include "tests/browser/CandidatePaths.h"

namespace md {
namespace {

using Path = LinkCandidateFilter::Path;
constexpr std::size_t kBlock = LinkCandidateFilter::kBlock;

class LinkCandidateFilterTest : public ::testing::TestWithParam<Path> {
  protected:
    void SetUp() override {
        if (!LinkCandidateFilter::supports(GetParam()))
            GTEST_SKIP() << "this processor lacks the instructions of this path";
    }

    LinkCandidateFilter filter{GetParam()};
};

TEST_P(LinkCandidateFilterTest, TakesThePathItIsGiven) { EXPECT_EQ(filter.path(), GetParam()); }

// Each pattern at each position of a block, on a page long enough for a whole block and on one
// that ends with the pattern: that position is a candidate and none before it (a pattern may
// hold the start of another).
TEST_P(LinkCandidateFilterTest, FindsEveryPatternAtEveryPositionOfABlock) {
    for (const LinkPattern& pattern : kLinkPatterns) {
        for (std::size_t offset = 0; offset < kBlock; ++offset) {
            for (std::size_t size : {std::size_t{0}, 2 * kBlock}) {
                std::string page = std::string(offset, 'x') + std::string(pattern.bytes) + "x";
                page.resize(std::max(page.size(), size), 'x');
                const unsigned upToOffset = (2u << offset) - 1;
                EXPECT_EQ(filter.candidates(page, 0, page.size() - 7) & upToOffset, 1u << offset)
                    << pattern.bytes << " at " << offset << ", page of " << page.size();
            }
        }
    }
}

// Random bytes drawn from those the patterns are made of, from random block starts: every path
// marks the positions whose compared bytes belong to one pattern, and none beyond `last`.
TEST_P(LinkCandidateFilterTest, MarksWhatTheByteTablesMatch) {
    std::string alphabet;
    for (const LinkPattern& pattern : kLinkPatterns) alphabet += pattern.bytes;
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
        for (std::size_t block = random() % 8; block <= last; block += 1 + random() % kBlock) {
            unsigned expected = 0;
            for (std::size_t i = 0; i < kBlock && block + i <= last; ++i)
                if (LinkCandidateFilter::patternsAt(bytes + block + i) != 0) expected |= 1u << i;
            ASSERT_EQ(filter.candidates(page, block, last), expected)
                << "round " << round << ", block " << block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LinkCandidateFilterTest, test::allCandidatePaths(),
                         test::candidatePathName);

}  // namespace
}  // namespace md
