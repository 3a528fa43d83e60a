#include "base/DurationText.h"

#include <algorithm>
#include <cstdio>

namespace md {

std::string DurationText::compact(double seconds) {
    // Estimates are far below the range of a 64-bit count.
    auto whole = static_cast<long>(std::min(seconds, 1e15));
    char buffer[32];
    if (seconds <= 60)
        std::snprintf(buffer, sizeof buffer, "%lds", whole);
    else if (seconds < 3600)
        std::snprintf(buffer, sizeof buffer, "%ldm", whole / 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ldhr", whole / 3600);
    return buffer;
}

}  // namespace md
