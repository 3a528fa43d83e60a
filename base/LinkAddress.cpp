#include "base/LinkAddress.h"

#include "platform/Text.h"
#include "platform/Url.h"

#include <cstring>

namespace md {
namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }
char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Position of the first "?" or "#" of `text`, or its size.
std::size_t endOfPath(std::string_view text) {
    std::size_t end = text.size();
    if (const void* q = std::memchr(text.data(), '?', end))
        end = static_cast<std::size_t>(static_cast<const char*>(q) - text.data());
    if (const void* h = std::memchr(text.data(), '#', end))
        end = static_cast<std::size_t>(static_cast<const char*>(h) - text.data());
    return end;
}

// The text after the last "." of the last "/"-separated part, trailing slashes ignored.
std::string_view extensionOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    return path.substr(dot + 1);
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toUpper(c);
    return out;
}

// Takes "scheme:" off the front of `rest`; an empty view when there is none.
std::string_view takeScheme(std::string_view& rest) {
    if (rest.empty() || !isAlpha(rest[0])) return {};
    std::size_t i = 1;
    while (i < rest.size() && isSchemeChar(rest[i])) ++i;
    if (i == rest.size() || rest[i] != ':') return {};
    std::string_view scheme = rest.substr(0, i);
    rest.remove_prefix(i + 1);
    return scheme;
}

// Takes "//authority" off the front of `rest` (which follows a scheme) and splits it into host
// and port; user name and password are dropped.
void takeAuthority(std::string_view& rest, std::string_view& host, std::string_view& port) {
    if (!rest.starts_with("//")) return;
    rest.remove_prefix(2);
    // One pass: the end of the authority, its last "@", and the last ":" after it that is not
    // inside an IPv6 literal's brackets.
    std::size_t start = 0, colon = std::string_view::npos, end = 0;
    bool inBrackets = false;
    for (; end < rest.size(); ++end) {
        char c = rest[end];
        if (c == '/' || c == '?' || c == '#') break;
        if (c == '@') {
            start = end + 1;
            colon = std::string_view::npos;
            inBrackets = false;
        } else if (c == '[') {
            inBrackets = true;
        } else if (c == ']') {
            inBrackets = false;
        } else if (c == ':' && !inBrackets) {
            colon = end;
        }
    }
    std::size_t hostEnd = colon == std::string_view::npos ? end : colon;
    host = rest.substr(start, hostEnd - start);
    if (colon != std::string_view::npos) port = rest.substr(colon + 1, end - colon - 1);
    rest.remove_prefix(end);
}

}  // namespace

LinkAddress::LinkAddress(std::string_view text) {
    std::string_view rest = text;
    scheme_ = takeScheme(rest);
    // Only an address with a scheme has an authority; a relative "//host" reference is left to
    // the caller, which resolves it against a base scheme.
    if (!scheme_.empty()) takeAuthority(rest, host_, port_);
    path_ = rest.substr(0, endOfPath(rest));
    rest.remove_prefix(path_.size());
    if (rest.starts_with('?')) {
        hasQuery_ = true;
        rest.remove_prefix(1);
        query_ = rest.substr(0, rest.find('#'));
        rest.remove_prefix(query_.size());
    }
    if (rest.starts_with('#')) fragment_ = rest.substr(1);
}

bool LinkAddress::isAbsolute(std::string_view text) {
    std::string_view host, port;
    if (takeScheme(text).empty()) return false;
    takeAuthority(text, host, port);
    return !host.empty();
}

std::string LinkAddress::upperPathExtension() const {
    // ";parameters" belong to the address, not to the file name ("a.mp3;jsessionid=1").
    std::string_view path = path_.substr(0, path_.find(';'));
    if (path.find('%') == std::string_view::npos) return upperExtensionOfPath(path);
    return upperExtensionOfPath(Url::unescape(path));
}

std::string LinkAddress::upperQueryExtension() const {
    return hasQuery_ ? upperExtensionOfPath(query_) : std::string();
}

std::string LinkAddress::upperExtensionOfPath(std::string_view path) {
    return upper(extensionOf(path));
}

bool LinkAddress::hostEndsWith(std::string_view host, std::string_view domain) {
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty() || host.size() < domain.size()) return false;
    host.remove_prefix(host.size() - domain.size());
    for (size_t i = 0; i < domain.size(); ++i)
        if (asciiLower(host[i]) != domain[i]) return false;
    return true;
}

}  // namespace md
