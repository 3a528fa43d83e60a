#pragma once

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace md::test {

// A main loop on a virtual clock. Nothing runs until the test calls runPending() or advance():
// advance(seconds) moves the clock forward and fires the due timers in time order (ties in the
// order they were scheduled), running posted tasks between them. post() is safe from any thread;
// postAndWait() from a worker waits until the test thread runs the task in runPending()/advance().
// The clock starts at a fixed date so date texts are stable.
class VirtualRunLoop final : public RunLoop, public Clock {
  public:
    static constexpr double kStartTime = 1'800'000'000.0;  // 2027-01-15

    VirtualRunLoop();

    void post(Task task) override;
    TimerId schedule(double seconds, Task task, bool repeats = false) override;
    void cancel(TimerId id) override;
    bool isMainThread() const override;
    double now() const override;

    // Runs posted tasks (also those they post) until none is left; returns how many ran.
    int runPending();
    void advance(double seconds);
    void setNow(double seconds);
    // Runs posted tasks until `done()` is true, waiting on the real clock for worker threads,
    // for at most `timeoutSeconds`. Timers do not fire. Returns done()'s last value.
    bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = 30);
    size_t pendingTimers() const;

  private:
    struct Timer {
        TimerId id;
        double interval;
        bool repeats;
        Task task;
    };

    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
    std::multimap<std::pair<double, TimerId>, Timer> timers_;  // (due, id): ties keep order
    TimerId nextId_ = 1;
    double now_ = kStartTime;
};

}  // namespace md::test
