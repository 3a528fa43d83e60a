/*
 * Fetches HTTP, HTTPS and FTP addresses with libcurl on one worker thread and reports back on the
 * main run loop. start() fills a CurlTransfer and pushes it as a command; the worker configures an
 * easy handle, adds it to its multi handle and drives it in run(). Redirects are followed here
 * rather than by libcurl: each address or repeated request is a hop set up afresh by startHop(),
 * and decide() settles from the header fields whether its body is delivered or discarded. Body
 * bytes cross threads through a mutex-guarded buffer, and the cancelled flag keeps later callbacks
 * from running.
 */
#include "platform/posix/CurlUrlLoader.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/Liveness.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace md {
namespace {

// Counted over the whole transfer: 16 redirects are followed and the 17th fails with
// kHTTPTooManyRedirects.
constexpr int kMaxRedirects = 16;
// libcurl's receive buffer: large reads keep the per-chunk overhead small on fast links.
constexpr long kReceiveBufferBytes = 256 * 1024;
// Undelivered data beyond this pauses the transfer until the main thread catches up.
constexpr size_t kMaxBufferedBytes = 8 * 1024 * 1024;
constexpr const char* kFallbackFilename = "download";
// Upper bound of one wait, for the network as well as for commands alone. push() ends either wait
// early, so this is not a delay that commands normally see.
constexpr int kPollMilliseconds = 1000;
constexpr const char* kNoMultiText =
    "The transfer could not be started: the network library "
    "could not be set up.";
constexpr const char* kHeaderListText =
    "The transfer could not be started: the request's header fields could not be prepared.";
constexpr const char* kConflictingLengthsText =
    "The server announced two different lengths for the file.";

bool isHttpScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }
// configure() accepts these four schemes for a hop, while redirect() insists on isHttpScheme(), so
// FTP is reachable only as the address the caller asked for.
bool isFetchableScheme(std::string_view scheme) {
    return isHttpScheme(scheme) || scheme == "ftp" || scheme == "ftps";
}

// Splits "a; b=\"x;y\"; c" at the semicolons outside quotes.
std::vector<std::string_view> splitParameters(std::string_view value) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // Inside quotes a backslash escapes the next character, so an escaped quote does not end
        // the quoted part and a semicolon after it stays in the value.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last semicolon is added even when empty, so the result has at least one
    // part and buildResponse() may call front() on it. The parts are views and live only as long
    // as the text behind `value`.
    parts.push_back(value.substr(start));
    return parts;
}

// The text of a quoted string up to its closing quote; a value whose closing quote is missing
// runs to the end rather than losing its last character.
std::string unquote(std::string_view value) {
    value = trimmed(value);
    if (value.empty() || value.front() != '"') return std::string(value);
    std::string out;
    for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
        // A backslash is dropped and the character after it taken as it is. One at the very end
        // has nothing to escape and is kept.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out.push_back(value[i]);
    }
    return out;
}

// Latin-1 byte values equal the first 256 code points, so each byte from 0x80 up becomes two UTF-8
// bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The "filename*" (charset'language'percent-encoded) or "filename" parameter.
std::string filenameFromDisposition(std::string_view disposition) {
    std::optional<std::string> extended;
    std::optional<std::string> plain;
    for (std::string_view part : splitParameters(disposition)) {
        size_t eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name = asciiLower(trimmed(part.substr(0, eq)));
        std::string_view value = trimmed(part.substr(eq + 1));
        if (name == "filename*") {
            // For UTF-8'en'a%20b.txt the quotes are found at 5 and 8, the charset is what stands
            // before the first, the language between them is skipped, and the rest decodes to "a
            // b.txt". With fewer than two quotes the parameter is ignored.
            size_t first = value.find('\'');
            size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
            if (second == std::string_view::npos) continue;
            std::string charset = asciiLower(value.substr(0, first));
            std::string decoded = Url::unescape(unquote(value.substr(second + 1)));
            // Another charset leaves `extended` unset, so the plain "filename" is used instead of
            // bytes read in the wrong encoding.
            if (charset == "utf-8")
                extended = decoded;
            else if (charset == "iso-8859-1")
                extended = latin1ToUtf8(decoded);
        } else if (name == "filename") {
            plain = unquote(value);
        }
    }
    // The extended form wins wherever it stands in the field. Cutting after the last slash or
    // backslash can leave nothing, as with "dir/"; buildResponse() then falls back to the address.
    std::string name = extended ? *extended : plain.value_or("");
    size_t separator = name.find_last_of("/\\");
    if (separator != std::string::npos) name.erase(0, separator + 1);
    return name;
}

// The choice of group has effects beyond the text: UrlError::isRetryable() accepts kTimedOut,
// kCannotConnectToHost, kNetworkConnectionLost and kCannotFindHost, so moving a libcurl code into
// or out of these changes whether the failure counts as retryable.
int errorCodeFor(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return UrlError::kUnsupportedURL;
        case CURLE_URL_MALFORMAT:
            return UrlError::kBadURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return UrlError::kCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return UrlError::kCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT:
            return UrlError::kTimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
            return UrlError::kServerCertificateUntrusted;
        case CURLE_SSL_CACERT_BADFILE:
            return UrlError::kNoTrustedCertificates;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return UrlError::kSecureConnectionFailed;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return UrlError::kNetworkConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS:
            return UrlError::kHTTPTooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
        case CURLE_BAD_DOWNLOAD_RESUME:
        case CURLE_FTP_COULDNT_USE_REST:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_COULDNT_RETR_FILE:
            return UrlError::kBadServerResponse;
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return UrlError::kFileDoesNotExist;
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_LOGIN_DENIED:
            return UrlError::kNoPermissionsToReadFile;
        // makeError() shows libcurl's own message for kUnknown, so a code without a mapping still
        // tells the user something specific.
        default:
            return UrlError::kUnknown;
    }
}

// Text from outside (a server's reason phrase, libcurl's message quoting a server) as it may be
// shown on a row or a terminal: printable ASCII only, so no escape sequence gets through.
std::string printable(std::string_view text, size_t limit) {
    std::string out;
    for (char c : text) {
        // The limit counts kept characters before the trim, so the result may be shorter. Bytes
        // outside the range are dropped without a substitute.
        if (out.size() >= limit) break;
        if (c >= 0x20 && c < 0x7F) out.push_back(c);
    }
    return std::string(trimmed(out));
}

// The detail is shown only with kUnknown; every other code keeps its fixed text and ignores it. An
// address that does not parse leaves the host empty, which matters only to the certificate text.
UrlError makeError(int code, const std::string& url, std::string_view detail = {}) {
    UrlError error;
    error.code = code;
    std::string host;
    if (auto parsed = Url::parse(url)) host = parsed->host();
    std::string shownDetail = printable(detail, 200);
    error.description = code == UrlError::kUnknown && !shownDetail.empty()
                            ? shownDetail
                            : UrlError::describe(code, host);
    error.failingUrl = url;
    return error;
}

// Two different lengths leave open where the body ends: whichever one libcurl believes, the
// file could come out cut short or with bytes that are not part of it. Repeats of one value
// (also as a comma-separated list) are harmless.
bool hasConflictingLengths(const HeaderFields& headers) {
    std::optional<std::string_view> seen;
    // `seen` is a view into these strings, so they have to stay in a variable that outlives the
    // loop.
    std::vector<std::string> values = headers.getAll("Content-Length");
    for (const std::string& value : values) {
        std::string_view rest = value;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string_view item = trimmed(rest.substr(0, comma));
            // The items are compared as text, not as numbers: "100, 100" passes, "100, 200"
            // conflicts, and so does "100" beside "0100".
            if (seen && *seen != item) return true;
            seen = item;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

// scheme://host:port, the unit that may see the caller's own "Cookie" and "Authorization".
std::string originOf(const Url& url) {
    int port = url.port();
    return url.scheme() + "://" + asciiLower(url.host()) + ":" + std::to_string(port);
}

// Refuses empty names and names with a space, control character, colon or non-ASCII byte. A colon
// or line break in a name could otherwise begin a different field. The unsigned parameter makes
// bytes above 0x7F compare as large values, not negative ones.
bool isFieldName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return c > 0x20 && c < 0x7F && c != ':';
    });
}

// Zero bytes go too, because the finished line is handed to libcurl as a C string and would be cut
// there. "a", CR, LF, "B: c" comes out as "aB: c", one value.
std::string withoutLineBreaks(std::string_view value) {
    std::string out;
    for (char c : value)
        if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
    return out;
}

// The realm parameter of a "WWW-Authenticate" value: quoted (with escapes) or a plain token.
std::string realmOf(std::string_view challenge) {
    std::string lowered = asciiLower(challenge);
    // The position found in the lowered copy is used on the original text, which keeps the realm's
    // own case. The 6 skips "realm=".
    size_t at = lowered.find("realm=");
    if (at == std::string::npos) return {};
    std::string_view rest = challenge.substr(at + 6);
    // An unquoted realm ends at the next comma: realm=files, charset=x gives "files".
    if (rest.empty() || rest.front() != '"')
        return std::string(trimmed(rest.substr(0, rest.find(','))));
    std::string realm;
    // Escapes are undone as in unquote(), so a realm with escaped quotes inside comes out with
    // plain ones. A missing closing quote takes the rest of the text.
    for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        realm.push_back(rest[i]);
    }
    return realm;
}

// Shared by all loaders of the process, since curl_global_init() sets up state that belongs to the
// whole process.
std::once_flag globalInit;

}  // namespace

// One transfer, shared by the connection handle (main thread), the worker and the tasks posted
// to the main thread. Fields are grouped by the thread that owns them.
struct CurlTransfer {
    // Undecided holds until the hop's answer is judged. Deliver passes the body to the caller;
    // Discard reads and drops it, so that the hop can end normally and another one follow.
    enum class Mode { Undecided, Deliver, Discard };
    // What finished() does once a hop has ended without an error; decide() sets it along with
    // Discard, and Finish is the default of a new hop.
    enum class HopEnd { Finish, Redirect, Challenge };

    // Set when the caller cancels; read by every thread.
    std::atomic<bool> cancelled{false};

    // Main thread only.
    UrlLoaderCallbacks callbacks;
    // Trades places with `pending` under the lock, so onData can read it without holding the mutex
    // and without a copy.
    std::string delivering;

    // Worker only.
    CurlUrlLoader::Worker* worker = nullptr;
    UrlRequest request;
    // Set once in start() and compared on each HTTP hop. The caller's own "Cookie" and
    // "Authorization" go out only where the two match.
    std::string originalOrigin;
    // The address of the current hop. configure() replaces it with its normalised form, and
    // responses, cookies and errors refer to it.
    std::string currentUrl;
    bool http = false;
    // Copied from the callbacks before the first command is pushed, so the worker need not read
    // `callbacks`, which belongs to the main thread.
    bool wantsChallenge = false;
    int redirects = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // libcurl keeps a pointer to this buffer, as it does to the transfer itself for the callbacks,
    // so the transfer must live at least as long as its easy handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HeaderFields hopHeaders;
    int blockStatus = 0;
    std::string blockStatusText;
    Mode mode = Mode::Undecided;
    HopEnd hopEnd = HopEnd::Finish;
    // The last answer to a challenge. While it is set, a 401 may be just the first half of
    // libcurl's own login round trip.
    std::optional<UrlCredential> credential;
    int authFailures = 0;
    // In the multi handle, so a failure of the multi handle ends it.
    bool inMulti = false;
    // Set when the worker refuses the answer itself; the transfer then ends with it.
    std::optional<UrlError> refusal;

    // Shared between the worker and the main thread, guarded by `mutex`.
    std::mutex mutex;
    // Non-empty exactly while a flush is posted: onWrite() sets both together and deliverPending()
    // resets both. A paused transfer therefore has a task on the way that will resume it.
    std::string pending;
    bool flushPosted = false;
    bool pausedForBackpressure = false;

    // The easy handle goes first because it may still point at the header list. By now it must be
    // out of the multi handle, which holds because transfers_ owns the transfer until detach().
    ~CurlTransfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }
};

// Owns the thread, the multi handle and the transfers in progress. The main thread talks to it
// through push(); results go back as tasks through post(). Apart from the mutex-guarded members,
// the mutable state is the worker's own while the thread runs.
class CurlUrlLoader::Worker {
  public:
    Worker(RunLoop& loop, CookieStore& cookies, HostTrust& trust,
           std::string certificateAuthorities, CurlSimulatedFailures failures);
    ~Worker();

    // Commands are handled in the order they were pushed. By the time one is handled the transfer
    // may have ended, so all but Add look it up in transfers_ first.
    enum class Kind { Add, Cancel, Unpause, Retry };
    void push(Kind kind, std::shared_ptr<CurlTransfer> transfer,
              std::optional<UrlCredential> credential = std::nullopt);

    // Main thread: hands the buffered data to the caller.
    void deliverPending(const std::shared_ptr<CurlTransfer>& transfer);

    // Static because libcurl takes plain function pointers; `context` is the CurlTransfer that
    // configure() registered. Both run on the worker thread, inside curl_multi_perform() or
    // curl_easy_pause().
    static size_t onHeader(char* buffer, size_t size, size_t count, void* context);
    static size_t onWrite(char* buffer, size_t size, size_t count, void* context);

  private:
    struct Command {
        Kind kind;
        std::shared_ptr<CurlTransfer> transfer;
        std::optional<UrlCredential> credential;
    };

    void run();
    // Waits for the next command, or at most one poll interval.
    void waitForCommands();
    void handle(Command& command);
    void startHop(const std::shared_ptr<CurlTransfer>& transfer);
    // False means `error` is filled in and the handle must not be started.
    bool configure(CurlTransfer& transfer, UrlError& error);
    void decide(CurlTransfer& transfer);
    void finished(CURL* easy, CURLcode result);
    void redirect(const std::shared_ptr<CurlTransfer>& transfer);
    void challenge(const std::shared_ptr<CurlTransfer>& transfer);
    void detach(const std::shared_ptr<CurlTransfer>& transfer);
    void removeFromMulti(CurlTransfer& transfer);
    // Ends every transfer in the multi handle after a failure of the multi handle itself.
    void failAll(const char* what, CURLMcode code);
    void postResponse(const std::shared_ptr<CurlTransfer>& transfer, UrlResponse response);
    void postFinish(const std::shared_ptr<CurlTransfer>& transfer);
    void postFailure(const std::shared_ptr<CurlTransfer>& transfer, UrlError error);
    std::shared_ptr<CurlTransfer> find(CurlTransfer* raw) const;
    // Posts to the main thread a task that is dropped once the loader is gone.
    void post(std::function<void()> task);
    UrlResponse buildResponse(CurlTransfer& transfer);
    static std::string spaceKey(const std::string& host, int port, const std::string& realm);

    RunLoop& loop_;
    Liveness alive_;
    CookieStore& cookies_;
    HostTrust& trust_;
    const std::string certificateAuthorities_;
    const CurlSimulatedFailures failures_;
    // Null when it could not be created. While the thread runs, the main thread may use it only
    // for curl_multi_wakeup(), the one multi call libcurl allows from another thread.
    CURLM* multi_ = nullptr;

    std::mutex mutex_;  // guards commands_, stopping_, credentials_
    // Wakes the worker when waiting on the network failed, so a broken multi handle does not
    // turn the loop into a spin.
    std::condition_variable wake_;
    std::deque<Command> commands_;
    bool stopping_ = false;
    // Keyed by spaceKey() and kept in memory only. Written on the main thread when a challenge is
    // answered, read on the worker to propose a login for a later one.
    std::map<std::string, UrlCredential> credentials_;

    // Worker only: the transfers that hold an easy handle, whether in the multi or waiting.
    std::map<CurlTransfer*, std::shared_ptr<CurlTransfer>> transfers_;
    std::thread thread_;
};

namespace {

class CurlConnection final : public UrlConnection {
  public:
    CurlConnection(CurlUrlLoader::Worker& worker, std::shared_ptr<CurlTransfer> transfer)
        : worker_(worker), transfer_(std::move(transfer)) {}
    ~CurlConnection() override { cancel(); }

    void cancel() override {
        // The flag silences the callbacks at once, since the posted tasks test it on this same
        // thread; the command merely releases the network side later. Finish and failure set the
        // flag as well, so cancelling an ended transfer pushes nothing.
        if (!transfer_->cancelled.exchange(true))
            worker_.push(CurlUrlLoader::Worker::Kind::Cancel, transfer_);
    }

  private:
    CurlUrlLoader::Worker& worker_;
    std::shared_ptr<CurlTransfer> transfer_;
};

}  // namespace

CurlUrlLoader::Worker::Worker(RunLoop& loop, CookieStore& cookies, HostTrust& trust,
                              std::string certificateAuthorities, CurlSimulatedFailures failures)
    : loop_(loop),
      cookies_(cookies),
      trust_(trust),
      certificateAuthorities_(std::move(certificateAuthorities)),
      failures_(failures) {
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Without a multi handle the worker still runs: each transfer then fails when it starts.
    multi_ = failures_.multiInit ? nullptr : curl_multi_init();
    // Started last, because run() reads the members set above without a lock.
    thread_ = std::thread([this] { run(); });
}

// Works in a fixed order: silence the tasks already posted, stop and join the thread, and only
// then touch transfers_, which belongs to the worker until the join. Easy handles leave the multi
// handle before it is cleaned up.
CurlUrlLoader::Worker::~Worker() {
    alive_.end();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The worker may be in either of its two waits, on the condition variable or in
    // curl_multi_poll(), so both are woken.
    wake_.notify_one();
    if (multi_) curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& [raw, transfer] : transfers_) {
        // Some tasks or connections may still share these transfers. With the flag set, a later
        // cancel() on them does not reach for the worker.
        transfer->cancelled = true;
        removeFromMulti(*transfer);
    }
    for (auto& command : commands_) command.transfer->cancelled = true;
    transfers_.clear();
    commands_.clear();
    if (multi_) curl_multi_cleanup(multi_);
}

void CurlUrlLoader::Worker::push(Kind kind, std::shared_ptr<CurlTransfer> transfer,
                                 std::optional<UrlCredential> credential) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({kind, std::move(transfer), std::move(credential)});
    }
    wake_.notify_one();
    // A wakeup sent while the worker is not polling makes its next curl_multi_poll() return at
    // once, so a command pushed between the swap in run() and the poll does not wait out the
    // interval.
    if (multi_) curl_multi_wakeup(multi_);
}

void CurlUrlLoader::Worker::run() {
    for (;;) {
        std::deque<Command> batch;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Taking the whole queue lets the commands run without the lock, so push() on the main
            // thread does not wait for libcurl.
            batch.swap(commands_);
        }
        for (auto& command : batch) handle(command);
        if (!multi_) {
            waitForCommands();
            continue;
        }
        int running = 0;
        CURLMcode performed =
            failures_.perform ? CURLM_INTERNAL_ERROR : curl_multi_perform(multi_, &running);
        // After this the multi handle holds no transfers, but the loop goes on and later ones may
        // still be added.
        if (performed != CURLM_OK) failAll("The transfer stopped", performed);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            // The result is read before finished() runs, because removing the handle from the
            // multi invalidates the message.
            if (message->msg == CURLMSG_DONE) finished(message->easy_handle, message->data.result);
        }
        CURLMcode polled = failures_.poll
                               ? CURLM_INTERNAL_ERROR
                               : curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
        if (polled != CURLM_OK) {
            failAll("The transfer stopped", polled);
            waitForCommands();
        }
    }
}

void CurlUrlLoader::Worker::waitForCommands() {
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock, so a command or stop request that arrived before the
    // wait ends it immediately.
    wake_.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds),
                   [this] { return stopping_ || !commands_.empty(); });
}

void CurlUrlLoader::Worker::failAll(const char* what, CURLMcode code) {
    // Collected first because detach() erases from the map being walked. Transfers waiting for a
    // login answer are not in the multi handle and are left alone.
    std::vector<std::shared_ptr<CurlTransfer>> ended;
    for (const auto& [raw, transfer] : transfers_)
        if (transfer->inMulti) ended.push_back(transfer);
    for (const auto& transfer : ended) {
        detach(transfer);
        postFailure(transfer, makeError(UrlError::kUnknown, transfer->currentUrl,
                                        std::string(what) + ": " + curl_multi_strerror(code)));
    }
}

void CurlUrlLoader::Worker::post(std::function<void()> task) {
    // The task uses `this` only after the check. The check cannot go stale in between, since the
    // tasks run on the main thread, where the loader is also destroyed.
    loop_.post([alive = alive_.watch(), task = std::move(task)] {
        if (alive) task();
    });
}

// Null for a transfer that has been detached. Otherwise the shared pointer returned keeps it alive
// even if the caller detaches it next.
std::shared_ptr<CurlTransfer> CurlUrlLoader::Worker::find(CurlTransfer* raw) const {
    auto it = transfers_.find(raw);
    return it == transfers_.end() ? nullptr : it->second;
}

void CurlUrlLoader::Worker::handle(Command& command) {
    auto& transfer = command.transfer;
    switch (command.kind) {
        case Kind::Add:
            // A transfer cancelled before its turn never gets a handle, and the Cancel command
            // behind it then finds nothing to detach.
            if (!transfer->cancelled) startHop(transfer);
            break;
        case Kind::Cancel:
            if (find(transfer.get())) detach(transfer);
            break;
        case Kind::Unpause:
            // onWrite() asked for the pause on this same thread, so the pause is in effect by the
            // time the command is read. The transfer may have ended since, hence the lookup.
            if (find(transfer.get()) && !transfer->cancelled)
                curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
            break;
        case Kind::Retry:
            if (find(transfer.get()) && !transfer->cancelled) {
                // Replaces a refused credential. configure() hands it to libcurl on the new hop,
                // which repeats the current address rather than the first one.
                transfer->credential = std::move(command.credential);
                startHop(transfer);
            }
            break;
    }
}

void CurlUrlLoader::Worker::removeFromMulti(CurlTransfer& transfer) {
    if (transfer.inMulti) curl_multi_remove_handle(multi_, transfer.easy);
    transfer.inMulti = false;
}

// The argument must not be a reference to the map's own pointer: erasing would destroy it while
// callers still use the transfer for postFailure().
void CurlUrlLoader::Worker::detach(const std::shared_ptr<CurlTransfer>& transfer) {
    removeFromMulti(*transfer);
    transfers_.erase(transfer.get());
}

void CurlUrlLoader::Worker::startHop(const std::shared_ptr<CurlTransfer>& transfer) {
    // On a redirect the finished handle is still in the multi, and it has to leave before it is
    // reset and added again.
    removeFromMulti(*transfer);
    // Registered before anything can fail or run, because the libcurl callbacks and detach() rely
    // on the entry. A repeated hop just overwrites it with the same pointer.
    transfers_[transfer.get()] = transfer;
    UrlError error;
    if (!configure(*transfer, error)) {
        detach(transfer);
        postFailure(transfer, std::move(error));
        return;
    }
    // A transfer that cannot join the multi handle would never end: it fails instead.
    CURLMcode added = !multi_               ? CURLM_BAD_HANDLE
                      : failures_.addHandle ? CURLM_OUT_OF_MEMORY
                                            : curl_multi_add_handle(multi_, transfer->easy);
    if (added != CURLM_OK) {
        detach(transfer);
        std::string detail =
            multi_ ? std::string("The transfer could not be started: ") + curl_multi_strerror(added)
                   : std::string(kNoMultiText);
        postFailure(transfer, makeError(UrlError::kUnknown, transfer->currentUrl, detail));
        return;
    }
    transfer->inMulti = true;
}

// Runs for each hop. Nothing of the previous hop may leak into the next, so the handle is reset
// and the per-hop fields cleared before the options are set again.
bool CurlUrlLoader::Worker::configure(CurlTransfer& t, UrlError& error) {
    auto url = Url::parse(t.currentUrl);
    if (!url || url->host().empty()) {
        error = makeError(UrlError::kBadURL, t.currentUrl);
        return false;
    }
    std::string scheme = url->scheme();
    if (!isFetchableScheme(scheme)) {
        error = makeError(UrlError::kUnsupportedURL, t.currentUrl);
        return false;
    }
    if (!t.easy) t.easy = curl_easy_init();
    if (!t.easy) {
        error = makeError(UrlError::kUnknown, t.currentUrl);
        return false;
    }
    CURL* easy = t.easy;
    // The reset makes the handle forget the old header list, which may then be freed; it keeps
    // open connections, so a hop to the same server can reuse one.
    curl_easy_reset(easy);
    if (t.headerList) curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
    t.http = isHttpScheme(scheme);
    t.hopHeaders = HeaderFields();
    t.mode = CurlTransfer::Mode::Undecided;
    t.hopEnd = CurlTransfer::HopEnd::Finish;
    t.refusal.reset();
    t.errorBuffer[0] = '\0';
    t.currentUrl = url->string();

    curl_easy_setopt(easy, CURLOPT_URL, t.currentUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
    // Keeps libcurl from using signals for time-outs, which do not work in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Without this, a proxy's answer to CONNECT would reach onHeader() and could be taken for the
    // server's own.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Each redirect comes back to redirect() instead, so the scheme check, cookies, certificate
    // trust and origin rule are applied to the new address too.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // The time-out is an idle limit: connecting, or a whole period without one byte arriving.
    double timeout = t.request.timeoutSeconds > 0 ? t.request.timeoutSeconds : 60;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // One byte per second over this many seconds is the least that keeps the transfer going. The
    // option takes whole seconds and 0 would switch it off: 0.4 rounds to 0 and is raised to 1,
    // while the connect limit stays at 400 ms.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, std::lround(timeout)));

    if (!certificateAuthorities_.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, certificateAuthorities_.c_str());
    // Asked for the host of this hop. The reset turned verification back on, so an exception for
    // one host does not carry over to the host it redirects to.
    if (trust_.allowsAnyCertificate(url->host())) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    }

    // A copy, so what is removed or added below concerns this hop alone. If a chain leads back to
    // the original origin, the caller's cookie is sent there again.
    HeaderFields headers = t.request.headers;
    if (!t.http) {
        // FTP has no header fields; a byte range becomes a restart offset.
        if (auto range = headers.get("Range"); range && range->starts_with("bytes=")) {
            // The number ends at the first non-digit: "bytes=500-" resumes at 500. "bytes=0-"
            // gives 0 and "bytes=-500" a negative number, and both leave the transfer starting at
            // the beginning.
            curl_off_t offset = std::strtoll(range->c_str() + 6, nullptr, 10);
            if (offset > 0) curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, offset);
        }
        return true;
    }

    const std::string& method = t.request.method;
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST" || !t.request.body.empty()) {
            // The size is set before the body because COPYPOSTFIELDS copies that many bytes;
            // without it the copy would stop at the first zero byte. A POST with an empty body
            // still goes through here and stays a POST.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t.request.body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, t.request.body.c_str());
        }
        // Changes just the word in the request line: a PUT with a body is sent like a POST, a
        // DELETE without one like a GET.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The caller's own cookie and credentials are meant for the address it asked for, not for
    // whatever other site a redirect leads to.
    if (originOf(*url) != t.originalOrigin) {
        headers.remove("Cookie");
        headers.remove("Authorization");
    }
    // Tested after the removal above, so on a foreign origin the store's cookies for that address
    // take the place of the caller's own.
    if (t.request.handleCookies && !headers.has("Cookie")) {
        std::string stored = cookies_.cookieHeaderFor(t.currentUrl);
        if (!stored.empty()) headers.set("Cookie", stored);
    }
    if (t.request.cachePolicy == CachePolicy::ReloadIgnoringCacheData) {
        if (!headers.has("Cache-Control")) headers.set("Cache-Control", "no-cache");
        if (!headers.has("Pragma")) headers.set("Pragma", "no-cache");
    }
    // Goes into the list as an empty value, which the loop below turns into the removing form.
    if (!headers.has("Expect")) headers.set("Expect", "");
    // "Name;" is libcurl's way of sending a field with an empty value; "Name:" removes one of
    // its own (the "Expect: 100-continue" round trip).
    for (const auto& [rawName, rawValue] : headers.all()) {
        // Values come from pages and servers (referer, cookies): a line break in one must not
        // start a field of its own.
        if (!isFieldName(rawName)) continue;
        const std::string& name = rawName;
        std::string value = withoutLineBreaks(rawValue);
        // "Accept" with "text/html" gives "Accept: text/html", an empty "X-Note" gives "X-Note;",
        // and an empty "Expect" gives "Expect:".
        std::string line =
            value.empty() ? name + (name == "Expect" ? ":" : ";") : name + ": " + value;
        // On failure libcurl leaves the list as it was; the transfer keeps it until it ends.
        curl_slist* longer =
            failures_.headerList ? nullptr : curl_slist_append(t.headerList, line.c_str());
        if (!longer) {
            error = makeError(UrlError::kUnknown, t.currentUrl, kHeaderListText);
            return false;
        }
        t.headerList = longer;
    }
    // libcurl does not copy this list, which is why the transfer owns it until the next reset or
    // its own end.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);

    if (t.credential) {
        // Lets libcurl choose among the schemes the server offers. It has to see a 401 first to
        // know them, so a hop with a credential can bring two answers; onHeader() allows for that.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        curl_easy_setopt(easy, CURLOPT_USERNAME, t.credential->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, t.credential->password.c_str());
    }
    return true;
}

size_t CurlUrlLoader::Worker::onHeader(char* buffer, size_t size, size_t count, void* context) {
    auto& t = *static_cast<CurlTransfer*>(context);
    size_t length = size * count;
    // For FTP these lines are server replies, not fields. The response is then decided by the
    // first data byte or at the end.
    if (!t.http) return length;
    std::string_view line(buffer, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // Every status line (interim answers, libcurl's own authentication round trips) starts
        // the fields afresh; a decision not yet acted on is taken again for the new answer.
        t.hopHeaders = HeaderFields();
        t.blockStatus = 0;
        t.blockStatusText.clear();
        size_t space = line.find(' ');
        if (space != std::string_view::npos && space + 4 <= line.size()) {
            // In "HTTP/1.1 404 Not Found" the space is at 8, the digits run from 9 up to 12 and
            // the phrase starts at 13. A status line without a phrase leaves the text empty.
            std::from_chars(line.data() + space + 1, line.data() + space + 4, t.blockStatus);
            if (space + 5 <= line.size())
                t.blockStatusText =
                    printable(line.substr(space + 5), UrlResponse::kMaxStatusTextBytes);
        }
        // Deliver is left as it is, since that response has already been posted and must not be
        // reported twice.
        if (t.mode == CurlTransfer::Mode::Discard) {
            t.mode = CurlTransfer::Mode::Undecided;
            t.hopEnd = CurlTransfer::HopEnd::Finish;
        }
    } else if (line.empty()) {
        // The end of a final answer's fields: report the response now rather than with the
        // first byte of the body, which may be long in coming. A refusal that libcurl is about
        // to answer with the credential it holds is decided once the retry's answer is known.
        bool retrying = t.blockStatus == 401 && t.credential;
        // Interim answers such as 100 are below 200 and pass by. If a 401 held back here turns out
        // to be final, onWrite() decides it at the first body byte, or finished() when there is no
        // body.
        if (t.blockStatus >= 200 && t.mode == CurlTransfer::Mode::Undecided && !retrying)
            t.worker->decide(t);
        // Any count but `length` makes libcurl abort the transfer; finished() then reports the
        // refusal instead of the resulting write error.
        if (t.refusal) return 0;
    } else {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            t.hopHeaders.add(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return length;
}

size_t CurlUrlLoader::Worker::onWrite(char* buffer, size_t size, size_t count, void* context) {
    auto& t = *static_cast<CurlTransfer*>(context);
    size_t length = size * count;
    if (t.cancelled) return 0;
    // Reached undecided by FTP transfers, and by a 401 whose credential was refused.
    if (t.mode == CurlTransfer::Mode::Undecided) t.worker->decide(t);
    if (t.refusal) return 0;
    if (t.mode == CurlTransfer::Mode::Discard) return length;
    bool post = false;
    {
        std::lock_guard lock(t.mutex);
        // Tested before the append, so the buffer can pass the limit by one chunk. libcurl keeps
        // the refused chunk and offers it again after the pause, so no bytes are lost.
        if (t.pending.size() >= kMaxBufferedBytes) {
            t.pausedForBackpressure = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t.pending.append(buffer, length);
        // One posted task serves all chunks that arrive until it runs, so a fast link does not
        // flood the run loop.
        post = !t.flushPosted;
        t.flushPosted = true;
    }
    if (post) {
        Worker* worker = t.worker;
        // The task holds a shared pointer, so the transfer outlives it even if it is detached
        // meanwhile. The lookup succeeds because a handle leaves the multi before its entry is
        // erased.
        auto shared = worker->find(&t);
        worker->post([worker, shared] { worker->deliverPending(shared); });
    }
    return length;
}

// Judges the answer of one hop. The order of the tests matters: a followed redirect or a login
// question is not delivered, so its announced lengths are not examined.
void CurlUrlLoader::Worker::decide(CurlTransfer& t) {
    long status = 0;
    if (t.http) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // Cookies are stored before the outcome is known, so one set by a redirect or a 401 is already
    // there when configure() builds the next hop.
    if (t.http && t.request.handleCookies) {
        for (const std::string& value : t.hopHeaders.getAll("Set-Cookie"))
            cookies_.setCookieFromHeader(t.currentUrl, value);
    }
    bool isRedirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // A redirect status without "Location" leads nowhere and is delivered as an ordinary response
    // with its body.
    if (t.http && isRedirect && t.hopHeaders.has("Location")) {
        t.mode = CurlTransfer::Mode::Discard;
        t.hopEnd = CurlTransfer::HopEnd::Redirect;
    } else if (t.http && status == 401 && t.wantsChallenge &&
               t.hopHeaders.has("WWW-Authenticate")) {
        t.mode = CurlTransfer::Mode::Discard;
        t.hopEnd = CurlTransfer::HopEnd::Challenge;
    } else if (t.http && hasConflictingLengths(t.hopHeaders)) {
        t.mode = CurlTransfer::Mode::Discard;
        t.refusal = makeError(UrlError::kBadServerResponse, t.currentUrl);
        t.refusal->description = kConflictingLengthsText;
    } else {
        // The mode is set together with the post, so the later calls from onWrite() and finished()
        // do not post the response again.
        t.mode = CurlTransfer::Mode::Deliver;
        postResponse(find(&t), buildResponse(t));
    }
}

UrlResponse CurlUrlLoader::Worker::buildResponse(CurlTransfer& t) {
    UrlResponse response;
    response.url = t.currentUrl;
    if (t.http) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        response.statusCode = static_cast<int>(status);
        response.statusText = t.blockStatusText;
        response.headers = t.hopHeaders;
    }
    curl_off_t length = -1;
    // libcurl reports -1 for an unknown length, which is also what the response uses.
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        response.expectedContentLength = length;
    char* type = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        // The text belongs to the easy handle and the parts are views into it, so everything kept
        // is copied. 'Text/HTML; Charset="UTF-8"' gives "text/html" and "utf-8".
        std::vector<std::string_view> parts = splitParameters(type);
        response.mimeType = asciiLower(trimmed(parts.front()));
        for (size_t i = 1; i < parts.size(); ++i) {
            size_t eq = parts[i].find('=');
            if (eq != std::string_view::npos &&
                asciiLower(trimmed(parts[i].substr(0, eq))) == "charset")
                response.textEncodingName = asciiLower(unquote(parts[i].substr(eq + 1)));
        }
    }
    if (auto disposition = response.headers.get("Content-Disposition"))
        response.suggestedFilename = filenameFromDisposition(*disposition);
    if (response.suggestedFilename.empty()) {
        if (auto url = Url::parse(t.currentUrl)) {
            std::string last = url->lastPathComponent();
            // "/" stands for the root and is no usable name.
            if (last != "/") response.suggestedFilename = last;
        }
    }
    if (response.suggestedFilename.empty()) response.suggestedFilename = kFallbackFilename;
    return response;
}

void CurlUrlLoader::Worker::finished(CURL* easy, CURLcode result) {
    CurlTransfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    std::shared_ptr<CurlTransfer> transfer = find(raw);
    // The handle still has to leave the multi, or it would stay there with no owner.
    if (!transfer) {
        curl_multi_remove_handle(multi_, easy);
        return;
    }
    if (transfer->cancelled) {
        detach(transfer);
        return;
    }
    // Covers answers that ended without a body byte, such as an empty FTP file. After an error
    // there is no decision, so a failure before any answer reports no response first.
    if (transfer->mode == CurlTransfer::Mode::Undecided && result == CURLE_OK) decide(*transfer);
    // Tested before the result, because a refusal aborts the transfer and would otherwise show up
    // as a write error.
    if (transfer->refusal) {
        detach(transfer);
        postFailure(transfer, *transfer->refusal);
        return;
    }
    if (result != CURLE_OK) {
        // Copied into a string while the handle still exists. libcurl does not fill the buffer for
        // every error, hence the general text as a substitute.
        std::string detail =
            transfer->errorBuffer[0] ? transfer->errorBuffer : curl_easy_strerror(result);
        UrlError error = makeError(errorCodeFor(result), transfer->currentUrl, detail);
        detach(transfer);
        postFailure(transfer, std::move(error));
        return;
    }
    switch (transfer->hopEnd) {
        case CurlTransfer::HopEnd::Redirect:
            redirect(transfer);
            break;
        case CurlTransfer::HopEnd::Challenge:
            challenge(transfer);
            break;
        case CurlTransfer::HopEnd::Finish:
            // Detached first, so the network side is released even if the main loop is slow to run
            // the task.
            detach(transfer);
            postFinish(transfer);
            break;
    }
}

void CurlUrlLoader::Worker::redirect(const std::shared_ptr<CurlTransfer>& transfer) {
    CurlTransfer& t = *transfer;
    char* target = nullptr;
    // libcurl has already resolved "Location" against the current address. The text belongs to the
    // handle, so it is copied below before startHop() resets it.
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &target);
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // The count goes up before the comparison, and a login retry does not reset it. Without a
    // target the answer itself is at fault, hence the other code.
    if (++t.redirects > kMaxRedirects || !target) {
        detach(transfer);
        postFailure(transfer, makeError(target ? UrlError::kHTTPTooManyRedirects
                                               : UrlError::kBadServerResponse,
                                        t.currentUrl));
        return;
    }
    std::string next = target;
    auto parsed = Url::parse(next);
    // Only web addresses: a redirect must never reach local files or other protocols.
    if (!parsed || !isHttpScheme(parsed->scheme())) {
        detach(transfer);
        postFailure(transfer, makeError(UrlError::kUnsupportedURL, next));
        return;
    }
    // 303 turns anything but HEAD into a GET; 301 and 302 do so for POST alone; 307 and 308 keep
    // method and body. A PUT stays a PUT after 302 but becomes a GET after 303.
    bool toGet = status == 303 ? t.request.method != "HEAD"
                               : (status == 301 || status == 302) && t.request.method == "POST";
    if (toGet) {
        // Changed in the request itself, so later hops remain a GET. The two header fields
        // described the body that is gone.
        t.request.method = "GET";
        t.request.body.clear();
        t.request.headers.remove("Content-Type");
        t.request.headers.remove("Content-Length");
    }
    t.currentUrl = next;
    startHop(transfer);
}

std::string CurlUrlLoader::Worker::spaceKey(const std::string& host, int port,
                                            const std::string& realm) {
    // Hosts compare without regard to case, realms exactly: "Example.org", 443 and "Files" give
    // "example.org:443", a line break, then "Files".
    return asciiLower(host) + ":" + std::to_string(port) + "\n" + realm;
}

void CurlUrlLoader::Worker::challenge(const std::shared_ptr<CurlTransfer>& transfer) {
    CurlTransfer& t = *transfer;
    // Taken out of the multi but kept in transfers_: the handle waits for the answer without being
    // driven, and the Retry command can still find it.
    removeFromMulti(t);
    AuthChallenge challenge;
    auto url = Url::parse(t.currentUrl);
    challenge.host = url ? url->host() : std::string();
    long port = 0;
    // The port actually connected to, so the challenge has a real number even when the address
    // names none.
    curl_easy_getinfo(t.easy, CURLINFO_PRIMARY_PORT, &port);
    challenge.port = static_cast<int>(port);
    std::string header = t.hopHeaders.get("WWW-Authenticate").value_or("");
    std::string_view view = trimmed(header);
    challenge.scheme = std::string(view.substr(0, view.find(' ')));
    challenge.realm = realmOf(view);
    challenge.failingUrl = t.currentUrl;
    // Without a credential nothing was refused: the first challenge reports 0, the one after a
    // refused answer 1, the next 2.
    challenge.previousFailureCount = t.credential ? ++t.authFailures : t.authFailures;
    if (t.credential) {
        challenge.proposedCredential = t.credential;
    } else {
        std::lock_guard lock(mutex_);
        auto it = credentials_.find(spaceKey(challenge.host, challenge.port, challenge.realm));
        if (it != credentials_.end()) challenge.proposedCredential = it->second;
    }
    std::string key = spaceKey(challenge.host, challenge.port, challenge.realm);
    post([this, transfer, challenge, key] {
        if (transfer->cancelled || !transfer->callbacks.onChallenge) return;
        // An answer kept by the caller must not keep the transfer alive, so it holds a weak
        // pointer. `answered` is shared because std::function may be copied, and a second call
        // through another copy must do nothing.
        std::weak_ptr<CurlTransfer> weak = transfer;
        auto answered = std::make_shared<bool>(false);
        AuthAnswer answer = [this, alive = alive_.watch(), weak, key, answered,
                             failingUrl =
                                 challenge.failingUrl](std::optional<UrlCredential> credential) {
            auto transfer = weak.lock();
            if (!alive || !transfer || transfer->cancelled || *answered) return;
            *answered = true;
            if (credential) {
                {
                    std::lock_guard lock(mutex_);
                    credentials_[key] = *credential;
                }
                push(Kind::Retry, transfer, std::move(credential));
            } else {
                // The command is pushed explicitly because postFailure() will set the cancelled
                // flag; after that the connection's own cancel() pushes nothing, and the waiting
                // transfer would stay in transfers_.
                push(Kind::Cancel, transfer);
                postFailure(transfer,
                            makeError(UrlError::kUserCancelledAuthentication, failingUrl));
            }
        };
        transfer->callbacks.onChallenge(challenge, std::move(answer));
    });
}

void CurlUrlLoader::Worker::postResponse(const std::shared_ptr<CurlTransfer>& transfer,
                                         UrlResponse response) {
    post([transfer, response = std::move(response)] {
        if (!transfer->cancelled && transfer->callbacks.onResponse)
            transfer->callbacks.onResponse(response);
    });
}

void CurlUrlLoader::Worker::postFinish(const std::shared_ptr<CurlTransfer>& transfer) {
    post([this, transfer] {
        // The buffer has to be emptied before the flag is set, as deliverPending() does nothing on
        // a cancelled transfer. If onData cancels here, the exchange below finds the flag set and
        // onFinish is not called.
        deliverPending(transfer);
        if (!transfer->cancelled.exchange(true) && transfer->callbacks.onFinish)
            transfer->callbacks.onFinish();
    });
}

void CurlUrlLoader::Worker::postFailure(const std::shared_ptr<CurlTransfer>& transfer,
                                        UrlError error) {
    post([transfer, error = std::move(error)] {
        // The exchange makes this the last callback: whichever of finish, failure or cancel sets
        // the flag first wins.
        if (!transfer->cancelled.exchange(true) && transfer->callbacks.onFailure)
            transfer->callbacks.onFailure(error);
    });
}

void CurlUrlLoader::Worker::deliverPending(const std::shared_ptr<CurlTransfer>& transfer) {
    if (!transfer || transfer->cancelled) return;
    bool resume = false;
    {
        std::lock_guard lock(transfer->mutex);
        // Only the swap happens under the lock, so the worker can go on filling the other buffer
        // while onData runs.
        transfer->delivering.swap(transfer->pending);
        transfer->flushPosted = false;
        resume = std::exchange(transfer->pausedForBackpressure, false);
    }
    // Resumed before the callback, so the network can refill the buffer while the caller works on
    // this part.
    if (resume) push(Kind::Unpause, transfer);
    if (!transfer->delivering.empty() && transfer->callbacks.onData)
        transfer->callbacks.onData(transfer->delivering);
    // Keep the buffer's capacity: it goes back to the worker at the next swap.
    transfer->delivering.clear();
}

CurlUrlLoader::CurlUrlLoader(RunLoop& loop, CookieStore& cookies, HostTrust& trust,
                             std::string certificateAuthorities, CurlSimulatedFailures failures)
    : cookies_(cookies),
      trust_(trust),
      worker_(std::make_unique<Worker>(loop, cookies, trust, std::move(certificateAuthorities),
                                       failures)) {}

// Defined here because destroying worker_ needs the complete Worker type, which exists only in
// this file.
CurlUrlLoader::~CurlUrlLoader() = default;

// Calls no callback itself. Even an address that cannot be parsed goes through the worker, where
// configure() rejects it, so the caller has its connection in hand before onFailure runs.
std::unique_ptr<UrlConnection> CurlUrlLoader::start(UrlRequest request,
                                                    UrlLoaderCallbacks callbacks) {
    auto transfer = std::make_shared<CurlTransfer>();
    transfer->worker = worker_.get();
    transfer->wantsChallenge = static_cast<bool>(callbacks.onChallenge);
    transfer->callbacks = std::move(callbacks);
    // Read from `request` before it is moved away below; the origin likewise.
    transfer->currentUrl = request.url;
    if (auto url = Url::parse(request.url)) transfer->originalOrigin = originOf(*url);
    transfer->request = std::move(request);
    // Pushed last: from here on the worker reads the transfer without a lock, and the mutex in
    // push() makes the fields set above visible to it.
    worker_->push(Worker::Kind::Add, transfer);
    return std::make_unique<CurlConnection>(*worker_, transfer);
}

}  // namespace md
