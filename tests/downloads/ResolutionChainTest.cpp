/*
 * Checks which addresses a chain lets through: claim() accepts an address it has not met and
 * remembers it, so each answer depends on the calls before it. The second test fills a chain to
 * its limit.
 */
#include "downloads/ResolutionChain.h"

#include <gtest/gtest.h>

namespace md {
namespace {

TEST(ResolutionChainTest, AnAddressIsFetchedOncePerChainInWhateverSpelling) {
    ResolutionChain chain("http://host/a/list.m3u8");
    struct Case {
        const char* address;
        bool taken;
    } cases[] = {
        {"http://host/a/list.m3u8", false},  // the download itself
        {"http://host/a/./list.m3u8", false},  {"http://host/b/../a/list.m3u8#t=10", false},
        {"http://host/a/seg.ts", true},        {"http://host/a/seg.ts", false},
        {"http://host/a/seg.ts?part=2", true}, {"http://other/a/seg.ts", true},
    };
    for (const auto& c : cases) EXPECT_EQ(chain.claim(c.address), c.taken) << c.address;
    // A list keeps its order and drops what was fetched, repeats included.
    EXPECT_EQ(chain.claim(std::vector<std::string>{"http://host/x.ts", "http://host/a/seg.ts",
                                                   "http://host/y.ts", "http://host/x.ts"}),
              (std::vector<std::string>{"http://host/x.ts", "http://host/y.ts"}));
    // Three single addresses were taken above, then x.ts and y.ts from the list: 3 + 2 = 5. The
    // chain's own starting address is refused but not counted.
    EXPECT_EQ(chain.entries(), 5u);
}

TEST(ResolutionChainTest, AChainExpandsIntoABoundedNumberOfAddresses) {
    ResolutionChain chain("http://host/generated/0.m3u8");
    std::vector<std::string> playlist;
    // Five more than fit, and numbered from 1 so that none repeats the chain's own 0.m3u8. Only
    // the limit can drop any.
    for (size_t i = 1; i <= ResolutionChain::kMaxEntries + 5; ++i)
        playlist.push_back("http://host/generated/" + std::to_string(i) + ".m3u8");
    std::vector<std::string> taken = chain.claim(playlist);
    ASSERT_EQ(taken.size(), ResolutionChain::kMaxEntries);
    // The front of the list is kept in order and the tail dropped.
    EXPECT_EQ(taken.back(), playlist[ResolutionChain::kMaxEntries - 1]);
    EXPECT_TRUE(chain.full());
    // A full chain refuses even a new address, with the same false or empty list that a repeat
    // gives.
    EXPECT_FALSE(chain.claim("http://host/one-more.ts"));
    EXPECT_TRUE(chain.claim(std::vector<std::string>{"http://host/another.ts"}).empty());
}

}  // namespace
}  // namespace md
