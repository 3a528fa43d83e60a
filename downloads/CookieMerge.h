#pragma once

#include <optional>
#include <string>
#include <vector>

namespace md {

// The cookie a download sends on, after the server answered with "Set-Cookie" fields. Stateless;
// callable from any thread.
class CookieMerge {
  public:
    // The server's cookies update the job's own: a cookie of the same name is replaced, a new
    // one is added, and only "name=value" travels on (the attributes are not cookies). Pairs
    // keep their first position; the result is "a=1; b=2".
    static std::string merged(const std::optional<std::string>& cookie,
                              const std::vector<std::string>& setCookies);
};

}  // namespace md
