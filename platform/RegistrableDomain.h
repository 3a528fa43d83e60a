#pragma once

#include <string>
#include <string_view>

namespace md {

// The site an address belongs to as far as cookies go: the registrable domain of its host by the
// public suffix list ("example.co.uk" for "www.example.co.uk", "a.github.io" for
// "x.a.github.io"). An IP address, a name with no registrable part ("localhost") or a public
// suffix on its own is a site by itself. Stateless; callable from any thread.
class RegistrableDomain {
  public:
    // Lower-cased, without a trailing dot; empty for an empty host.
    static std::string ofHost(std::string_view host);
    // True when both addresses have a host and the hosts share a registrable domain.
    static bool sameSite(std::string_view address, std::string_view other);
};

}  // namespace md
