#include "browser/LinkScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/LinkAddress.h"
#include "base/SettingsKeys.h"
#include "base/URLLink.h"
#include "browser/LinkPatterns.h"
#include "browser/LinkScannerHost.h"
#include "files/FileUtils.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace md {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Scanning stops when fewer bytes than this remain.
constexpr std::size_t kMinRemaining = 7;
static_assert(kMinRemaining > LinkCandidateFilter::kLastByteCompared,
              "every position scanned has the bytes the candidate filter compares");
constexpr std::size_t kMinPageSize = 10;
constexpr std::size_t kMarkerWindow = 100;

// "M3U8": a streaming playlist, which the download joins into one movie.
constexpr std::array<std::string_view, 33> kMediaExtensions = {
    "MP4",  "MP3", "ZIP", "FLV", "F4V",  "F4P", "F4A", "F4B", "WMV", "MOV",  "AVI",
    "H264", "M4V", "AAC", "M4A", "AIFF", "WAV", "AAX", "QTL", "3G2", "PDF",  "DOC",
    "XLS",  "NZB", "RAR", "CSV", "TXT",  "WMA", "TS",  "MPV", "AIF", "AIFC", "M3U8"};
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

// Whether pattern `g` of kLinkPatterns stands whole at `pos`. Each pattern is compared with its
// length known to the compiler, which then compares in place instead of calling memcmp: pages
// of running text hold many candidates ("tempor ") that only the whole pattern rules out.
template <std::size_t... G>
bool patternAt(std::size_t g, std::string_view page, std::size_t pos, std::index_sequence<G...>) {
    bool match = false;
    (void)((g == G && (match = matchesAt(page, pos, kLinkPatterns[G].bytes), true)) || ...);
    return match;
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

LinkScanner::LinkScanner(LinkScannerHost& host, SettingsStore& settings,
                         LinkCandidateFilter::Path path)
    : host_(host), settings_(settings), filter_(path) {}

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
    LinkCandidateFilter::Walk candidates(filter_, page, page.size() - kMinRemaining);
    for (auto candidate = candidates.next(0); candidate.position != npos;) {
        const std::size_t pos = candidate.position;
        // After a link, scanning goes on at the position where its text ended.
        const std::size_t resume = scanAt(scan, page, pos, candidate.patterns);
        candidate = candidates.next(resume != npos ? resume : pos + 1);
    }
}

std::size_t LinkScanner::scanAt(Scan& scan, std::string_view page, std::size_t pos,
                                unsigned patterns) {
    // The candidate's patterns, in table order: the first that matches decides.
    for (; patterns != 0; patterns &= patterns - 1) {
        const auto g = static_cast<std::size_t>(__builtin_ctz(patterns));
        if (!patternAt(g, page, pos, std::make_index_sequence<kLinkPatterns.size()>())) continue;
        const LinkPattern& pattern = kLinkPatterns[g];
        if (pattern.kind == LinkPattern::Kind::VideoTag)
            return cutVideoSource(scan, pos + pattern.bytes.size(), page);
        std::size_t start = pos + pattern.textOffset;
        std::size_t end = scan.find(page, start, pattern.terminator);
        // A link without its closing quote is not cut; the scan goes on inside its text.
        if (end == npos) return start;
        considerLink(scan, page.substr(start, end - start), pattern.forced);
        return end;
    }
    return npos;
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
