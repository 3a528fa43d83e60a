#include "browser/LinkScanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/SettingsKeys.h"
#include "browser/LinkAddress.h"
#include "browser/LinkScannerHost.h"
#include "browser/URLLink.h"
#include "browser/Utf8.h"
#include "files/FileUtils.h"
#include "platform/SettingsStore.h"

namespace md {
namespace {

constexpr std::size_t npos = std::string_view::npos;

struct Pattern {
    std::string_view bytes;
    std::size_t textOffset;  // where the link text starts, from the pattern's first byte
    char terminator;
    bool forced;  // listed whatever its extension
};

// Tested in this order at every position; the first that matches decides. Patterns with the
// same first byte keep their relative order in the dispatch of scanPage.
constexpr Pattern kHref{"href=\"", 6, '"', false};
constexpr Pattern kHttp{"\"http:", 1, '"', false};
constexpr Pattern kRtsp{"\"rtsp:", 1, '"', false};
constexpr Pattern kEmbed{"embed src=\"", 11, '"', false};
constexpr Pattern kPlayerFrame{"video-player\"><iframe src=\"", 27, '"', true};
constexpr Pattern kEmbedVideoFrame{"<iframe src=\"/embed/video/", 13, '"', true};
constexpr Pattern kWatchNow{"watchNow('", 10, '\'', false};
constexpr std::string_view kVideoTag = "<video ";
constexpr std::string_view kVideoSource = "src=\"";

// Scanning stops when fewer bytes than this remain.
constexpr std::size_t kMinRemaining = 7;
constexpr std::size_t kMinPageSize = 10;
constexpr std::size_t kMarkerWindow = 100;

constexpr std::array<std::string_view, 32> kMediaExtensions = {
    "MP4",  "MP3", "ZIP", "FLV", "F4V",  "F4P", "F4A", "F4B", "WMV", "MOV", "AVI",
    "H264", "M4V", "AAC", "M4A", "AIFF", "WAV", "AAX", "QTL", "3G2", "PDF", "DOC",
    "XLS",  "NZB", "RAR", "CSV", "TXT",  "WMA", "TS",  "MPV", "AIF", "AIFC"};
constexpr std::array<std::string_view, 4> kImageExtensions = {"JPG", "JPEG", "GIF", "PNG"};
// No extension of the lists above is longer; longer ones are rejected without a lookup.
constexpr std::size_t kLongestMediaExtension = 4;

bool mediaExtension(std::string_view ext, bool scanImages) {
    if (FileUtils::isMusicExt(ext) || FileUtils::isMovieExt(ext)) return true;
    if (scanImages)
        for (std::string_view image : kImageExtensions)
            if (ext == image) return true;
    for (std::string_view media : kMediaExtensions)
        if (ext == media) return true;
    return false;
}

bool quickMediaExtension(std::string_view ext, bool scanImages) {
    return !ext.empty() && ext.size() <= kLongestMediaExtension && mediaExtension(ext, scanImages);
}

bool matchesAt(std::string_view page, std::size_t pos, std::string_view bytes) {
    return page.size() - pos >= bytes.size() &&
           std::memcmp(page.data() + pos, bytes.data(), bytes.size()) == 0;
}

// Every pattern is recognised by its first two bytes: "hr", "\"h", "\"r", "em", "vi", "<i",
// "wa", "<v". Bit i of kFirst[a] & kSecond[b] is set when (a, b) begins a pattern of group i.
struct PairTable {
    std::array<std::uint8_t, 256> first{};
    std::array<std::uint8_t, 256> second{};
    constexpr PairTable() {
        first['h'] = 1, second['r'] |= 1;
        first['"'] = 2, second['h'] |= 2, second['r'] |= 2;
        first['e'] = 4, second['m'] |= 4;
        first['v'] = 8, second['i'] |= 8;
        first['<'] = 16, second['i'] |= 16, second['v'] |= 16;
        first['w'] = 32, second['a'] |= 32;
    }
};
constexpr PairTable kPairs;

bool pairAt(const unsigned char* p, std::size_t s) {
    return (kPairs.first[p[s]] & kPairs.second[p[s + 1]]) != 0;
}

// The first position s in [from, last] whose two bytes could start a pattern; npos when none.
// `last` + 1 must lie inside `page`. Testing eight patterns at every byte would dominate the
// scan; a page is mostly bytes no pattern can start with.
std::size_t nextCandidate(std::string_view page, std::size_t from, std::size_t last) {
    const auto* p = reinterpret_cast<const unsigned char*>(page.data());
    std::size_t s = from;
#if defined(__SSE2__)
    auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // Sixteen starts at a time; the second vector reads one byte further.
    while (s <= last && page.size() - s >= 17) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s + 1));
        __m128i bi = eq(b, 'i');
        __m128i br = eq(b, 'r');
        __m128i m = _mm_and_si128(eq(a, 'h'), br);
        m = _mm_or_si128(m, _mm_and_si128(eq(a, '"'), _mm_or_si128(eq(b, 'h'), br)));
        m = _mm_or_si128(m, _mm_and_si128(eq(a, 'e'), eq(b, 'm')));
        m = _mm_or_si128(m, _mm_and_si128(eq(a, 'v'), bi));
        m = _mm_or_si128(m, _mm_and_si128(eq(a, '<'), _mm_or_si128(bi, eq(b, 'v'))));
        m = _mm_or_si128(m, _mm_and_si128(eq(a, 'w'), eq(b, 'a')));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m));
        if (mask != 0) {
            std::size_t found = s + static_cast<std::size_t>(__builtin_ctz(mask));
            return found <= last ? found : npos;
        }
        s += 16;
    }
#endif
    for (; s <= last; ++s)
        if (pairAt(p, s)) return s;
    return npos;
}

bool hasHtmlMarker(std::string_view page) {
    std::size_t end = std::min(kMarkerWindow, page.size() - 3);
    for (std::size_t i = 0; i < end; ++i) {
        if (matchesAt(page, i, "html") || matchesAt(page, i, "HTML")) return true;
    }
    return false;
}

}  // namespace

// What one scan knows about its page; lives for one parseHtml or getString call.
struct LinkScanner::Scan {
    std::string_view referer;
    std::optional<std::string> mainDocument;
    bool scanImages = false;
    // The page's cookies, asked for once, when the first link is listed.
    bool haveCookie = false;
    std::optional<std::string> cookie;
    // A terminator missing from some position on is missing from every later one too;
    // remembering that keeps pages full of unterminated links linear.
    std::size_t noDoubleQuoteFrom = npos;
    std::size_t noSingleQuoteFrom = npos;

    std::size_t find(std::string_view page, std::size_t from, char quote) {
        std::size_t& missing = quote == '"' ? noDoubleQuoteFrom : noSingleQuoteFrom;
        if (missing != npos && from >= missing) return npos;
        const void* hit = std::memchr(page.data() + from, quote, page.size() - from);
        if (hit) return static_cast<const char*>(hit) - page.data();
        missing = from;
        return npos;
    }
};

LinkScanner::LinkScanner(LinkScannerHost& host, SettingsStore& settings)
    : host_(host), settings_(settings) {}

LinkScanner::Scan LinkScanner::beginScan(std::string_view referer) const {
    Scan scan;
    scan.referer = referer;
    scan.mainDocument = host_.mainDocumentURL();
    scan.scanImages = settings_.getBool(keys::kScanForImages);
    return scan;
}

void LinkScanner::parseHtml(std::string_view page, std::string_view referer) {
    if (blockSite(referer)) return;
    if (page.size() < kMinPageSize) return;
    if (!hasHtmlMarker(page)) return;
    Scan scan = beginScan(referer);
    scanPage(scan, page);
    updateLinks();
}

void LinkScanner::scanPage(Scan& scan, std::string_view page) {
    const std::size_t n = page.size();
    std::size_t pos = 0;
    while (n - pos >= kMinRemaining) {
        pos = nextCandidate(page, pos, n - kMinRemaining);
        if (pos == npos) break;
        const Pattern* pattern = nullptr;
        switch (page[pos]) {
            case 'h':
                if (matchesAt(page, pos, kHref.bytes)) pattern = &kHref;
                break;
            case '"':
                if (matchesAt(page, pos, kHttp.bytes))
                    pattern = &kHttp;
                else if (matchesAt(page, pos, kRtsp.bytes))
                    pattern = &kRtsp;
                break;
            case 'e':
                if (matchesAt(page, pos, kEmbed.bytes)) pattern = &kEmbed;
                break;
            case 'v':
                if (matchesAt(page, pos, kPlayerFrame.bytes)) pattern = &kPlayerFrame;
                break;
            case 'w':
                if (matchesAt(page, pos, kWatchNow.bytes)) pattern = &kWatchNow;
                break;
            case '<':
                if (matchesAt(page, pos, kEmbedVideoFrame.bytes)) {
                    pattern = &kEmbedVideoFrame;
                } else if (matchesAt(page, pos, kVideoTag)) {
                    pos = cutVideoSource(scan, pos + kVideoTag.size(), page);
                    continue;
                }
                break;
            default:
                break;
        }
        if (!pattern) {
            ++pos;
            continue;
        }
        std::size_t start = pos + pattern->textOffset;
        std::size_t end = scan.find(page, start, pattern->terminator);
        if (end == npos) {
            pos = start;
            continue;
        }
        considerLink(scan, page.substr(start, end - start), pattern->forced);
        pos = end;
    }
}

// Walks a video tag up to its source; a tag that closes first has none.
std::size_t LinkScanner::cutVideoSource(Scan& scan, std::size_t position, std::string_view data) {
    for (std::size_t q = position; q < data.size(); ++q) {
        if (data[q] == '>') return q;
        if (data[q] == 's' && matchesAt(data, q, kVideoSource))
            return cutSource(scan, q + kVideoSource.size(), data, true);
    }
    return data.size();
}

std::size_t LinkScanner::getString(std::size_t position, std::string_view data,
                                   std::string_view referer, bool forceVideo) {
    if (position > data.size()) return position;
    Scan scan = beginScan(referer);
    return cutSource(scan, position, data, forceVideo);
}

std::size_t LinkScanner::cutSource(Scan& scan, std::size_t position, std::string_view data,
                                   bool force) {
    std::size_t quote = scan.find(data, position, '"');
    if (quote == npos) return position;
    std::string_view text = data.substr(position, quote - position);
    if (text.starts_with('\'') || !isValidUtf8(text)) return quote;
    std::string link = URLLink::validateURL(text, scan.referer, scan.mainDocument);
    LinkAddress address(link);
    if (address.host().empty()) return quote;
    if (!links_.contains(link) &&
        (force || quickMediaExtension(address.upperPathExtension(), scan.scanImages)))
        add(scan, std::move(link));
    return quote;
}

void LinkScanner::considerLink(Scan& scan, std::string_view text, bool forced) {
    if (!isValidUtf8(text)) return;
    std::string link = URLLink::validateURL(text, scan.referer, scan.mainDocument);
    LinkAddress address(link);
    bool media = quickMediaExtension(address.upperPathExtension(), scan.scanImages) ||
                 quickMediaExtension(address.upperQueryExtension(), scan.scanImages) || forced ||
                 isYahooMovieLink(link) || isTubeMovieLink(link);
    if (media && !links_.contains(link)) add(scan, std::move(link));
}

void LinkScanner::add(Scan& scan, std::string link) {
    if (!scan.haveCookie) {
        scan.cookie = host_.getCookie();
        scan.haveCookie = true;
    }
    addLink(std::move(link), std::string(scan.referer), scan.cookie);
}

bool LinkScanner::isMediaExt(std::string_view ext) const {
    return mediaExtension(ext, settings_.getBool(keys::kScanForImages));
}

bool LinkScanner::isYahooMovieLink(std::string_view address) {
    return URLLink::isYahooMovieLink(address);
}

bool LinkScanner::isTubeMovieLink(std::string_view address) {
    return URLLink::isTubeMovieLink(address);
}

bool LinkScanner::blockSite(std::string_view address) { return URLLink::blockSite(address); }

bool LinkScanner::addLink(std::string address, std::optional<std::string> referer,
                          std::optional<std::string> cookie) {
    if (blockSite(address)) return false;
    links_.append(URLLink(std::move(address), std::move(referer), std::move(cookie)));
    return true;
}

void LinkScanner::removeLink(std::string_view address) {
    std::vector<std::size_t> removed = links_.removeAll(address);
    for (std::size_t row : removed) host_.deleteLinkRow(row);
    if (!removed.empty()) updateLinks();
}

void LinkScanner::deleteLinkAt(std::size_t row) {
    if (row >= links_.size()) return;
    links_.removeAt(row);
    host_.deleteLinkRow(row);
    updateLinks();
}

void LinkScanner::clearAllLinks() {
    links_.clear();
    updateLinks();
    host_.queueParseWebView();
}

void LinkScanner::updateLinks() { host_.reloadLinks(); }

}  // namespace md
