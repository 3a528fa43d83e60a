/*
 * Checks how a host is reduced to its registrable domain, a public suffix plus one label, and how
 * two addresses are compared by that result.
 */
#include "platform/RegistrableDomain.h"

#include <gtest/gtest.h>

namespace md {
namespace {

// Case and a final dot do not count, so "a.b.Example.COM." becomes "example.com". A bare suffix
// such as "co.uk" has no label to add and is returned as it is.
TEST(RegistrableDomainTest, HostsBelongToTheirRegistrableDomain) {
    struct Case {
        const char* host;
        const char* site;
    } cases[] = {
        {"www.example.com", "example.com"},
        {"a.b.Example.COM.", "example.com"},
        {"cdn.example.co.uk", "example.co.uk"},
        // Suffixes run by a company count like public ones: each customer is a site.
        {"x.alice.github.io", "alice.github.io"},
        {"bob.github.io", "bob.github.io"},
        // Addresses and names without a registrable part stand alone.
        {"127.0.0.1", "127.0.0.1"},
        {"[::1]", "[::1]"},
        {"localhost", "localhost"},
        {"co.uk", "co.uk"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RegistrableDomain::ofHost(c.host), c.site) << c.host;
}

// Scheme and port are ignored: 8080 and 9090 on one address are one site. Two file addresses are
// not, although both have the same empty host, so equal hosts alone are not enough.
TEST(RegistrableDomainTest, AddressesShareASiteByTheirHosts) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://www.example.com/a.qtl", "https://media.example.com:8443/v.mov", true},
        {"http://example.co.uk/", "http://other.co.uk/", false},
        {"http://alice.github.io/", "http://bob.github.io/", false},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:9090/b", true},
        {"http://127.0.0.1/a", "http://127.0.0.2/a", false},
        {"http://example.com/", "not an address", false},
        {"file:///tmp/a.mov", "file:///tmp/b.mov", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegistrableDomain::sameSite(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace md
