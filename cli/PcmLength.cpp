/*
 * Finds a sound file's playing time by walking its chunks. The first twelve bytes tell AIFF, whose
 * numbers are big-endian, from WAV, whose numbers are little-endian. Small chunks are read whole
 * for the rate, byte rate and frame count, while the sound itself is only measured, not read. The
 * time is then frames over rate or, for a PCM WAV, sound bytes over byte rate.
 */
#include "cli/PcmLength.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace md::cli {
namespace {

// Only the header is needed; a header chunk larger than this is no header.
constexpr std::uint32_t kMaxHeaderChunk = 1 << 16;

// The same bytes 00 00 01 00 give 256 big-endian and 65536 little-endian. The cast before the
// shift keeps a top byte of 0x80 or more out of a signed int.
std::uint32_t read32(const unsigned char* bytes, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[bigEndian ? i : 3 - i]) << (8 * (3 - i));
    return value;
}

std::uint16_t read16(const unsigned char* bytes, bool bigEndian) {
    return static_cast<std::uint16_t>(bigEndian ? (bytes[0] << 8) | bytes[1]
                                                : (bytes[1] << 8) | bytes[0]);
}

// AIFF's sample rate: an 80-bit extended float, big-endian.
double extended80(const unsigned char* bytes) {
    const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = (mantissa << 8) | bytes[2 + i];
    if (exponent == 0 && mantissa == 0) return 0;
    // The exponent is biased by 16383 and the mantissa has 63 bits after its leading one. For
    // 44100 the exponent is 16398 and the mantissa 44100 * 2^48, so the scale is 2^-48.
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (bytes[0] & 0x80) ? -value : value;
}

}  // namespace

std::optional<double> pcmLength(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    const bool aiff = std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 ||
                                                            std::memcmp(head + 8, "AIFC", 4) == 0);
    const bool wav = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    if (!aiff && !wav) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff fileSize = in.tellg();
    in.seekg(12);

    // In frames, -1 means no count yet and -2 a WAV that is not PCM and has no count, which bars
    // the byte rate from standing in. A later fact chunk replaces either.
    double frames = -1, rate = 0, byteRate = 0, dataBytes = -1;
    unsigned char chunk[8];
    while (in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
        const std::uint32_t size = read32(chunk + 4, aiff);
        const std::streamoff start = in.tellg();
        const bool sound = std::memcmp(chunk, aiff ? "SSND" : "data", 4) == 0;
        if (sound) {
            // A stream writer leaves the size open; the rest of the file is the sound then.
            const std::streamoff rest = fileSize - start;
            dataBytes = static_cast<double>(size > rest || size == 0xffffffffu ? rest : size);
        } else if (size <= kMaxHeaderChunk) {
            std::vector<unsigned char> body(size);
            if (!in.read(reinterpret_cast<char*>(body.data()), size)) break;
            // The least sizes cover the fields read below: COMM's ten-byte rate starts at 8 and so
            // ends at 18.
            const bool comm = aiff && std::memcmp(chunk, "COMM", 4) == 0 && size >= 18;
            const bool fmt = wav && std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16;
            const bool fact = wav && std::memcmp(chunk, "fact", 4) == 0 && size >= 4;
            if (comm) {
                frames = read32(body.data() + 2, true);
                rate = extended80(body.data() + 8);
            } else if (fmt) {
                rate = read32(body.data() + 4, false);
                byteRate = read32(body.data() + 8, false);
                // A WAV of PCM samples has no sample count of its own.
                if (read16(body.data(), false) != 1 && frames < 0) frames = -2;
            } else if (fact) {
                frames = read32(body.data(), false);
            }
        }
        // An AIFF may hold its COMM after the sound, so the walk goes on until there is a count.
        if (sound && (frames >= 0 || (wav && byteRate > 0))) break;
        // Chunks are padded to an even length.
        const std::streamoff next = start + static_cast<std::streamoff>(size) + (size & 1);
        // A five-byte body at 20 puts the next chunk at 26.
        if (next >= fileSize) break;
        in.clear();
        in.seekg(next);
    }
    // Without a sound chunk there is no length, even if the frames are known.
    if (dataBytes < 0 || !std::isfinite(rate) || rate <= 0) return std::nullopt;
    double seconds;
    if (frames >= 0)
        seconds = frames / rate;
    else if (wav && frames == -1 && byteRate > 0)
        seconds = dataBytes / byteRate;
    else
        return std::nullopt;
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

}  // namespace md::cli
