#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/SegmentCipher.h"

namespace md {

// The tags of an HTTP live-streaming playlist that turn its segments into one playable file:
// segment lengths, byte ranges, the init segment, keys, the media sequence, the end marker, and
// in a master playlist the variants and their alternative sound. Which lines count as segments
// and which variant is best stay the pointer parser's rules; this reads what those rules leave
// out. Stateless; any thread.
struct HlsPlaylist {
    struct ByteRange {
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };
    // A key tag. Segments after it use it until the next key tag.
    struct Key {
        std::string method;  // "AES-128", "SAMPLE-AES", …
        std::string uri;     // as written, relative to the playlist
        std::optional<SegmentCipher::Block> iv;
    };
    struct Segment {
        std::string uri;  // the URI line as written
        double duration = 0;
        std::optional<ByteRange> range;
        int key = -1;  // index into `keys`; -1: not encrypted
        std::uint64_t sequence = 0;
        int map = -1;  // index into `maps` of its init section; -1: none
        // Counts the discontinuities before it (a new init section is one too): segments of
        // one part share a clock and a format, each part may restart both.
        int part = 0;
    };
    // An init section. The key in force where its tag stands encrypts it.
    struct Map {
        std::string uri;
        std::optional<ByteRange> range;
        int key = -1;
        // The IV when its key has none: the sequence number of the segment after it.
        std::uint64_t sequence = 0;
    };
    struct Variant {
        std::string uri;
        std::int64_t bandwidth = 0;
        std::string audioGroup;  // the AUDIO attribute; empty when none
    };
    struct Rendition {
        std::string type;  // "AUDIO", "SUBTITLES", …
        std::string groupId;
        std::string uri;  // empty: the sound is inside the variant's own segments
        bool isDefault = false;
    };

    // A playlist of segments or of variants: it starts with "#EXTM3U" and has a tag only such
    // playlists have. Lists of whole files (songs, movies) are not streams.
    static bool isStream(std::string_view text);
    static HlsPlaylist parse(std::string_view text);

    bool isMaster() const { return !variants.empty(); }
    // The key of a segment, or none when it is not encrypted.
    const Key* keyOf(const Segment& segment) const;
    // The IV a segment is decrypted with: its key's, else its media sequence number.
    SegmentCipher::Block ivOf(const Segment& segment) const;
    SegmentCipher::Block ivOf(const Map& map) const;
    // Encrypted with a method other than AES-128 (or a key format other than plain bytes).
    bool hasUnreadableEncryption() const;
    double totalDuration() const;

    std::vector<Segment> segments;
    std::vector<Key> keys;
    std::vector<Map> maps;  // in the order they appear
    std::vector<Variant> variants;
    std::vector<Rendition> renditions;
    std::uint64_t mediaSequence = 0;
    bool endList = false;
    bool unreadableKeyFormat = false;
    // A byte range ends past what a file offset can hold: no file has those bytes.
    bool invalidRange = false;
};

// The attributes of a tag ("NAME=value,NAME="quoted, value""), by exact name: quoted values may
// hold commas and other names' text, and "AVERAGE-BANDWIDTH" is not "BANDWIDTH". The text form
// keeps a quoted value's quotes; the other takes them off.
std::optional<std::string_view> hlsAttributeText(std::string_view attributes,
                                                 std::string_view name);
std::optional<std::string> hlsAttribute(std::string_view attributes, std::string_view name);

}  // namespace md
