/*
 * Turns the text of an HLS playlist into lists of segments, keys, init sections, variants and
 * renditions, in one pass over its lines. Tags only change the parser's running state, and the
 * next URI line takes that state up and becomes a segment or a variant. Segments and maps refer to
 * their key and init section by index into the playlist's lists, with -1 for none, and the lookups
 * at the end resolve those indexes. isStream is the cheap test for such a text; parse does not
 * repeat it.
 */
#include "downloads/HlsPlaylist.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace md {
namespace {

// Tags are matched as line prefixes. Those ending in a colon are followed by a value, which starts
// right after the prefix.
constexpr std::string_view kHeader = "#EXTM3U";
constexpr std::string_view kInf = "#EXTINF:";
constexpr std::string_view kTargetDuration = "#EXT-X-TARGETDURATION:";
constexpr std::string_view kStreamInf = "#EXT-X-STREAM-INF:";
constexpr std::string_view kByteRange = "#EXT-X-BYTERANGE:";
constexpr std::string_view kKey = "#EXT-X-KEY:";
constexpr std::string_view kMap = "#EXT-X-MAP:";
constexpr std::string_view kMedia = "#EXT-X-MEDIA:";
constexpr std::string_view kMediaSequence = "#EXT-X-MEDIA-SEQUENCE:";
constexpr std::string_view kEndList = "#EXT-X-ENDLIST";
constexpr std::string_view kDiscontinuity = "#EXT-X-DISCONTINUITY";
constexpr std::string_view kDiscontinuitySequence = "#EXT-X-DISCONTINUITY-SEQUENCE:";
constexpr std::string_view kAes128 = "AES-128";
constexpr std::string_view kNone = "NONE";
constexpr std::string_view kIdentityKeyFormat = "identity";

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Reads the number at the start of the text and ignores what follows, so "6.5,title" gives 6.5.
// Text that doesn't start with a number, leading blanks included, and values too large for the
// type give nothing.
template <typename Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// "length[@offset]"; without an offset the range follows the previous one of the same file.
std::optional<HlsPlaylist::ByteRange> byteRange(std::string_view text, std::int64_t followOn) {
    std::size_t at = text.find('@');
    auto length = number<std::int64_t>(text.substr(0, at));
    if (!length || *length <= 0) return std::nullopt;
    // "500@1000" gives offset 1000 and length 500; a plain "500" gets `followOn` as its offset.
    HlsPlaylist::ByteRange range{followOn, *length};
    if (at != std::string_view::npos) {
        auto offset = number<std::int64_t>(text.substr(at + 1));
        if (!offset || *offset < 0) return std::nullopt;
        range.offset = *offset;
    }
    return range;
}

// The range's last byte is one a file offset can name, so that offset + length is safe to add.
bool withinReach(const HlsPlaylist::ByteRange& range) {
    // Subtracting from the maximum avoids the overflow that adding the two would risk. The offset
    // is checked first because a negative one would overflow the subtraction itself.
    return range.offset >= 0 &&
           range.length <= std::numeric_limits<std::int64_t>::max() - range.offset;
}

}  // namespace

// Finds the raw value of the first attribute with exactly this name, quotes included. Commas
// inside quotes don't end a value: in METHOD=AES-128,URI="k?a=1,2" the URI is "k?a=1,2" as a
// whole.
std::optional<std::string_view> hlsAttributeText(std::string_view list, std::string_view name) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && (list[pos] == ' ' || list[pos] == ',')) ++pos;
        std::size_t eq = list.find_first_of("=,", pos);
        if (eq == std::string_view::npos) return std::nullopt;
        if (list[eq] == ',') {  // a name without a value
            pos = eq + 1;
            continue;
        }
        std::string_view key = list.substr(pos, eq - pos);
        std::size_t end = eq + 1;
        if (end < list.size() && list[end] == '"') {
            std::size_t close = list.find('"', end + 1);
            // A quote that is never closed takes the rest of the list as its value.
            end = close == std::string_view::npos ? list.size() : close + 1;
        }
        end = std::min(list.find(',', end), list.size());
        if (key == name) return list.substr(eq + 1, end - eq - 1);
        pos = end;
    }
    return std::nullopt;
}

// Strips the surrounding quotes from the raw text. An attribute present but empty gives an empty
// string, while a missing one gives nothing.
std::optional<std::string> hlsAttribute(std::string_view attributes, std::string_view name) {
    auto text = hlsAttributeText(attributes, name);
    if (!text) return std::nullopt;
    std::string_view value = *text;
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        if (value.ends_with('"')) value.remove_suffix(1);
    }
    return std::string(value);
}

// The header alone also opens plain M3U song lists, so a tag typical of a media playlist or of a
// master playlist must appear as well.
bool HlsPlaylist::isStream(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!text.starts_with(kHeader)) return false;
    return text.find(kTargetDuration) != std::string_view::npos ||
           text.find(kStreamInf) != std::string_view::npos;
}

HlsPlaylist HlsPlaylist::parse(std::string_view text) {
    HlsPlaylist playlist;
    double duration = 0;
    // Duration, range and variant belong to the next URI line only and are cleared once used; key,
    // sequence and part carry on from segment to segment.
    std::optional<ByteRange> range;
    // Where the next range without an offset starts, per the last ranged URI.
    std::string lastRangedUri;
    std::int64_t nextOffset = 0;
    std::optional<Variant> variant;
    int key = -1;
    std::uint64_t sequence = 0;
    bool sequenceSet = false;
    int part = 0;
    bool discontinuity = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !isLineEnd(text[end])) ++end;
        std::string_view line = text.substr(pos, end - pos);
        while (end < text.size() && isLineEnd(text[end])) ++end;
        pos = end;
        // Runs of line ends are skipped together, so a line is empty only when the text starts
        // with a line end.
        if (line.empty()) continue;

        if (line.starts_with('#')) {
            if (line.starts_with(kInf)) {
                std::string_view value = line.substr(kInf.size());
                duration = number<double>(value.substr(0, value.find(','))).value_or(0);
            } else if (line.starts_with(kByteRange)) {
                // The URI this range applies to comes on a later line, so -1 marks a missing
                // offset until then.
                range = byteRange(line.substr(kByteRange.size()), -1);
            } else if (line.starts_with(kMediaSequence)) {
                playlist.mediaSequence =
                    number<std::uint64_t>(line.substr(kMediaSequence.size())).value_or(0);
                // The tag sets the numbering only before the first segment; later it would break
                // the running count.
                if (!sequenceSet) sequence = playlist.mediaSequence;
            } else if (line.starts_with(kKey)) {
                std::string_view attributes = line.substr(kKey.size());
                std::string method = hlsAttribute(attributes, "METHOD").value_or("");
                if (method == kNone) {
                    // Earlier keys stay in the list, since segments already read still point at
                    // them.
                    key = -1;
                    continue;
                }
                std::string format =
                    hlsAttribute(attributes, "KEYFORMAT").value_or(std::string(kIdentityKeyFormat));
                if (format != kIdentityKeyFormat) playlist.unreadableKeyFormat = true;
                Key entry{method, hlsAttribute(attributes, "URI").value_or(""), std::nullopt};
                if (auto iv = hlsAttribute(attributes, "IV")) {
                    entry.iv = SegmentCipher::parseIv(*iv);
                    // A key whose IV cannot be read would decrypt into noise.
                    if (!entry.iv) playlist.unreadableKeyFormat = true;
                }
                playlist.keys.push_back(std::move(entry));
                // An index stays valid when the vector grows, which a pointer would not.
                key = static_cast<int>(playlist.keys.size()) - 1;
            } else if (line.starts_with(kMap)) {
                std::string_view attributes = line.substr(kMap.size());
                Map map{hlsAttribute(attributes, "URI").value_or(""), std::nullopt};
                if (auto rangeText = hlsAttribute(attributes, "BYTERANGE"))
                    map.range = byteRange(*rangeText, 0);
                if (map.range && !withinReach(*map.range)) playlist.invalidRange = true;
                map.key = key;
                // The number the next segment will get: with a media sequence of 7 and two
                // segments read, this is 9. It serves as the IV when the key names none.
                map.sequence = sequence;
                if (!map.uri.empty()) {
                    playlist.maps.push_back(std::move(map));
                    // A new init section after segments starts a new part.
                    if (!playlist.segments.empty()) discontinuity = true;
                }
            } else if (line.starts_with(kStreamInf)) {
                std::string_view attributes = line.substr(kStreamInf.size());
                variant = Variant{};
                variant->bandwidth =
                    number<std::int64_t>(hlsAttribute(attributes, "BANDWIDTH").value_or(""))
                        .value_or(0);
                variant->audioGroup = hlsAttribute(attributes, "AUDIO").value_or("");
            } else if (line.starts_with(kMedia)) {
                std::string_view attributes = line.substr(kMedia.size());
                Rendition rendition;
                rendition.type = hlsAttribute(attributes, "TYPE").value_or("");
                rendition.groupId = hlsAttribute(attributes, "GROUP-ID").value_or("");
                rendition.uri = hlsAttribute(attributes, "URI").value_or("");
                rendition.isDefault = hlsAttribute(attributes, "DEFAULT").value_or("") == "YES";
                playlist.renditions.push_back(std::move(rendition));
            } else if (line.starts_with(kDiscontinuity) &&
                       !line.starts_with(kDiscontinuitySequence)) {
                // A break before the first segment separates nothing, so numbering starts at part
                // 0. As this is a flag, a discontinuity followed by a new map advances the part
                // once, not twice.
                discontinuity = !playlist.segments.empty();
            } else if (line.starts_with(kEndList)) {
                playlist.endList = true;
            }
            continue;
        }
        // After a stream tag the URI names another playlist, not a segment, so it must not use up
        // a sequence number.
        if (variant) {
            variant->uri = std::string(line);
            playlist.variants.push_back(std::move(*variant));
            variant.reset();
            continue;
        }
        Segment segment;
        segment.uri = std::string(line);
        segment.duration = duration;
        segment.key = key;
        segment.sequence = sequence++;
        // The latest init section read so far, or -1 when there was none.
        segment.map = static_cast<int>(playlist.maps.size()) - 1;
        if (discontinuity) ++part;
        discontinuity = false;
        segment.part = part;
        sequenceSet = true;
        if (range) {
            // After "1000@0" for a.ts, a plain "500" for a.ts starts at 1000 and the next one at
            // 1500; a different URI starts at 0.
            if (range->offset < 0) range->offset = segment.uri == lastRangedUri ? nextOffset : 0;
            lastRangedUri = segment.uri;
            if (!withinReach(*range)) playlist.invalidRange = true;
            // The sum is formed only while no range was found invalid, this one included, so it
            // cannot overflow.
            nextOffset = playlist.invalidRange ? 0 : range->offset + range->length;
            segment.range = range;
        }
        playlist.segments.push_back(std::move(segment));
        // Without this, a URI lacking its own duration tag would inherit the previous one.
        duration = 0;
        range.reset();
    }
    return playlist;
}

// Null means the segment is not encrypted. The pointer leads into `keys` and is good only while
// that list is unchanged.
const HlsPlaylist::Key* HlsPlaylist::keyOf(const Segment& segment) const {
    if (segment.key < 0 || static_cast<std::size_t>(segment.key) >= keys.size()) return nullptr;
    return &keys[static_cast<std::size_t>(segment.key)];
}

// An IV given with the key wins; otherwise it is derived from the segment's sequence number, as
// HLS prescribes, which is why the numbering in parse must be exact.
SegmentCipher::Block HlsPlaylist::ivOf(const Segment& segment) const {
    const Key* key = keyOf(segment);
    if (key && key->iv) return *key->iv;
    return SegmentCipher::ivForSequence(segment.sequence);
}

// Same rule for an init section, using the key and sequence number in force where its tag stood.
SegmentCipher::Block HlsPlaylist::ivOf(const Map& map) const {
    if (map.key >= 0 && static_cast<std::size_t>(map.key) < keys.size() &&
        keys[static_cast<std::size_t>(map.key)].iv)
        return *keys[static_cast<std::size_t>(map.key)].iv;
    return SegmentCipher::ivForSequence(map.sequence);
}

// One unsupported key is enough, even if no segment uses it. Method NONE never gets into `keys`,
// so clear playlists pass.
bool HlsPlaylist::hasUnreadableEncryption() const {
    if (unreadableKeyFormat) return true;
    for (const Key& key : keys)
        if (key.method != kAes128) return true;
    return false;
}

// In seconds; segments whose duration was missing or unreadable count as 0, and a playlist without
// segments gives 0.
double HlsPlaylist::totalDuration() const {
    double total = 0;
    for (const Segment& segment : segments) total += segment.duration;
    return total;
}

}  // namespace md
