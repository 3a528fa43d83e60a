#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace md {

class LinkAddress;
class UI;

// One found or requested address with the page it came from and that page's cookies. A plain
// value shared by the whole application (found-links lists, downloads, bookmarks). The class
// operations are stateless and may be called from any thread, except addToPasteboard (main
// thread, like every UI call).
struct URLLink {
    // An absent referer is stored as the empty string; the
    // cookie is kept as given (absent when the page had none).
    URLLink(std::string link, std::optional<std::string> referer,
            std::optional<std::string> cookie);
    URLLink() = default;

    std::string link;                   // absolute address, already normalised
    std::string referer;                // page the link was found on; "" when none
    std::optional<std::string> cookie;  // "name=value; name2=value2", or absent

    bool operator==(const URLLink&) const = default;

    // Turns link text found in a page into an absolute address: "&amp;" becomes "&", spaces
    // become "+"; text that is already absolute (scheme and host) is returned as it is.
    // Otherwise it is resolved against `referer` (or, without a referer, `mainDocURL`) when that
    // has a scheme and a host, using only the base's scheme, host, port and path: "/x" from the
    // base's root, "//host/x" with the base's scheme, "?q" on the base's path, anything else in
    // the base's folder (the path up to its last "/"). Dot segments are kept as written. Text
    // that cannot be resolved comes back with only the first step applied. Never fails.
    static std::string validateURL(std::string_view text, std::optional<std::string_view> referer,
                                   std::optional<std::string_view> mainDocURL);
    // The same with the base already chosen (the referer, else the main document) and split;
    // null when there is none. For the many links of one page.
    static std::string validateURL(std::string_view text, const LinkAddress* base);
    // The same into `out`, whose storage is reused from link to link.
    static void validateURL(std::string& out, std::string_view text, const LinkAddress* base);

    // Puts the text on the system clipboard as plain text; always reports success.
    static bool addToPasteboard(UI& ui, std::string_view text);

    // Site rules of the build settings.
    // True when the address's host (compared in lower case) ends with the blocked-site domain.
    // Text that is not an address with a host is never blocked.
    static bool blockSite(std::string_view address);
    // The same for a host already taken out of its address.
    static bool isBlockedHost(std::string_view host);
    // True when the address contains "/w/web/video?u=".
    static bool isYahooMovieLink(std::string_view address);
    // True when the address contains the video-site domain immediately followed by "/v/".
    static bool isTubeMovieLink(std::string_view address);
    // True when the host, lower-cased, ends with the video-site domain (the tab's rescan
    // intervals and scan delays depend on it). Text without a host is not on the video site.
    static bool isVideoSiteHost(std::string_view host);
};

}  // namespace md
