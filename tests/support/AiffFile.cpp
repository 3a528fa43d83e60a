/*
 * Reads a whole AIFF file into memory and walks its chunks to fill in the format, the peak and the
 * tone frequency. The format chunk must come before the sound chunk, because its channel count,
 * frame count and sample size decide how the samples are read. Each early return leaves valid
 * false, though fields read up to then stay filled in.
 */
#include "tests/support/AiffFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace md::test {
namespace {

// Big-endian; each of the upper bytes is widened before its shift, so a top byte of 0x80 or more
// does not run into the sign bit of an int.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The cast to 16 bits brings back the sign: the bytes ff fe give 0xfffe, which becomes -2.
int be16(const unsigned char* p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }

// The 80-bit extended float of the sample rate.
double extended(const unsigned char* p) {
    // The top bit is the sign and is masked off. The mantissa has its integer bit at bit 63, hence
    // the extra 63 taken from the exponent. For 44100 the exponent is 0x400e (16398) and the
    // mantissa 0xac44 shifted left by 48; 16398 - 16383 - 63 is -48, which gives 44100 back.
    int exponent = ((p[0] & 0x7f) << 8) | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | p[i];
    return std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

}  // namespace

AiffFile AiffFile::read(const std::string& path) {
    AiffFile info;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no bytes and ends here as well.
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "FORM" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "AIFF")
        return info;
    bool comm = false, ssnd = false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id(bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(at) + 4);
        size_t size = be32(&bytes[at + 4]);
        const unsigned char* body = &bytes[at + 8];
        if (at + 8 + size > bytes.size()) return info;
        // The 18 bytes are 2 for channels, 4 for frames, 2 for bits and 10 for the rate.
        if (id == "COMM" && size >= 18) {
            info.channels = be16(body);
            info.frames = be32(body + 2);
            info.bitsPerSample = be16(body + 6);
            info.sampleRate = extended(body + 8);
            comm = true;
        } else if (id == "SSND" && size >= 8 && comm && info.bitsPerSample == 16) {
            // Two 4-byte fields come before the samples, and the offset counts from behind them,
            // hence the 8 + offset below.
            size_t offset = be32(body);
            size_t samples = static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels);
            if (8 + offset + samples * 2 > size) return info;
            const unsigned char* data = body + 8 + offset;
            for (size_t i = 0; i < samples; ++i)
                info.peak = std::max(info.peak, std::abs(be16(data + 2 * i)));
            // Rising zero crossings of the first channel, the first and the last one apart.
            size_t step = static_cast<size_t>(std::max(info.channels, 1));
            long first = -1, last = -1, crossings = 0;
            for (size_t frame = 1; frame < info.frames; ++frame) {
                if (be16(data + 2 * (frame - 1) * step) < 0 && be16(data + 2 * frame * step) >= 0) {
                    if (first < 0) first = static_cast<long>(frame);
                    last = static_cast<long>(frame);
                    ++crossings;
                }
            }
            // N crossings span N - 1 periods. Crossings at frames 100, 200 and 300 at 44100 Hz
            // give 2 * 44100 / 200 = 441 Hz. A single crossing spans no period, and last - first
            // would be 0.
            if (crossings > 1 && info.sampleRate > 0)
                info.toneHz = static_cast<double>(crossings - 1) * info.sampleRate /
                              static_cast<double>(last - first);
            ssnd = true;
        }
        // Chunks are padded to an even length and the padding is not in the size: a chunk of size
        // 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    info.valid = comm && ssnd;
    return info;
}

}  // namespace md::test
