#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace md {

class Clock;

// The process's shared cookie jar: "Set-Cookie" answers kept per domain and path the way a
// browser keeps them, and the "Cookie" text for a request. Kept in memory for the life of the
// process. Safe from any thread (the loader's worker stores and reads while screens read).
class CookieStore {
  public:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // lower case, no leading dot
        std::string path;
        bool hostOnly = true;  // no Domain attribute: only the exact host gets it
        bool secure = false;
        bool httpOnly = false;
        std::optional<double> expires;  // seconds since the epoch; none = for this session
        double creationTime = 0;
        std::uint64_t sequence = 0;  // arrival order, to order cookies created at the same time
    };

    // Limits that keep a hostile server from growing the jar without end; the oldest cookie of
    // the domain (or of the jar) makes room.
    static constexpr size_t kMaxPerDomain = 50;
    static constexpr size_t kMaxTotal = 3000;
    static constexpr size_t kMaxCookieBytes = 4096;

    explicit CookieStore(const Clock& clock);

    // Keeps the cookie of one "Set-Cookie" field received from `url`. Returns false when the
    // cookie is refused (malformed, too large, or for a domain the address does not belong
    // to). An expiry in the past deletes the stored cookie of that name, domain and path.
    bool setCookieFromHeader(std::string_view url, std::string_view setCookie);
    // "name=value; name2=value2" for a request to `url`: longer paths first, then older
    // cookies first; secure cookies only over https. Empty when none applies.
    std::string cookieHeaderFor(std::string_view url) const;

    std::vector<Cookie> cookies() const;
    void deleteAllCookies();

  private:
    void removeExpiredLocked(double now);

    const Clock& clock_;
    mutable std::mutex mutex_;  // guards cookies_ and sequence_
    std::vector<Cookie> cookies_;
    std::uint64_t sequence_ = 0;
};

}  // namespace md
