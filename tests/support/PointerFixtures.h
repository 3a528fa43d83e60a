#pragma once

#include <cstdint>
#include <string>

namespace md::test {

// A QuickTime reference movie whose data reference is `reference`, padded with zero bytes to
// `totalSize` when that is larger.
inline std::string referenceMovie(const std::string& reference, std::size_t totalSize) {
    auto be32 = [](std::uint32_t v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
        return out;
    };
    std::uint32_t length = static_cast<std::uint32_t>(reference.size() + 1);
    std::string movie;
    movie += be32(0) + "moov";
    movie += be32(0) + "rmra";
    movie += be32(0) + "rmda";
    movie += be32(0) + "rdrf";
    movie += be32(0);  // flags
    movie += "url ";
    movie += be32(length);
    movie += reference;
    movie.push_back('\0');
    if (movie.size() < totalSize) movie.resize(totalSize, '\0');
    return movie;
}

}  // namespace md::test
