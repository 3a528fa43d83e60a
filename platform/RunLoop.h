#pragma once

#include <cstdint>
#include <functional>

namespace md {

// The main thread of the core. Every controller, timer, transfer callback and delegate call
// runs on it; worker threads hand work to it with post().
//
// post() and postAndWait() may be called from any thread. Timers are scheduled and cancelled
// on the main thread only.
class RunLoop {
  public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    virtual ~RunLoop() = default;

    // Queues the task to run on the main thread; never waits.
    virtual void post(Task task) = 0;
    // Runs the task on the main thread and returns when it has run. Called on the main thread it
    // runs the task at once. Built on post(); the main thread must be running its loop.
    virtual void postAndWait(Task task);
    // Runs the task after `seconds`; when `repeats`, again every `seconds` until cancelled.
    // Returns an id that is never 0.
    virtual TimerId schedule(double seconds, Task task, bool repeats = false) = 0;
    // Cancelling an id that already fired or was cancelled does nothing.
    virtual void cancel(TimerId id) = 0;
    virtual bool isMainThread() const = 0;
};

// A timer that is cancelled when it goes out of scope or is replaced.
class ScopedTimer {
  public:
    ScopedTimer() = default;
    ScopedTimer(RunLoop& loop, RunLoop::TimerId id) : loop_(&loop), id_(id) {}
    ScopedTimer(ScopedTimer&& other) noexcept;
    ScopedTimer& operator=(ScopedTimer&& other) noexcept;
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer();

    void invalidate();
    bool isValid() const { return id_ != 0; }

  private:
    RunLoop* loop_ = nullptr;
    RunLoop::TimerId id_ = 0;
};

}  // namespace md
