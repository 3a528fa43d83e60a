#pragma once

#include <functional>
#include <string_view>

namespace md {

// The players' diagnostic lines. They go to the main screen's sink, which keeps nothing, and to
// the echo when a front end asked to see them (the desktop's --debug-log). Main thread only.
class PlayersLog {
  public:
    using Echo = std::function<void(std::string_view line)>;

    static void log(std::string_view line);
    // Replaces the echo; an empty one ends it.
    static void setEcho(Echo echo);
};

}  // namespace md
