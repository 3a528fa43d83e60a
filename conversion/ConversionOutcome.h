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
    // The output is still on disk: good results, and complete results too small to be good.
    bool outputKept = false;
    std::uint64_t outputSize = 0;
    // The engine's own last word on a failed run (empty when it said nothing). Never shown in
    // the app; the command line prints it.
    std::string engineMessage;
};

}  // namespace md
