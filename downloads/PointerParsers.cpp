/*
 * Pulls addresses out of the text of pointer files by plain searching, without a full parser for
 * any of the formats. A QuickTime link and an HTML page give one piece of text, or none when the
 * expected marks are absent. A playlist is read line by line and gives either its segments or one
 * chosen variant, depending on whether a bandwidth tag came before them. Playlist addresses go
 * through entryAddress, so they are escaped and made absolute in one way.
 */
#include "downloads/PointerParsers.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/URLLink.h"
#include "downloads/HlsPlaylist.h"
#include "platform/Url.h"

namespace md {
namespace {

constexpr std::string_view kMediaLinkMarker = "application/x-quicktime-media-link";
constexpr std::string_view kEmbedStart = "embed src=\"";
constexpr std::size_t kMarkerSearchLimit = 200;
constexpr std::string_view kStreamInfTag = "#EXT-X-STREAM-INF:";
constexpr std::string_view kBandwidth = "BANDWIDTH";
constexpr std::string_view kByteRange = "/range/";
constexpr std::array<std::string_view, 9> kMediaWords = {"mp4", "avi",  "wmv", "mov", "flv",
                                                         "m3u", "m3u8", "ts",  "mp3"};

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The decimal number at the start of `text`; an overlong number saturates instead of wrapping.
std::int64_t leadingNumber(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Checked before multiplying: up to 922337203685477579 the value times ten plus nine still
        // fits, and above that another digit gives INT64_MAX.
        if (value > (INT64_MAX - 9) / 10) return INT64_MAX;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<std::string> PointerParsers::parseQTL(std::string_view data) {
    if (data.size() < 10) return std::nullopt;
    std::size_t marker = data.find(kMediaLinkMarker);
    // The marker must begin within the first 200 bytes; further in, the data does not count as a
    // media link.
    if (marker == std::string_view::npos || marker >= kMarkerSearchLimit) return std::nullopt;
    // The search stops 11 bytes before the end of the data.
    if (data.size() < 11) return std::nullopt;
    // kEmbedStart is 11 characters long, so this is the last position where it fits. The size
    // check above keeps the unsigned subtraction from wrapping.
    std::size_t limit = data.size() - 11;
    std::size_t from = 0;
    while (from <= limit) {
        std::size_t start = data.find(kEmbedStart, from);
        if (start == std::string_view::npos || start > limit) return std::nullopt;
        std::size_t begin = start + kEmbedStart.size();
        std::size_t quote = data.find('"', begin);
        // An empty pair of quotes gives an empty string, not none.
        if (quote != std::string_view::npos) return std::string(data.substr(begin, quote - begin));
        // With no closing quote the next search fails as well, since kEmbedStart itself ends in a
        // quote.
        from = begin;
    }
    return std::nullopt;
}

std::vector<std::string> PointerParsers::parseM3U(std::string_view data,
                                                  std::optional<std::string_view> referer,
                                                  std::optional<std::string_view> mainDocURL) {
    std::vector<std::string> result;
    // -1 means no bandwidth has been read yet, and lines are then collected as segments. Once set,
    // the value holds until another tag replaces it.
    std::int64_t bandwidth = -1;
    std::int64_t best = 0;
    std::size_t pos = 0;
    while (pos < data.size()) {
        // A run of line ends is skipped as one, so CRLF pairs and blank lines give no entries.
        std::size_t end = pos;
        while (end < data.size() && !isLineEnd(data[end])) ++end;
        // A last line without a line end counts like any other: playlists written that way
        // are common.
        std::string_view line = data.substr(pos, end - pos);
        while (end < data.size() && isLineEnd(data[end])) ++end;
        pos = end;

        if (line.starts_with('#')) {
            if (line.starts_with(kStreamInfTag)) {
                if (auto value = hlsAttributeText(line.substr(kStreamInfTag.size()), kBandwidth))
                    bandwidth = leadingNumber(*value);
            }
            continue;
        }
        bool media = false;
        // The word may stand anywhere in the line, so an address with a query after its extension
        // still counts.
        for (std::string_view word : kMediaWords) media = media || line.find(word) != line.npos;
        if (!media) continue;
        std::string_view uri = line;
        std::size_t range = uri.find(kByteRange);
        if (range != std::string_view::npos) {
            // Byte-range segments of one file collapse into the whole file.
            uri = uri.substr(0, range);
            // Clearing on each such line leaves one entry: "a.ts/range/0-99" followed by
            // "a.ts/range/100-199" gives just "a.ts".
            result.clear();
        }
        std::string address = entryAddress(uri, referer, mainDocURL);
        if (bandwidth == -1) {
            result.push_back(std::move(address));
        } else if (bandwidth > best) {
            result.clear();
            result.push_back(std::move(address));
            best = bandwidth;
        }
    }
    return result;
}

std::string PointerParsers::entryAddress(std::string_view line,
                                         std::optional<std::string_view> referer,
                                         std::optional<std::string_view> mainDocURL) {
    // Escaped first: the link rule would turn a space into "+".
    return URLLink::validateURL(Url::escapeUnsafe(line), referer, mainDocURL);
}

std::optional<std::string> PointerParsers::parseHTML(std::string_view data,
                                                     std::string_view pattern) {
    if (data.empty() || data.size() == pattern.size()) return std::nullopt;
    std::size_t start = data.find(pattern);
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t quote = data.find('"', start + pattern.size());
    // The span keeps the pattern itself and runs to the end of the data when no quote follows.
    // With the pattern "src=", the text src=\/a\/b" gives src=/a/b.
    std::string_view span = data.substr(
        start, quote == std::string_view::npos ? std::string_view::npos : quote - start);
    std::string out;
    out.reserve(span.size());
    for (char c : span)
        if (c != '\\') out.push_back(c);
    return out;
}

}  // namespace md
