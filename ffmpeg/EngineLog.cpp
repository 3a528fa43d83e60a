#include "ffmpeg/EngineLog.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstdarg>
#include <cstdio>

namespace md {

void EngineLog::clear() { last_.clear(); }

void EngineLog::print(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stderr);
    std::fflush(stderr);

    // Keep the last non-empty line: some texts start with a line end, some have none at all.
    std::string text(buffer);
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return;
    std::size_t start = text.find_last_of("\r\n", end);
    last_ = text.substr(start == std::string::npos ? 0 : start + 1,
                        end - (start == std::string::npos ? 0 : start + 1) + 1);
}

void EngineLog::printLibraryError(const char* what, int error) {
    print("%s: %s\n", what, libraryErrorText(error).c_str());
}

std::string libraryErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace md
