#pragma once

#include <string>

#include "ffmpeg/encode.h"

namespace md {

// The conversion engine as the flow drives it. The real one is FfmpegMediaConverter; tests
// script results the real engine cannot be made to produce on demand.
class MediaConverter {
  public:
    struct Request {
        std::string inputPath;
        std::string outputPath;
        // Movie results keep the source picture size instead of being scaled down.
        bool keepPictureSize = false;
        int volume = 1;
        bool sameQuality = true;
        std::string inputExtension;  // lower case, without the dot
        std::string outputFormat;    // "aif" or "mp4"
    };

    virtual ~MediaConverter() = default;

    // Runs one conversion on the calling thread and blocks until it ends; `progress` is called
    // on that thread with `context`. Returns 1 for a complete conversion, 0 after a failure or a
    // stop. One conversion at a time per process.
    virtual int convert(const Request& request, ConversionProgressCallback progress,
                        void* context) = 0;
    // Any thread, any time; cleared by the next convert().
    virtual void requestStop() = 0;
    virtual bool stopRequested() const = 0;
    // Why the last conversion failed, in one line; empty when nothing was said. Read after
    // convert() returned.
    virtual std::string lastMessage() const = 0;
    // Whether the last convert() created its output file; a failed conversion removes only a file
    // it created (another writer may have taken the free name meanwhile).
    virtual bool createdOutput() const { return true; }
};

}  // namespace md
