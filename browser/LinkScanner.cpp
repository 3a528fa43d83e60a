#include "browser/LinkScanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/LinkAddress.h"
#include "base/SettingsKeys.h"
#include "base/URLLink.h"
#include "browser/LinkScannerHost.h"
#include "files/FileUtils.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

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
// same first byte keep their relative order in the dispatch of scanAt.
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

// Every pattern is recognised by its bytes 0, 1 and 5: h r " (href="), " h : ("http:),
// " r : ("rtsp:), e m space (embed src="), v i - (video-player), < i m (<iframe), w a N
// (watchNow), < v o (<video ). Bit g of first[a] & second[b] & sixth[c] is set when a, b and c
// stand at those offsets of a pattern of group g. The sixth byte keeps ordinary words ("video",
// "watched", "three") from looking like a pattern. Testing eight patterns at every byte would
// dominate the scan; a page is mostly bytes no pattern can start with.
struct TripleTable {
    std::array<std::uint8_t, 256> first{};
    std::array<std::uint8_t, 256> second{};
    std::array<std::uint8_t, 256> sixth{};
    constexpr void add(int group, char a, char b, char c) {
        auto bit = static_cast<std::uint8_t>(1u << group);
        first[static_cast<unsigned char>(a)] |= bit;
        second[static_cast<unsigned char>(b)] |= bit;
        sixth[static_cast<unsigned char>(c)] |= bit;
    }
    constexpr TripleTable() {
        add(0, 'h', 'r', '"');
        add(1, '"', 'h', ':');
        add(2, '"', 'r', ':');
        add(3, 'e', 'm', ' ');
        add(4, 'v', 'i', '-');
        add(5, '<', 'i', 'm');
        add(6, 'w', 'a', 'N');
        add(7, '<', 'v', 'o');
    }
};
constexpr TripleTable kTriples;
constexpr std::size_t kSixth = 5;

bool tripleAt(const unsigned char* p) {
    return (kTriples.first[p[0]] & kTriples.second[p[1]] & kTriples.sixth[p[kSixth]]) != 0;
}

// Candidates are found 32 positions at a time; each block reads kSixth bytes beyond its last
// position.
constexpr std::size_t kBlock = 32;

unsigned scalarMask(const unsigned char* p, std::size_t count) {
    unsigned mask = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (tripleAt(p + i)) mask |= 1u << i;
    return mask;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MELODRIFT_SCAN_SIMD 1

// Bit i is set when position i may start a pattern. The 16-byte form is the x86-64 baseline;
// the 32-byte one is used where the processor has AVX2.
unsigned mask16(const unsigned char* p) {
    auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    auto all = [](__m128i x, __m128i y, __m128i z) {
        return _mm_and_si128(_mm_and_si128(x, y), z);
    };
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kSixth));
    __m128i colon = eq(c, ':');
    __m128i m = all(eq(a, 'h'), eq(b, 'r'), eq(c, '"'));
    m = _mm_or_si128(m, all(eq(a, '"'), _mm_or_si128(eq(b, 'h'), eq(b, 'r')), colon));
    m = _mm_or_si128(m, all(eq(a, 'e'), eq(b, 'm'), eq(c, ' ')));
    m = _mm_or_si128(m, all(eq(a, 'v'), eq(b, 'i'), eq(c, '-')));
    m = _mm_or_si128(
        m, _mm_and_si128(eq(a, '<'), _mm_or_si128(_mm_and_si128(eq(b, 'i'), eq(c, 'm')),
                                                  _mm_and_si128(eq(b, 'v'), eq(c, 'o')))));
    m = _mm_or_si128(m, all(eq(a, 'w'), eq(b, 'a'), eq(c, 'N')));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}

unsigned mask32Sse2(const unsigned char* p) { return mask16(p) | (mask16(p + 16) << 16); }

// Lambdas would not inherit the target: the helpers carry it themselves.
__attribute__((target("avx2"))) inline __m256i eq256(__m256i v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}
__attribute__((target("avx2"))) inline __m256i and256(__m256i x, __m256i y) {
    return _mm256_and_si256(x, y);
}
__attribute__((target("avx2"))) inline __m256i or256(__m256i x, __m256i y) {
    return _mm256_or_si256(x, y);
}

__attribute__((target("avx2"))) unsigned mask32Avx2(const unsigned char* p) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kSixth));
    __m256i colon = eq256(c, ':');
    __m256i m = and256(and256(eq256(a, 'h'), eq256(b, 'r')), eq256(c, '"'));
    m = or256(m, and256(and256(eq256(a, '"'), or256(eq256(b, 'h'), eq256(b, 'r'))), colon));
    m = or256(m, and256(and256(eq256(a, 'e'), eq256(b, 'm')), eq256(c, ' ')));
    m = or256(m, and256(and256(eq256(a, 'v'), eq256(b, 'i')), eq256(c, '-')));
    m = or256(m, and256(eq256(a, '<'), or256(and256(eq256(b, 'i'), eq256(c, 'm')),
                                             and256(eq256(b, 'v'), eq256(c, 'o')))));
    m = or256(m, and256(and256(eq256(a, 'w'), eq256(b, 'a')), eq256(c, 'N')));
    return static_cast<unsigned>(_mm256_movemask_epi8(m));
}

using MaskFunction = unsigned (*)(const unsigned char*);
const MaskFunction kMask32 = __builtin_cpu_supports("avx2") ? mask32Avx2 : mask32Sse2;
#endif

// The candidate starts among the kBlock positions from `block`, none beyond `last`.
unsigned candidates(std::string_view page, std::size_t block, std::size_t last) {
    const auto* p = reinterpret_cast<const unsigned char*>(page.data()) + block;
    unsigned mask;
#if defined(MELODRIFT_SCAN_SIMD)
    if (page.size() - block >= kBlock + kSixth)
        mask = kMask32(p);
    else
#endif
        mask = scalarMask(p, std::min(kBlock, last - block + 1));
    if (last - block < kBlock - 1) mask &= (1u << (last - block + 1)) - 1;
    return mask;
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
    // What relative links resolve against. The scan always has a referer (the page's own
    // address), so the web view's main document address is never the base here.
    std::optional<LinkAddress> base;
    bool scanImages = false;
    // The page's cookies, asked for once, when the first link is listed.
    bool haveCookie = false;
    std::optional<std::string> cookie;
    // A terminator missing from some position on is missing from every later one too;
    // remembering that keeps pages full of unterminated links linear.
    std::size_t noDoubleQuoteFrom = npos;
    std::size_t noSingleQuoteFrom = npos;
    // Where each link is normalised; copied out only when the link is listed.
    std::string link;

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
    scan.base.emplace(scan.referer);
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
    if (page.size() < kMinRemaining) return;
    const std::size_t last = page.size() - kMinRemaining;
    std::size_t pos = 0;
    while (pos <= last) {
        std::size_t next = pos + kBlock;
        for (unsigned mask = candidates(page, pos, last); mask != 0; mask &= mask - 1) {
            std::size_t resume =
                scanAt(scan, page, pos + static_cast<std::size_t>(__builtin_ctz(mask)));
            if (resume != npos) {
                next = resume;
                break;
            }
        }
        pos = next;
    }
}

std::size_t LinkScanner::scanAt(Scan& scan, std::string_view page, std::size_t pos) {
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
                return cutVideoSource(scan, pos + kVideoTag.size(), page);
            }
            break;
        default:
            break;
    }
    if (!pattern) return npos;
    std::size_t start = pos + pattern->textOffset;
    std::size_t end = scan.find(page, start, pattern->terminator);
    // A link without its closing quote is not cut; the scan goes on inside its text.
    if (end == npos) return start;
    considerLink(scan, page.substr(start, end - start), pattern->forced);
    return end;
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
    URLLink::validateURL(scan.link, text, &*scan.base);
    const std::string& link = scan.link;
    LinkAddress address(link);
    if (address.host().empty()) return quote;
    std::size_t hash = LinkList::hash(link);
    if (!links_.contains(link, hash) &&
        (force || quickMediaExtension(address.upperPathExtension(), scan.scanImages)))
        add(scan, link, hash, address.host());
    return quote;
}

void LinkScanner::considerLink(Scan& scan, std::string_view text, bool forced) {
    if (!isValidUtf8(text)) return;
    URLLink::validateURL(scan.link, text, &*scan.base);
    const std::string& link = scan.link;
    std::size_t hash = LinkList::hash(link);
    links_.prefetch(hash);
    LinkAddress address(link);
    bool media = quickMediaExtension(address.upperPathExtension(), scan.scanImages) ||
                 quickMediaExtension(address.upperQueryExtension(), scan.scanImages) || forced ||
                 isYahooMovieLink(link) || isTubeMovieLink(link);
    if (media && !links_.contains(link, hash)) add(scan, link, hash, address.host());
}

void LinkScanner::add(Scan& scan, const std::string& link, std::size_t hash,
                      std::string_view host) {
    if (!scan.haveCookie) {
        scan.cookie = host_.getCookie();
        scan.haveCookie = true;
    }
    if (URLLink::isBlockedHost(host)) return;
    links_.append(URLLink(link, std::string(scan.referer), scan.cookie), hash);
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
