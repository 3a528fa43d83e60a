/*
 * Passes a download's cookie on unchanged within one site and withholds it from an address on any
 * other.
 */
#include "downloads/CookieScope.h"

#include "platform/RegistrableDomain.h"

namespace md {

std::optional<std::string> CookieScope::cookieFor(std::string_view site, std::string_view address,
                                                  const std::optional<std::string>& cookie) {
    return RegistrableDomain::sameSite(site, address) ? cookie : std::nullopt;
}

}  // namespace md
