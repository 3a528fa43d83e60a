// Reads back what the engine wrote, with the FFmpeg libraries: container, streams, every audio
// sample as 16-bit, video geometry and timing. Measures tones by their samples.
#ifndef MELODRIFT_TESTS_FFMPEG_MEDIAPROBE_H
#define MELODRIFT_TESTS_FFMPEG_MEDIAPROBE_H

#include <cstdint>
#include <string>
#include <vector>

namespace md::test {

struct AudioContent {
    std::string container;  // short name of the demuxer, e.g. "aiff"
    std::string codec;      // e.g. "pcm_s16be"
    int streamCount = 0;
    int channels = 0;
    int sampleRate = 0;
    std::vector<int16_t> samples;  // interleaved
    bool ok = false;

    int64_t frames() const {
        return channels ? static_cast<int64_t>(samples.size()) / channels : 0;
    }
    double seconds() const { return sampleRate ? static_cast<double>(frames()) / sampleRate : 0; }
};

// Decodes the first audio stream completely; ok is false when the file cannot be read.
AudioContent readAudio(const std::string& path);

// Frequency of the tone on one channel, from its rising zero crossings (skipping the ends).
double toneFrequency(const AudioContent& audio, int channel);
// Peak level of the tone on one channel as a fraction of full scale, from its RMS.
double toneAmplitude(const AudioContent& audio, int channel);

struct VideoContent {
    bool ok = false;
    std::string codec;
    int width = 0;
    int height = 0;
    int sarNum = 0;
    int sarDen = 0;
    int timeBaseNum = 0;  // of the stream
    int timeBaseDen = 0;
    std::vector<int64_t> pts;  // every picture's presentation time, in stream time base, sorted
    int audioStreams = 0;
};

VideoContent readVideo(const std::string& path);

}  // namespace md::test

#endif  // MELODRIFT_TESTS_FFMPEG_MEDIAPROBE_H
