#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "downloads/DownloadFlow.h"
#include "platform/UI.h"

namespace md {

// Whether quitting asks first, and what it asks: only downloads still running make it ask.
// Downloads cut off by a quit keep their partial files and resume on the next start, so the
// question speaks of a pause, never of the downloads stopping. Main thread only.
class QuitQuestion {
  public:
    // The jobs not yet ended.
    static std::size_t running(const DownloadFlow::Jobs& jobs);
    // The question for `jobs`; none when nothing runs and the application may quit at once.
    // `quit` is called when the user confirms.
    static std::optional<Choice> ask(const DownloadFlow::Jobs& jobs, std::function<void()> quit);
};

}  // namespace md
