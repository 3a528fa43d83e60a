/*
 * Feeds Set-Cookie texts to a cookie store together with the address they came from, then reads
 * back the Cookie header the store would send to other addresses. The store takes its time from a
 * virtual clock, so expiry is tested by advancing that clock instead of waiting. The order of
 * cookies within a header is part of what is checked: longer paths first, then the order in which
 * they were first stored.
 */
#include "platform/CookieStore.h"

#include <gtest/gtest.h>

#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

class CookieStoreTest : public ::testing::Test {
  protected:
    // Declared before the store, which is constructed with it. Members are built in declaration
    // order and destroyed in reverse.
    test::VirtualRunLoop clock;
    CookieStore store{clock};
};

// A cookie path matches whole folders, not bare prefixes: host=1 gets the path /a from its page
// and is sent to /a and /a/x, but not to /ab. In the same way /a/b does not cover /a/bc.
TEST_F(CookieStoreTest, CookiesApplyToTheirDomainAndPath) {
    ASSERT_TRUE(store.setCookieFromHeader("http://www.example.com/a/page.html", "host=1"));
    ASSERT_TRUE(store.setCookieFromHeader("http://www.example.com/a/page.html",
                                          "wide=2; Domain=.example.com; Path=/"));
    // An explicit Path need not contain the page that sets it: the page here is / and the cookie
    // is for /a/b.
    ASSERT_TRUE(store.setCookieFromHeader("http://www.example.com/", "deep=3; Path=/a/b"));

    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        // Without a Path the cookie belongs to the page's folder; longer paths come first.
        {"http://www.example.com/a/b/c.mp4", "deep=3; host=1; wide=2"},
        {"http://www.example.com/a/x", "host=1; wide=2"},
        {"http://www.example.com/a", "host=1; wide=2"},
        {"http://www.example.com/ab", "wide=2"},
        {"http://www.example.com/a/bc", "host=1; wide=2"},
        // Host-only cookies stay with their host; domain cookies reach the subdomains.
        {"http://media.example.com/a/x", "wide=2"},
        {"http://example.com/", "wide=2"},
        {"http://notexample.com/a/x", ""},
        {"http://example.com.evil.org/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(store.cookieHeaderFor(c.url), c.expected) << c.url;
}

TEST_F(CookieStoreTest, RefusesCookiesForOtherSitesAndMalformedOnes) {
    struct Case {
        const char* url;
        const char* header;
    } refused[] = {
        {"http://www.example.com/", "a=1; Domain=other.com"},
        {"http://www.example.com/", "a=1; Domain=com"},
        {"http://www.example.com/", "a=1; Domain=ww.example.com"},
        {"http://127.0.0.1/", "a=1; Domain=0.0.1"},
        {"http://www.example.com/", "novalue"},
        {"http://www.example.com/", "=value"},
        {"http://www.example.com/", "a=b\x01"},
        // A secure cookie from an insecure page could later reach the real secure site.
        {"http://www.example.com/", "a=1; Secure"},
        {"not an address", "a=1"},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(store.setCookieFromHeader(c.url, c.header)) << c.header;
    EXPECT_TRUE(store.cookies().empty());
    // The size limit is tested apart from the table, with a well-formed cookie of 5004 bytes whose
    // only fault is its length.
    EXPECT_FALSE(store.setCookieFromHeader("http://h/", "big=" + std::string(5000, 'x')));
}

TEST_F(CookieStoreTest, SecureCookiesTravelOnlyOverHttps) {
    ASSERT_TRUE(store.setCookieFromHeader("https://h.org/", "s=1; Secure; HttpOnly"));
    EXPECT_EQ(store.cookieHeaderFor("https://h.org/x"), "s=1");
    EXPECT_EQ(store.cookieHeaderFor("http://h.org/x"), "");
    ASSERT_EQ(store.cookies().size(), 1u);
    // HttpOnly does not keep the cookie out of the request header, as the https check above shows.
    // The store reports the flag with the cookie.
    EXPECT_TRUE(store.cookies()[0].httpOnly);
}

TEST_F(CookieStoreTest, ExpiryFollowsMaxAgeBeforeExpiresOnTheClock) {
    // The virtual clock starts in 2027: a date of 2030 is in the future, 2001 in the past.
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/", "age=1; Max-Age=10"));
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/",
                                          "date=2; Expires=Wed, 09 Jun 2030 10:18:14 GMT"));
    // The date alone would have this cookie expired on arrival. It is kept because Max-Age takes
    // precedence.
    ASSERT_TRUE(store.setCookieFromHeader(
        "http://h.org/", "both=3; Expires=Wed, 09 Jun 2001 10:18:14 GMT; Max-Age=100"));
    EXPECT_EQ(store.cookieHeaderFor("http://h.org/"), "age=1; date=2; both=3");
    // At 11 the age of 10 has run out but the age of 100 has not. The next step brings the clock
    // to 111 and ends that one as well, leaving the cookie dated 2030.
    clock.advance(11);
    EXPECT_EQ(store.cookieHeaderFor("http://h.org/"), "date=2; both=3");
    clock.advance(100);
    EXPECT_EQ(store.cookieHeaderFor("http://h.org/"), "date=2");
}

TEST_F(CookieStoreTest, ASameNamedCookieIsReplacedAndAnExpiredOneDeleted) {
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/", "a=1"));
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/", "b=2"));
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/", "a=3"));
    // The replacement keeps the first cookie's place in the order.
    EXPECT_EQ(store.cookieHeaderFor("http://h.org/"), "a=3; b=2");
    // Deleting is done by setting a cookie that has already expired. The call still returns true,
    // since the header was accepted.
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/", "a=gone; Max-Age=0"));
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/",
                                          "b=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_EQ(store.cookieHeaderFor("http://h.org/"), "");
    // Another path is another cookie.
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/", "a=root; Path=/"));
    ASSERT_TRUE(store.setCookieFromHeader("http://h.org/", "a=sub; Path=/sub"));
    // The deeper path comes first although that cookie was stored second.
    EXPECT_EQ(store.cookieHeaderFor("http://h.org/sub/x"), "a=sub; a=root");
    store.deleteAllCookies();
    EXPECT_EQ(store.cookieHeaderFor("http://h.org/sub/x"), "");
}

TEST_F(CookieStoreTest, AFloodOfCookiesEvictsTheOldestOfTheDomain) {
    // Five more than the limit are set, so c0 to c4 are dropped and c5 becomes the oldest one
    // left. The limit counts per domain, which is why the total below is one higher once other.org
    // has its cookie.
    for (size_t i = 0; i < CookieStore::kMaxPerDomain + 5; ++i)
        ASSERT_TRUE(store.setCookieFromHeader("http://flood.org/", "c" + std::to_string(i) + "=v"));
    ASSERT_TRUE(store.setCookieFromHeader("http://other.org/", "keep=1"));
    auto all = store.cookies();
    EXPECT_EQ(all.size(), CookieStore::kMaxPerDomain + 1);
    std::string header = store.cookieHeaderFor("http://flood.org/");
    EXPECT_EQ(header.find("c0=v; "), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // header begins with c5.
    EXPECT_EQ(header.rfind("c5=v", 0), 0u);
    EXPECT_EQ(store.cookieHeaderFor("http://other.org/"), "keep=1");
}

}  // namespace
}  // namespace md
