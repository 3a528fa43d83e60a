// A 3GP file of AMR speech as phones write it: several AMR frames packed into each sample of the
// track. The FFmpeg muxers write one frame per sample only, so the boxes are written here.
#ifndef MELODRIFT_TESTS_FFMPEG_AMRFILE_H
#define MELODRIFT_TESTS_FFMPEG_AMRFILE_H

#include <string>

namespace md::test {

struct AmrTrack {
    bool wideband = false;     // AMR-WB (16 kHz) rather than AMR-NB (8 kHz)
    int framesPerSample = 10;  // 20 ms frames in each sample of the track
    int samples = 25;
};

// Writes the file: every frame at the highest bit rate of its kind with random speech bits,
// which the decoder turns into noise of the frame's full 20 ms. Returns false when it could not
// be written.
bool writeAmr3gp(const std::string& path, const AmrTrack& track);

// Seconds of sound in the track: samples × frames per sample × 20 ms.
double amrSeconds(const AmrTrack& track);

}  // namespace md::test

#endif  // MELODRIFT_TESTS_FFMPEG_AMRFILE_H
