#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace md {

// The engine's stream tools as the download side uses them: read a joined stream through to
// check that it plays, put separate picture and sound files together, and copy joined parts
// into one MP4. The real one is FfmpegMediaTools; any thread, several calls at once.
class MediaTools {
  public:
    struct Probe {
        bool ok = false;
        std::int64_t durationMicroseconds = 0;
        int videoStreams = 0;
        int audioStreams = 0;
        std::string error;  // why it could not be read, when !ok
        // When the earliest stream starts; more than 0 when the file's start is blank.
        std::int64_t startMicroseconds = 0;
        // The longest picture's and the longest sound's lengths (0 when there is none).
        std::int64_t videoMicroseconds = 0;
        std::int64_t audioMicroseconds = 0;
    };

    virtual ~MediaTools() = default;
    virtual Probe probe(const std::string& path) = 0;
    // A new MP4 at `outputPath` (which must not exist) with the picture of `videoPath` and the
    // sound of `audioPath`, without re-encoding. Empty on success, else why it failed (and the
    // output is gone).
    virtual std::string mux(const std::string& videoPath, const std::string& audioPath,
                            const std::string& outputPath) = 0;
    // A new MP4 at `outputPath` (which must not exist) with the picture and sound of `inputs`
    // one after another, each following the end of the one before, without re-encoding;
    // `written` measures what was written. Empty on success, else why it failed (and the output
    // is gone).
    virtual std::string remux(const std::vector<std::string>& inputs, const std::string& outputPath,
                              Probe& written) = 0;
};

}  // namespace md
