#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace md {

// AES-128-CBC as streaming playlists encrypt their segments: a 16-byte key fetched from the
// playlist's key address, and an IV from the key tag or, without one, the segment's media
// sequence number. Stateless and thread-safe: called on the joining thread.
class SegmentCipher {
  public:
    using Block = std::array<unsigned char, 16>;

    // The IV of a key tag ("0x" or "0X" and 32 hexadecimal digits); none when it is not one.
    static std::optional<Block> parseIv(std::string_view text);
    // The IV a segment without one uses: its media sequence number, big-endian, in the last
    // eight bytes.
    static Block ivForSequence(std::uint64_t sequence);

    // Decrypts the whole of `inFd` (read from its current position to its end) onto `outFd`,
    // removing the padding. False on a read or write error, or when the data is not a whole
    // number of blocks or its padding is wrong (a wrong key, or data that was never
    // encrypted): what was written by then is not the segment and must be thrown away.
    static bool decrypt(int inFd, int outFd, const Block& key, const Block& iv);
    // The same over bytes in memory.
    static std::optional<std::string> decrypt(std::string_view data, const Block& key,
                                              const Block& iv);
};

}  // namespace md
