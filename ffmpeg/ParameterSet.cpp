#include "ffmpeg/ParameterSet.h"

#include <cstring>

namespace md {

namespace {

// First match wins. Transport streams keep their own picture size and rate in MP4. Music output
// of a transport stream uses the ordinary music set: there is no other container to write it in.
const ParameterSet kParameterSets[] = {
    {"mp4", "ts", "mpeg4", true, nullptr, nullptr, false, "yuv420p", nullptr, "aac", nullptr,
     "22050", "mp4", true},
    {"mp4", nullptr, "mpeg4", false, "1800k", "400x300", true, "yuv420p", "30000/1001", "aac",
     "128K", "22050", "mp4", true},
    {"aif", nullptr, nullptr, false, nullptr, nullptr, false, nullptr, nullptr, nullptr, "64K",
     "22050", "aiff", false},
};

}  // namespace

const ParameterSet* chooseParameterSet(const char* inputExtension, const char* outputFormat) {
    if (!outputFormat) return nullptr;
    for (const ParameterSet& set : kParameterSets) {
        if (std::strcmp(set.requestedFormat, outputFormat) != 0) continue;
        if (set.inputExtension &&
            (!inputExtension || std::strcmp(set.inputExtension, inputExtension) != 0)) {
            continue;
        }
        return &set;
    }
    return nullptr;
}

}  // namespace md
