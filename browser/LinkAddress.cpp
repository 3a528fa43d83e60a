/*
 * Splits an address in one pass of the constructor, each step cutting its part off the front of
 * what remains. Nothing is rejected: text that fits no other part ends up in the path. The
 * extension methods read the stored path or query and answer in upper case, while hostEndsWith
 * works on any host passed to it.
 */
#include "browser/LinkAddress.h"

#include "platform/Url.h"

namespace md {
namespace {

// Plain ASCII ranges, independent of the locale: the bytes of a multi-byte UTF-8 character are
// neither letters nor changed in case.
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }
char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text after the last "." of the last "/"-separated part, trailing slashes ignored.
std::string_view extensionOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // Searched after the directories are cut, so the dot in "/v1.2/file" does not count and the
    // result is empty.
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    return path.substr(dot + 1);
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toUpper(c);
    return out;
}

}  // namespace

LinkAddress::LinkAddress(std::string_view text) {
    std::string_view rest = text;
    size_t i = 0;
    // A scheme counts only when a colon ends the run of scheme characters: "/a:b" and "a/b:c" have
    // none.
    if (!rest.empty() && isAlpha(rest[0])) {
        while (i < rest.size() && isSchemeChar(rest[i])) ++i;
        if (i < rest.size() && rest[i] == ':') {
            scheme_ = rest.substr(0, i);
            rest.remove_prefix(i + 1);
        }
    }
    // Only an address with a scheme has an authority; a relative "//host" reference is left to
    // the caller, which resolves it against a base scheme.
    if (!scheme_.empty() && rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(authority.size());
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos) authority.remove_prefix(at + 1);
        size_t colon = std::string_view::npos;
        // Colons inside brackets belong to an IPv6 address: "[::1]:8080" gives host "[::1]" and
        // port "8080".
        if (authority.starts_with('[')) {
            size_t close = authority.find(']');
            if (close != std::string_view::npos && close + 1 < authority.size() &&
                authority[close + 1] == ':')
                colon = close + 1;
        } else {
            colon = authority.rfind(':');
        }
        host_ = authority.substr(0, colon);
        if (colon != std::string_view::npos) port_ = authority.substr(colon + 1);
    }
    // The path stops at whichever comes first, so "a#b?c" has a fragment "b?c" and no query.
    size_t end = rest.find_first_of("?#");
    path_ = rest.substr(0, end);
    rest.remove_prefix(path_.size());
    if (rest.starts_with('?')) {
        hasQuery_ = true;
        rest.remove_prefix(1);
        query_ = rest.substr(0, rest.find('#'));
        rest.remove_prefix(query_.size());
    }
    if (rest.starts_with('#')) fragment_ = rest.substr(1);
}

std::string LinkAddress::upperPathExtension() const {
    // ";parameters" belong to the address, not to the file name ("a.mp3;jsessionid=1").
    std::string_view path = path_.substr(0, path_.find(';'));
    if (path.find('%') == std::string_view::npos) return upperExtensionOfPath(path);
    // Decoding follows the cut at ";", so an escaped semicolon stays in the name.
    return upperExtensionOfPath(Url::unescape(path));
}

// The whole query is read as a path: "f=/x/a.mp3" gives "MP3", but "f=a.mp3&n=1" gives "MP3&N=1".
std::string LinkAddress::upperQueryExtension() const {
    return hasQuery_ ? upperExtensionOfPath(query_) : std::string();
}

std::string LinkAddress::upperExtensionOfPath(std::string_view path) {
    return upper(extensionOf(path));
}

// `domain` must be in lower case, as only the host's letters are folded. One trailing dot of the
// host is ignored.
bool LinkAddress::hostEndsWith(std::string_view host, std::string_view domain) {
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty() || host.size() < domain.size()) return false;
    host.remove_prefix(host.size() - domain.size());
    for (size_t i = 0; i < domain.size(); ++i)
        if (toLower(host[i]) != domain[i]) return false;
    return true;
}

}  // namespace md
