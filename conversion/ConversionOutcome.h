#pragma once

#include <cstdint>
#include <string>

namespace md {

// How one conversion run ended, handed to the flow's delegate on the main thread.
struct ConversionOutcome {
    std::string inputPath;
    std::string outputPath;
    // The engine finished and the result is a music file over 1024 bytes or a movie over 20480.
    bool good = false;
    // The user stopped it; the partial output is gone and nothing else follows.
    bool stopped = false;
    // The engine finished, but its result was too small to be good; it has been removed.
    bool tooSmall = false;
    // The output is still on disk: good results only.
    bool outputKept = false;
    // Of a finished result, good or too small.
    std::uint64_t outputSize = 0;
    // The engine's own last word on a failed run (empty when it said nothing). Never shown in
    // the app; the command line prints it.
    std::string engineMessage;
};

}  // namespace md
