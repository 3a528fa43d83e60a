#pragma once

#include <cstdint>
#include <functional>

namespace md {

// Permission to keep working while the application is in the background. The host grants a
// limited time; when it runs out the expiry handler runs, and the task must then be ended.
// Main thread only: begin, end and timeRemaining are called there, and the expiry handler runs
// there.
class BackgroundTask {
  public:
    using Id = std::uint64_t;
    static constexpr Id kInvalid = 0;

    virtual ~BackgroundTask() = default;

    // Begins a task; the handler runs at most once, when the time runs out before end(). Returns
    // kInvalid when the host grants no background time (the handler never runs then).
    virtual Id begin(std::function<void()> expiryHandler) = 0;
    // Ends the task and drops its handler. Ending kInvalid or an ended task does nothing.
    virtual void end(Id task) = 0;
    // Seconds of background time left; a very large number while the host sets no limit.
    virtual double timeRemaining() const = 0;
};

}  // namespace md
