#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace md {

// One byte pattern of the page scan: where it stands on a page, a link follows.
struct LinkPattern {
    enum class Kind {
        // The link text starts at textOffset from the pattern's first byte and runs up to the
        // terminator.
        Link,
        // A video tag: its source (kVideoSource) up to the next double quote is the link,
        // listed whatever its extension; a tag that closes first has none.
        VideoTag,
    };

    std::string_view bytes;
    Kind kind = Kind::Link;
    std::size_t textOffset = 0;
    char terminator = '"';
    // Listed whatever its extension.
    bool forced = false;
};

// The scan tests these in this order at every position; the first that matches decides. The
// scanner and its candidate filter both read this one table.
inline constexpr std::array<LinkPattern, 8> kLinkPatterns = {{
    {.bytes = "href=\"", .textOffset = 6},
    {.bytes = "\"http:", .textOffset = 1},
    {.bytes = "\"rtsp:", .textOffset = 1},
    {.bytes = "embed src=\"", .textOffset = 11},
    {.bytes = "video-player\"><iframe src=\"", .textOffset = 27, .forced = true},
    {.bytes = "<iframe src=\"/embed/video/", .textOffset = 13, .forced = true},
    {.bytes = "watchNow('", .textOffset = 10, .terminator = '\''},
    {.bytes = "<video ", .kind = LinkPattern::Kind::VideoTag},
}};

// Where a video tag's source starts.
inline constexpr std::string_view kVideoSource = "src=\"";

}  // namespace md
