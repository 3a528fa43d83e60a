#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace md {

// The cookie a download was given belongs to the site it was given for (the page's, or the
// address's the user named it with): whatever address the download leads to on another site,
// through a pointer, a playlist, a variant, a key, an init section or a segment, gets none, and
// the cookie store speaks for that site instead. The one check every path of a download makes.
// Stateless; any thread.
class CookieScope {
  public:
    // `cookie` when `address` is on the site of `site` (an address), else none.
    static std::optional<std::string> cookieFor(std::string_view site, std::string_view address,
                                                const std::optional<std::string>& cookie);
};

}  // namespace md
