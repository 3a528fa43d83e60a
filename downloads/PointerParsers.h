#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace md {

// Readers of the pointer files a download may turn out to be: QuickTime media links, live-
// streaming playlists and the video site's pages. Stateless; callable from any thread. The
// reference-movie reader is movFormat.
class PointerParsers {
  public:
    // The address a QuickTime media-link file names, or none.
    static std::optional<std::string> parseQTL(std::string_view data);
    // A master playlist yields its best variant; a media playlist all its segments, in order.
    // Relative lines resolve against the playlist's folder, or the page without a playlist
    // address.
    static std::vector<std::string> parseM3U(std::string_view data,
                                             std::optional<std::string_view> referer,
                                             std::optional<std::string_view> mainDocURL);
    // The address a line of a playlist names (a segment, variant, key, init section or
    // sound), as every path of a download requests it: escaped where an address cannot hold a
    // byte (a space would otherwise become "+", which names another file), then made absolute
    // against the playlist's address, or the page without one.
    static std::string entryAddress(std::string_view line, std::optional<std::string_view> referer,
                                    std::optional<std::string_view> mainDocURL);
    // From the first occurrence of `pattern` up to the next double quote, backslashes dropped.
    static std::optional<std::string> parseHTML(std::string_view data, std::string_view pattern);
};

}  // namespace md
