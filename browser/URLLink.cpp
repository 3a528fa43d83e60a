#include "browser/URLLink.h"

#include "app/BuildSettings.h"
#include "browser/LinkAddress.h"
#include "platform/UI.h"

namespace md {
namespace {

// "&amp;" → "&", then " " → "+", in one pass (the replacement "&" never starts a new "&amp;"
// that the first step would have seen, so one pass equals the two in order).
std::string unmangle(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' && text.substr(i, 5) == "&amp;") {
            out.push_back('&');
            i += 4;
        } else {
            out.push_back(c == ' ' ? '+' : c);
        }
    }
    return out;
}

// The folder of a base path: everything up to and including its last "/" ("/" when none).
std::string_view folderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "/";
    return path.substr(0, slash + 1);
}

}  // namespace

URLLink::URLLink(std::string link, std::optional<std::string> referer,
                 std::optional<std::string> cookie)
    : link(std::move(link)), referer(std::move(referer).value_or("")), cookie(std::move(cookie)) {}

std::string URLLink::validateURL(std::string_view text, std::optional<std::string_view> referer,
                                 std::optional<std::string_view> mainDocURL) {
    std::string link = unmangle(text);
    if (LinkAddress(link).hasSchemeAndHost()) return link;

    std::optional<std::string_view> baseText = referer ? referer : mainDocURL;
    if (!baseText) return link;
    LinkAddress base(*baseText);
    if (!base.hasSchemeAndHost()) return link;

    std::string out;
    out.reserve(base.scheme().size() + base.host().size() + base.path().size() + link.size() + 8);
    out.append(base.scheme()).append(":");
    // A scheme-relative reference ("//cdn.example.com/a.mp3") names its own host.
    if (link.starts_with("//")) return out.append(link);
    // The port is part of the server's identity: "http://h:8080/dir/" must not lose it. User
    // name and password of the page are not passed on to its links.
    out.append("//").append(base.host());
    if (!base.port().empty()) out.append(":").append(base.port());
    if (link.starts_with('/')) return out.append(link);
    // A query-only reference ("?file=a.mp3") addresses the page itself with another query.
    std::string_view path = base.path().empty() ? std::string_view("/") : base.path();
    out.append(link.starts_with('?') ? path : folderOf(path));
    return out.append(link);
}

bool URLLink::addToPasteboard(UI& ui, std::string_view text) {
    ui.copyToPasteboard(text);
    return true;
}

bool URLLink::blockSite(std::string_view address) {
    return LinkAddress::hostEndsWith(LinkAddress(address).host(), build::kBlockedSiteDomain);
}

bool URLLink::isYahooMovieLink(std::string_view address) {
    return address.find("/w/web/video?u=") != std::string_view::npos;
}

bool URLLink::isTubeMovieLink(std::string_view address) {
    static const std::string pattern =
        std::string(build::kVideoSiteDomain) + build::kVideoSiteMoviePath;
    return address.find(pattern) != std::string_view::npos;
}

bool URLLink::isVideoSiteHost(std::string_view host) {
    return LinkAddress::hostEndsWith(host, build::kVideoSiteDomain);
}

}  // namespace md
