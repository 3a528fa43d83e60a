#pragma once

#include "conversion/MediaConverter.h"

namespace md {

// The process-wide FFmpeg engine of ffmpeg/encode.h.
class FfmpegMediaConverter final : public MediaConverter {
  public:
    int convert(const Request& request, ConversionProgressCallback progress,
                void* context) override;
    void requestStop() override;
    bool stopRequested() const override;
    std::string lastMessage() const override;
};

}  // namespace md
