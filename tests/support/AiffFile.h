#pragma once

#include <cstdint>
#include <string>

namespace md::test {

// What an AIFF file holds, read from its "COMM" and "SSND" chunks.
struct AiffFile {
    bool valid = false;  // a FORM/AIFF file with both chunks and whole sample data
    int channels = 0;
    int bitsPerSample = 0;
    double sampleRate = 0;
    std::uint32_t frames = 0;
    int peak = 0;  // largest absolute 16-bit sample
    // Frequency of the tone on the first channel, from its rising zero crossings; 0 without one.
    double toneHz = 0;

    double seconds() const { return sampleRate > 0 ? frames / sampleRate : 0; }

    static AiffFile read(const std::string& path);
};

}  // namespace md::test
