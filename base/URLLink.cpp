#include "base/URLLink.h"

#include "base/BuildSettings.h"
#include "base/LinkAddress.h"
#include "platform/UI.h"

namespace md {
namespace {

// "&amp;" → "&", then " " → "+", in one pass (the replacement "&" never starts a new "&amp;"
// that the first step would have seen, so one pass equals the two in order).
bool needsUnmangling(std::string_view text) {
    // Written without early exit so that the compiler can test many bytes at once.
    unsigned found = 0;
    for (char c : text) found |= static_cast<unsigned>(c == '&') | static_cast<unsigned>(c == ' ');
    return found != 0;
}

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
    std::optional<std::string_view> baseText = referer ? referer : mainDocURL;
    if (!baseText) return validateURL(text, nullptr);
    LinkAddress base(*baseText);
    return validateURL(text, &base);
}

std::string URLLink::validateURL(std::string_view text, const LinkAddress* base) {
    std::string out;
    validateURL(out, text, base);
    return out;
}

void URLLink::validateURL(std::string& out, std::string_view text, const LinkAddress* base) {
    out.clear();
    std::string unmangled;
    if (needsUnmangling(text)) {
        unmangled = unmangle(text);
        text = unmangled;
    }
    if (!base || !base->hasSchemeAndHost() || LinkAddress::isAbsolute(text)) {
        out.append(text);
        return;
    }
    out.append(base->scheme()).append(":");
    // A scheme-relative reference ("//cdn.example.com/a.mp3") names its own host.
    if (text.starts_with("//")) {
        out.append(text);
        return;
    }
    // The port is part of the server's identity: "http://h:8080/dir/" must not lose it. User
    // name and password of the page are not passed on to its links.
    out.append("//").append(base->host());
    if (!base->port().empty()) out.append(":").append(base->port());
    if (!text.starts_with('/')) {
        // A query-only reference ("?file=a.mp3") addresses the page itself with another query.
        std::string_view path = base->path().empty() ? std::string_view("/") : base->path();
        out.append(text.starts_with('?') ? path : folderOf(path));
    }
    out.append(text);
}

bool URLLink::addToPasteboard(UI& ui, std::string_view text) {
    ui.copyToPasteboard(text);
    return true;
}

bool URLLink::blockSite(std::string_view address) {
    return isBlockedHost(LinkAddress(address).host());
}

bool URLLink::isBlockedHost(std::string_view host) {
    return LinkAddress::hostEndsWith(host, build::kBlockedSiteDomain);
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
