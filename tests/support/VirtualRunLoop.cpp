/*
 * Keeps posted tasks and timers behind one mutex and runs them on the thread that calls
 * runPending(), advance() or waitUntil(). Work is taken out under the lock and called without it,
 * so a task may itself post, schedule or cancel. advance() steps the clock from one due time to
 * the next, whereas setNow() only moves it.
 */
#include "tests/support/VirtualRunLoop.h"

#include <chrono>

namespace md::test {

VirtualRunLoop::VirtualRunLoop() : mainThread_(std::this_thread::get_id()) {}

void VirtualRunLoop::post(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

RunLoop::TimerId VirtualRunLoop::schedule(double seconds, Task task, bool repeats) {
    std::lock_guard lock(mutex_);
    TimerId id = nextId_++;
    timers_.emplace(std::make_pair(now_ + seconds, id),
                    Timer{id, seconds, repeats, std::move(task)});
    return id;
}

void VirtualRunLoop::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.id == id) {
            timers_.erase(it);
            return;
        }
    }
}

bool VirtualRunLoop::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

double VirtualRunLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualRunLoop::setNow(double seconds) {
    std::lock_guard lock(mutex_);
    now_ = seconds;
}

int VirtualRunLoop::runPending() {
    int ran = 0;
    for (;;) {
        std::vector<Task> batch;
        {
            std::lock_guard lock(mutex_);
            // Tasks posted while this batch runs land in the emptied list and form the next round.
            batch.swap(tasks_);
        }
        if (batch.empty()) return ran;
        for (auto& task : batch) {
            task();
            ++ran;
        }
    }
}

void VirtualRunLoop::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + seconds;
    }
    // Tasks already waiting run at the old time, before any timer.
    runPending();
    for (;;) {
        Timer timer;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first.first > target) break;
            auto node = timers_.extract(timers_.begin());
            // The task sees its own due time as now: in advance(10), a timer set for 3 seconds
            // runs at start + 3.
            now_ = node.key().first;
            timer = std::move(node.mapped());
            // Rearmed before it runs, so the task can cancel its own next firing. With an interval
            // of 2, advance(5) fires at 2 and 4. An interval of 0 fires once, as it would
            // otherwise stay due forever.
            if (timer.repeats && timer.interval > 0)
                timers_.emplace(std::make_pair(now_ + timer.interval, timer.id),
                                Timer{timer.id, timer.interval, true, timer.task});
        }
        timer.task();
        runPending();
    }
    std::lock_guard lock(mutex_);
    now_ = target;
}

bool VirtualRunLoop::waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    while (!done()) {
        if (runPending() == 0) {
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return done();
}

size_t VirtualRunLoop::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace md::test
