#include "base/AppSettings.h"
#include "base/LinkAddress.h"
#include "base/SettingsKeys.h"
#include "browser/LinkScanner.h"
#include "browser/LinkScannerHost.h"
#include "cli/Command.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/Text.h"
#include "platform/UrlLoader.h"
#include "platform/posix/CurlUrlLoader.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace md::cli {
namespace {

// A page without a web view behind it: the cookies it was fetched with, no table to refresh.
class PageHost final : public LinkScannerHost {
  public:
    explicit PageHost(std::optional<std::string> cookie) : cookie_(std::move(cookie)) {}
    std::optional<std::string> getCookie() override { return cookie_; }
    void reloadLinks() override {}
    void deleteLinkRow(std::size_t) override {}
    void queueParseWebView() override {}

  private:
    std::optional<std::string> cookie_;
};

// The page's bytes. A regular file is mapped (no copy, and no fresh memory to clear for a page
// of many megabytes); should that fail, and for other inputs (a pipe, standard input), it is
// read in chunks. Like other tools that map their input, a file truncated by someone else while
// it is scanned ends the process with SIGBUS.
class PageBytes {
  public:
    PageBytes() = default;
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;
    ~PageBytes() {
        if (mapped_) ::munmap(mapped_, mappedSize_);
    }

    bool read(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            auto size = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                mapped_ = p;
                mappedSize_ = size;
                return true;
            }
        }
        char chunk[1 << 16];
        for (;;) {
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            read_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    void assign(std::string bytes) { read_ = std::move(bytes); }

    std::string_view view() const {
        if (mapped_) return {static_cast<const char*>(mapped_), mappedSize_};
        return read_;
    }

  private:
    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::string read_;
};

// Each link found costs a few hundred bytes of small allocations, and on a page of many links
// faulting that memory in 4 KiB at a time took more time than the scan's own work. The heap
// is grown once by what the page may need, as huge pages where the system gives them on
// request, and kept when it is freed, so the links fill memory that is already there.
void prepareHeap(std::size_t pageBytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    constexpr std::size_t kWorthIt = std::size_t{8} << 20;
    std::size_t expected = pageBytes / 2;
    if (expected < kWorthIt) return;
    expected = std::min(expected, std::size_t{512} << 20);
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(expected + kHugePage));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(expected + kHugePage));
    void* block = std::malloc(expected);
    if (!block) return;
    auto start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(block) + expected) & ~(kHugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
}

bool readPage(const std::string& path, PageBytes& page) {
    if (path == "-") return page.read(0);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = page.read(fd);
    ::close(fd);
    return ok;
}

// A fetched page is held whole, like a saved one; larger answers are refused.
constexpr std::size_t kMaxFetchedPage = std::size_t{256} << 20;

struct FetchedPage {
    std::string bytes;
    std::string url;  // after redirects: the page's own address
    std::optional<std::string> cookie;
};

bool isFetchable(std::string_view argument) {
    LinkAddress address(argument);
    std::string scheme = asciiLower(address.scheme());
    return !address.host().empty() && (scheme == "http" || scheme == "https" || scheme == "ftp");
}

// Loads the page as a browser tab would: with the browser identity, keeping its cookies, and
// accepting the certificates the user accepted in the browser.
std::optional<FetchedPage> fetchPage(Context& context, const std::string& url, std::string& error) {
    CookieStore cookies(context.clock);
    HostTrust trust;
    for (const auto& host :
         context.settings.getStringList(keys::kHosts).value_or(SettingsStore::StringList{}))
        trust.allowAnyCertificate(host);
    CurlUrlLoader loader(context.loop, cookies, trust);

    UrlRequest request;
    request.url = url;
    request.headers.set("User-Agent", AppSettings::userAgent(context.settings));
    FetchedPage page;
    page.url = url;
    bool finished = false;
    std::unique_ptr<UrlConnection> connection;
    auto stop = [&](std::string why) {
        error = std::move(why);
        if (connection) connection->cancel();
        context.loop.quit();
    };
    UrlLoaderCallbacks callbacks;
    callbacks.onResponse = [&](const UrlResponse& response) {
        page.url = response.url;
        if (response.isHttp() && response.statusCode >= 400)
            stop("HTTP status " + std::to_string(response.statusCode));
    };
    callbacks.onData = [&](std::string_view data) {
        if (page.bytes.size() + data.size() > kMaxFetchedPage)
            return stop("the page is larger than 256 MB");
        page.bytes.append(data);
    };
    callbacks.onFinish = [&] {
        finished = true;
        context.loop.quit();
    };
    callbacks.onFailure = [&](const UrlError& failure) {
        stop(failure.description.empty() ? UrlError::describe(failure.code) : failure.description);
    };
    context.loop.post([&] { connection = loader.start(request, callbacks); });
    context.loop.run();
    connection.reset();
    if (!finished) return std::nullopt;
    std::string cookie = cookies.cookieHeaderFor(page.url);
    if (!cookie.empty()) page.cookie = std::move(cookie);
    return page;
}

// Appends an address as one field of a "link TAB referer" line: control bytes (a tab, a line
// break, NUL...) are percent-encoded, so that no address can end its field or its line early and
// pass off text of its own as further links.
// Whether any of eight bytes is below 0x20 or is 0x7f: bytes from 0x80 have their top bit set
// in `word` and are masked out, the others borrow into it only when they are below 0x20.
bool hasControlByte(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kTops = 0x8080808080808080ULL;
    std::uint64_t flipped = word ^ (0x7f * kOnes);
    return (((word - 0x20 * kOnes) & ~word) | ((flipped - kOnes) & ~flipped)) & kTops;
}

void appendField(std::string& out, std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Addresses nearly never hold one: eight bytes are checked at a time, and the bytes between
    // control bytes go in as one piece.
    std::size_t clean = 0;
    for (std::uint64_t word; clean + 8 <= address.size(); clean += 8) {
        std::memcpy(&word, address.data() + clean, 8);
        if (hasControlByte(word)) break;
    }
    std::size_t from = 0;
    for (std::size_t i = clean; i < address.size(); ++i) {
        auto byte = static_cast<unsigned char>(address[i]);
        if (byte >= 0x20 && byte != 0x7f) continue;
        out.append(address, from, i - from);
        const char escaped[] = {'%', kHex[byte >> 4], kHex[byte & 0xf]};
        out.append(escaped, sizeof escaped);
        from = i + 1;
    }
    out.append(address, from);
}

int runScan(Context& context, const Arguments& args) {
    std::optional<std::string> base = args.value("--base");
    std::optional<std::string> path = args.operands[0];

    PageBytes page;
    std::optional<std::string> cookie;
    if (isFetchable(*path)) {
        std::string error;
        std::optional<FetchedPage> fetched = fetchPage(context, *path, error);
        if (!fetched) {
            std::fprintf(stderr, "melodrift scan: %s: %s\n", path->c_str(), error.c_str());
            return 1;
        }
        if (!base) base = fetched->url;
        cookie = std::move(fetched->cookie);
        page.assign(std::move(fetched->bytes));
    } else if (!readPage(*path, page)) {
        std::fprintf(stderr, "melodrift scan: %s: cannot read the page\n", path->c_str());
        return 1;
    }
    prepareHeap(page.view().size());
    PageHost host(std::move(cookie));
    LinkScanner scanner(host, context.settings);
    scanner.parseHtml(page.view(), base.value_or(""));

    // A failed write (a full disk) must not pass for a complete list: the first error is kept,
    // since a large write bypasses the buffer and leaves nothing for the final flush to fail on.
    int writeError = 0;
    auto flushOut = [&writeError](std::string& out) {
        if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size() &&
            writeError == 0)
            writeError = errno ? errno : EIO;
        out.clear();
    };
    std::string out;
    // Every link of a page has the page's referer: it is encoded once.
    const std::string* lastReferer = nullptr;
    std::string referer;
    for (const URLLink& link : scanner.links().items()) {
        appendField(out, link.link);
        out.push_back('\t');
        if (!lastReferer || link.referer != *lastReferer) {
            referer.clear();
            appendField(referer, link.referer);
            lastReferer = &link.referer;
        }
        out += referer;
        out.push_back('\n');
        if (out.size() >= (1 << 16)) flushOut(out);
    }
    flushOut(out);
    if (std::fflush(stdout) != 0 && writeError == 0) writeError = errno ? errno : EIO;
    if (writeError != 0)
        std::fprintf(stderr, "melodrift scan: cannot write the list: %s\n",
                     std::strerror(writeError));
    // Half a million records would be freed one by one only for the process to end: end it now.
    std::_Exit(writeError == 0 ? 0 : 1);
}

const ArgumentRules kArguments{.options = {{"--base", true, "--base needs an address"}},
                               .doubleDashEndsOptions = false,
                               .unknownOptionWithValue = true,
                               .maxOperands = 1,
                               .noOperand = "no page given"};

const CommandRegistration registration(
    {"scan", "[--base PAGE-ADDRESS] FILE|-|URL",
     "list the media links of a saved page, standard input (-) or a fetched URL: the address, "
     "a tab, the referer",
     runScan, &kArguments});

}  // namespace
}  // namespace md::cli
