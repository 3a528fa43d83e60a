/*
 * Walks the nested headers at the start of a movie held in memory and returns the address its data
 * reference carries. The readers share one cursor: position and bytes left move by the same
 * amount, so together they add up to the data's size throughout.
 */
#include "downloads/movFormat.h"

namespace md {
namespace {

// Smaller files cannot hold the header chain.
constexpr std::size_t kMinimumMovieSize = 40;

}  // namespace

std::optional<std::uint32_t> movFormat::readLong() {
    if (_lengthLeft < 4) return std::nullopt;
    auto b = reinterpret_cast<const unsigned char*>(_data.data() + _p);
    // Big-endian: the bytes 00 00 01 02 give 258.
    std::uint32_t value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                          (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    _p += 4;
    _lengthLeft -= 4;
    return value;
}

bool movFormat::readAtom(std::string_view type) {
    if (_lengthLeft < 8) return false;
    // The size is read but not used to skip: the chain is walked header after header.
    readLong();
    std::string_view found = _data.substr(_p, 4);
    _p += 4;
    _lengthLeft -= 4;
    return found == type;
}

std::optional<std::string> movFormat::readString(std::uint32_t length) {
    // Compared as 64-bit numbers, a length near 4294967295 stays positive and is refused rather
    // than passing as a negative one.
    if (_lengthLeft < static_cast<std::int64_t>(length)) return std::nullopt;
    std::string_view bytes = _data.substr(_p, length);
    _p += length;
    _lengthLeft -= length;
    std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    return std::string(bytes);
}

std::optional<std::string> movFormat::readMOV(std::string_view data) {
    // The view does not own its bytes, so the caller has to keep them alive during the walk.
    _data = data;
    _p = 0;
    _lengthLeft = static_cast<std::int64_t>(data.size());
    if (data.size() < kMinimumMovieSize) return std::nullopt;
    for (std::string_view type : {"moov", "rmra", "rmda", "rdrf"})
        if (!readAtom(type)) return std::nullopt;
    // The data reference's flags.
    if (!readLong()) return std::nullopt;
    if (_lengthLeft < 4 || _data.substr(_p, 4) != "url ") return std::nullopt;
    _p += 4;
    _lengthLeft -= 4;
    auto length = readLong();
    if (!length) return std::nullopt;
    return readString(*length);
}

}  // namespace md
