#pragma once

#include <string>

namespace md {

// What the conversion panel shows: a plain value that front ends draw. Owned by the conversion
// flow and changed on the main thread only.
struct ConvertPanel {
    bool visible = false;             // the panel itself; hidden while no conversion runs
    std::string label;                // "Converting <input> to <output>"
    float progress = 0;               // 0…1
    std::string timeRemaining;        // the time-remaining text
    bool playAfterConverting = true;  // the switch; on means the result is played
};

}  // namespace md
