/*
 * Parses Set-Cookie text into cookies, keeps them in one vector and builds the Cookie text for
 * later requests. Each address is first reduced to scheme, lower-case host and path, and storing
 * and matching both work on that form, so they agree on hosts and folders. Reads skip expired
 * cookies without erasing them; a store that adds a new cookie erases them first. One mutex covers
 * the vector and the arrival counter.
 */
#include "platform/CookieStore.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace md {
namespace {

// Cookie attributes are padded with spaces and tabs only.
std::string_view trim(std::string_view text) { return trimmed(text, " \t"); }

bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

bool isIpAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos || host.starts_with('[')) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isdigit(c) || c == '.';
    });
}

// The host belongs to the domain: the same name, or a name below it (never for addresses).
bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    // The character before the suffix must be a dot: for example.com, a.example.com matches but
    // badexample.com does not. The size check comes first, which keeps that index in range.
    return !isIpAddress(host) && host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    // The equal case is already gone, so the request path is longer here and the index is valid.
    // Cookie path /docs covers /docs/a but not /docsearch.
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// The folder of the address's path: where a cookie without a Path attribute applies.
std::string defaultPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return "/";
    // The path /a/b gives /a, while /a gives / because its last slash is also its first character.
    size_t slash = path.rfind('/');
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

struct Target {
    std::string scheme;
    std::string host;
    std::string path;
};

std::optional<Target> targetOf(std::string_view url) {
    auto parsed = Url::parse(url);
    if (!parsed) return std::nullopt;
    Target target{parsed->scheme(), asciiLower(parsed->host()), parsed->path()};
    if (target.host.empty()) return std::nullopt;
    return target;
}

bool isExpired(const CookieStore::Cookie& cookie, double now) {
    return cookie.expires && *cookie.expires <= now;
}

}  // namespace

CookieStore::CookieStore(const Clock& clock) : clock_(clock) {}

bool CookieStore::setCookieFromHeader(std::string_view url, std::string_view setCookie) {
    auto target = targetOf(url);
    if (!target || setCookie.size() > kMaxCookieBytes) return false;

    size_t semicolon = setCookie.find(';');
    std::string_view pair = setCookie.substr(0, semicolon);
    // The first equals sign divides the pair, so a=b=c is name a with value b=c. An empty value is
    // accepted, an empty name is not.
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return false;
    Cookie cookie;
    cookie.name = trim(pair.substr(0, equals));
    cookie.value = trim(pair.substr(equals + 1));
    if (cookie.name.empty() || hasControl(cookie.name) || hasControl(cookie.value)) return false;

    double now = clock_.now();
    std::optional<double> maxAge;
    std::optional<double> expires;
    std::optional<std::string> domain;
    std::optional<std::string> path;
    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view() : setCookie.substr(semicolon + 1);
    // Takes one attribute per pass. A later valid value replaces an earlier one of the same name,
    // while unusable values and unknown names are skipped without refusing the cookie.
    while (!rest.empty()) {
        size_t next = rest.find(';');
        std::string_view attribute = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        size_t eq = attribute.find('=');
        std::string name = asciiLower(trim(attribute.substr(0, eq)));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trim(attribute.substr(eq + 1));
        if (name == "expires") {
            time_t when = curl_getdate(std::string(value).c_str(), nullptr);
            if (when != -1) expires = static_cast<double>(when);
        } else if (name == "max-age") {
            long long seconds = 0;
            std::string_view digits = value.starts_with('-') ? value.substr(1) : value;
            // Only digits after an optional minus are accepted, so 60s or +60 sets no age and
            // Expires can still apply.
            if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                               [](unsigned char c) { return std::isdigit(c); })) {
                auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), seconds);
                // On overflow from_chars leaves seconds at 0, which would read as already expired;
                // the limit value keeps the meaning of the sign.
                if (ec == std::errc::result_out_of_range)
                    seconds = value.starts_with('-') ? std::numeric_limits<long long>::min()
                                                     : std::numeric_limits<long long>::max();
                // With now at 1000, an age of 60 gives 1060. Zero or less gives -1, a time long
                // past, so the cookie is deleted below.
                maxAge = seconds <= 0 ? -1.0 : now + static_cast<double>(seconds);
            }
        } else if (name == "domain") {
            std::string_view d = value;
            if (d.starts_with('.')) d.remove_prefix(1);
            if (!d.empty()) domain = asciiLower(d);
        } else if (name == "path") {
            if (value.starts_with('/')) path = std::string(value);
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "httponly") {
            cookie.httpOnly = true;
        }
    }

    if (domain) {
        // A domain must contain the address, and one without a dot would be a whole top-level
        // domain ("com"), which no single site may set cookies for.
        if (!domainMatches(target->host, *domain)) return false;
        if (*domain != target->host && domain->find('.') == std::string::npos) return false;
        cookie.domain = *domain;
        cookie.hostOnly = false;
    } else {
        cookie.domain = target->host;
    }
    cookie.path = path ? *path : defaultPath(target->path);
    // A cookie marked secure must come over a secure connection, or a network attacker could
    // plant one that later travels to the real site.
    if (cookie.secure && target->scheme != "https") return false;
    // Max-Age wins over Expires wherever each stood in the field; with neither, the cookie has no
    // expiry.
    if (maxAge)
        cookie.expires = *maxAge;
    else if (expires)
        cookie.expires = *expires;

    // Held to the end, so the iterator found next stays valid until it is used.
    std::lock_guard lock(mutex_);
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (isExpired(cookie, now)) {
        if (same != cookies_.end()) cookies_.erase(same);
        return true;
    }
    // An update keeps the old creation time and arrival number, so the cookie's place in the
    // Cookie text and in eviction does not change. The jar does not grow, so the limits are not
    // checked.
    if (same != cookies_.end()) {
        cookie.creationTime = same->creationTime;
        cookie.sequence = same->sequence;
        *same = std::move(cookie);
        return true;
    }
    // Expired cookies go before the counting, so they cannot push out live ones. Erasing
    // invalidates iterators, but the earlier search result is no longer used from here on.
    removeExpiredLocked(now);
    cookie.creationTime = now;
    cookie.sequence = ++sequence_;
    // Yields the end iterator when nothing matches, which must not be erased; both calls below
    // follow a count that proves a match.
    auto oldestWhere = [&](auto&& predicate) {
        auto oldest = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
            if (predicate(*it) && (oldest == cookies_.end() || it->sequence < oldest->sequence))
                oldest = it;
        return oldest;
    };
    size_t inDomain =
        static_cast<size_t>(std::count_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
            return c.domain == cookie.domain;
        }));
    // One cookie is added, so removing one is enough: a full domain gives up its own oldest, which
    // also keeps the total from growing.
    if (inDomain >= kMaxPerDomain)
        cookies_.erase(oldestWhere([&](const Cookie& c) { return c.domain == cookie.domain; }));
    else if (cookies_.size() >= kMaxTotal)
        cookies_.erase(oldestWhere([](const Cookie&) { return true; }));
    cookies_.push_back(std::move(cookie));
    return true;
}

std::string CookieStore::cookieHeaderFor(std::string_view url) const {
    auto target = targetOf(url);
    if (!target) return {};
    double now = clock_.now();
    std::vector<const Cookie*> matching;
    // The lock lasts until the text is built, because the collected pointers point into the
    // vector.
    std::lock_guard lock(mutex_);
    for (const Cookie& cookie : cookies_) {
        if (isExpired(cookie, now)) continue;
        bool hostOk = cookie.hostOnly ? target->host == cookie.domain
                                      : domainMatches(target->host, cookie.domain);
        if (!hostOk || !pathMatches(target->path, cookie.path)) continue;
        if (cookie.secure && target->scheme != "https") continue;
        matching.push_back(&cookie);
    }
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->sequence < b->sequence;
    });
    std::string text;
    for (const Cookie* cookie : matching) {
        if (!text.empty()) text += "; ";
        text += cookie->name + "=" + cookie->value;
    }
    return text;
}

std::vector<CookieStore::Cookie> CookieStore::cookies() const {
    std::lock_guard lock(mutex_);
    std::vector<Cookie> live;
    double now = clock_.now();
    for (const Cookie& cookie : cookies_)
        if (!isExpired(cookie, now)) live.push_back(cookie);
    return live;
}

void CookieStore::deleteAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

// The caller must already hold the mutex, which one thread cannot lock twice.
void CookieStore::removeExpiredLocked(double now) {
    std::erase_if(cookies_, [&](const Cookie& c) { return isExpired(c, now); });
}

}  // namespace md
