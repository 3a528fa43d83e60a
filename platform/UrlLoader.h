#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace md {

class CookieStore;
class HostTrust;
class RequestBody;

// Header fields in the order they were set or received. Names compare without regard to case.
class HeaderFields {
  public:
    // First value of the field; none when absent.
    std::optional<std::string> get(std::string_view name) const;
    // Every value of the field, in order (a response may carry several "Set-Cookie" fields).
    std::vector<std::string> getAll(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    // Replaces every field of that name with one field.
    void set(std::string_view name, std::string_view value);
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// What may be answered from a local cache. The loader keeps no cache of its own, so both fetch
// from the server; ReloadIgnoringCacheData also tells caches on the way ("Cache-Control:
// no-cache") not to answer for the server.
enum class CachePolicy { UseProtocolCachePolicy, ReloadIgnoringCacheData };

struct UrlRequest {
    std::string url;
    std::string method = "GET";
    HeaderFields headers;
    std::string body;
    // A body sent in pieces (bytes and opened files) in place of `body`, for uploads too large
    // to hold in memory; "Content-Length" is its length. Never changed once set: a redirect
    // that keeps the method (307, 308) sends it again from its start, one that turns the
    // request into a GET drops it.
    std::shared_ptr<const RequestBody> bodyStream;
    CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
    // Seconds without any progress (connecting, or no byte arriving) before the transfer fails
    // with kTimedOut. Not a limit on the whole transfer: a large file may take hours.
    double timeoutSeconds = 60;
    // Send the shared cookie store's cookies (unless the request sets "Cookie" itself) and keep
    // the answers' "Set-Cookie" fields in it.
    bool handleCookies = true;
    // A "Range: bytes=N-" field on an FTP address resumes at N (there are no header fields in
    // FTP); on HTTP it is sent as it is.
};

struct UrlResponse {
    // The final address, after every redirect.
    std::string url;
    // HTTP status; 0 for FTP.
    int statusCode = 0;
    // The reason phrase of the status line ("Not Found"): printable ASCII only, at most
    // kMaxStatusTextBytes; empty for FTP and for HTTP/2, which sends none.
    std::string statusText;
    HeaderFields headers;  // empty for FTP
    // Length the server announced for this answer's body; -1 when unknown.
    std::int64_t expectedContentLength = -1;
    // Lower-cased type without parameters ("video/mp4"); empty when the server named none.
    std::string mimeType;
    // The charset parameter of the type, lower-cased; empty when none.
    std::string textEncodingName;
    // From "Content-Disposition" (filename*= in UTF-8 first, then filename=), else the final
    // address's last path component, else "download". Only the last component of what the
    // server sent is kept, but it is still outside input: clean it before using it as a name.
    std::string suggestedFilename;

    static constexpr size_t kMaxStatusTextBytes = 100;

    bool isHttp() const { return statusCode != 0; }
};

// Failures as stable numbers. Retryable ones (the network let us down) are kept apart from
// final ones (the address or the server's answer is wrong).
struct UrlError {
    static constexpr int kUnknown = -1;
    static constexpr int kCancelled = -999;
    static constexpr int kBadURL = -1000;
    static constexpr int kTimedOut = -1001;
    static constexpr int kUnsupportedURL = -1002;
    static constexpr int kCannotFindHost = -1003;
    static constexpr int kCannotConnectToHost = -1004;
    static constexpr int kNetworkConnectionLost = -1005;
    static constexpr int kHTTPTooManyRedirects = -1007;
    static constexpr int kBadServerResponse = -1011;
    static constexpr int kUserCancelledAuthentication = -1012;
    static constexpr int kFileDoesNotExist = -1100;
    static constexpr int kNoPermissionsToReadFile = -1102;
    static constexpr int kSecureConnectionFailed = -1200;
    static constexpr int kServerCertificateUntrusted = -1202;
    // The machine's list of trusted certificate authorities is missing or unreadable, so no
    // server's certificate can be checked.
    static constexpr int kNoTrustedCertificates = -1210;

    int code = kUnknown;
    // For the user: one line of printable text (no control characters).
    std::string description;
    // The address the transfer was fetching when it failed (after redirects).
    std::string failingUrl;

    bool isRetryable() const;
    // The fixed English text of a code; `host` fills the certificate text.
    static std::string describe(int code, std::string_view host = {});
};

struct UrlCredential {
    std::string user;
    std::string password;
};

// A server asked for a user name and password (HTTP 401 with "WWW-Authenticate").
struct AuthChallenge {
    std::string host;
    int port = 0;
    std::string realm;
    std::string scheme;  // "Basic", "Digest", …
    std::string failingUrl;
    // How many credentials for this request were refused already.
    int previousFailureCount = 0;
    // The last credential accepted for this host and realm in this process, or the one just
    // refused.
    std::optional<UrlCredential> proposedCredential;
};

// Answers a challenge: a credential repeats the request with it (kept in memory for this host
// and realm until the process ends); none cancels, and the transfer then fails with
// kUserCancelledAuthentication. Main thread; only the first call counts.
using AuthAnswer = std::function<void(std::optional<UrlCredential>)>;

// Callbacks of one transfer, all run on the main run loop in this order: response once (after
// the redirects), data zero or more times, then finish or failure. Any callback may be empty.
struct UrlLoaderCallbacks {
    std::function<void(const UrlResponse&)> onResponse;
    std::function<void(std::string_view data)> onData;
    std::function<void()> onFinish;
    std::function<void(const UrlError&)> onFailure;
    // Without it a 401 answer is delivered as an ordinary response.
    std::function<void(const AuthChallenge&, AuthAnswer)> onChallenge;
    // While a bodyStream is sent: the bytes of it sent so far and its length. Coalesced: at
    // most one report waits on the run loop at a time, carrying the latest count.
    std::function<void(std::int64_t sent, std::int64_t total)> onSendProgress;
};

// A running transfer. Destroying it cancels the transfer. Main thread only.
class UrlConnection {
  public:
    virtual ~UrlConnection() = default;
    // After cancel() returns no callback of this transfer runs any more.
    virtual void cancel() = 0;
};

// The URL loading system: HTTP, HTTPS and FTP transfers whose callbacks arrive on the main run
// loop. Called on the main thread. Connections must not outlive the loader.
class UrlLoader {
  public:
    virtual ~UrlLoader() = default;

    // Starts at once. Always returns a connection: an address that cannot be fetched fails
    // through onFailure.
    virtual std::unique_ptr<UrlConnection> start(UrlRequest request,
                                                 UrlLoaderCallbacks callbacks) = 0;
    // Shared by every transfer of this loader.
    virtual CookieStore& cookieStore() = 0;
    // Hosts whose certificates are accepted whatever they are (setAllowsAnyHTTPSCertificate).
    virtual HostTrust& hostTrust() = 0;
};

}  // namespace md
