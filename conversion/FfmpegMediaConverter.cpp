#include "conversion/FfmpegMediaConverter.h"

namespace md {

int FfmpegMediaConverter::convert(const Request& request, ConversionProgressCallback progress,
                                  void* context) {
    return convert_media_file(request.inputPath.c_str(), request.outputPath.c_str(),
                              request.isTablet ? 1 : 0, progress, context, request.volume,
                              request.sameQuality ? 1 : 0, request.inputExtension.c_str(),
                              request.outputFormat.c_str());
}

void FfmpegMediaConverter::requestStop() { request_conversion_stop(); }

bool FfmpegMediaConverter::stopRequested() const { return conversion_stop_requested() != 0; }

std::string FfmpegMediaConverter::lastMessage() const {
    const char* message = conversion_last_message();
    return message ? message : "";
}

}  // namespace md
