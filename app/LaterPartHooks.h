#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/FileInfo.h"

namespace md {

// What the application's lifecycle and main screen ask of screens that are not built yet: the
// files pane's player. It starts empty, which reads as "that screen does nothing and shows
// nothing"; the screen that arrives sets its own. Main thread only.
struct LaterPartHooks {
    // Plays a handed-over file in place of the files pane, which plays it the way a tap on its
    // row would.
    std::function<void(const FileInfo& file)> playFile;
    // An extraction outside the main screen's own is running.
    std::function<bool()> unzipping;
};

}  // namespace md
