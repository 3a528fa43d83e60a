#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/RunLoop.h"

namespace md {

// The real main loop of the command line: the thread that constructed it is the main thread and
// runs posted tasks and timers inside run() / runUntil().
class ThreadRunLoop final : public RunLoop {
  public:
    ThreadRunLoop();

    void post(Task task) override;
    TimerId schedule(double seconds, Task task, bool repeats = false) override;
    void cancel(TimerId id) override;
    bool isMainThread() const override;

    // Runs tasks and timers until quit() is called (from any thread).
    void run();
    // Runs until `done()` is true or `timeoutSeconds` passed; returns done()'s last value.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    void quit();

  private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    struct Timer {
        TimerId id;
        double interval;
        bool repeats;
        Task task;
    };

    // Runs what is due; returns false when quit was asked.
    bool turn(SteadyTime deadline);

    std::thread::id mainThread_;
    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::multimap<SteadyTime, Timer> timers_;
    TimerId nextId_ = 1;
    bool quit_ = false;
};

}  // namespace md
