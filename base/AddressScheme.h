#pragma once

#include <string_view>

namespace md {

// The scheme an address text begins with, without its ":", as written; empty when the text has
// none. "host:8080/a" names a host and port, not a scheme "host": a scheme is followed by
// something other than a port number. Callable from any thread.
std::string_view addressScheme(std::string_view text);

}  // namespace md
