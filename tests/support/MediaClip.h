#pragma once

#include <string>
#include <vector>

namespace md::test {

// A short generated clip: a test picture and a sine tone from the ffmpeg command's lavfi sources.
struct ClipOptions {
    double seconds = 1.0;
    bool video = true;
    bool audio = true;
    int toneHz = 440;
    // The container by muxer name ("matroska", "mov", …); empty: from the file's extension.
    std::string format;
};

// Writes the clip to `path` with the ffmpeg command (MPEG-4 picture, AAC sound); false when the
// command failed.
bool makeClip(const std::string& path, const ClipOptions& clip = {});

// Runs the ffmpeg command with these arguments (after "-nostdin -loglevel error -y"); false when
// it failed.
bool runFfmpeg(const std::vector<std::string>& arguments);

}  // namespace md::test
