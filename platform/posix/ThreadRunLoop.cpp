/*
 * Runs posted tasks and timers on the thread that calls run or runUntil, both of which loop over
 * turn. Each turn runs at most one timer or task, with the mutex released. Other threads only
 * change the shared queues and the quit flag under that mutex, and wake_ interrupts a waiting
 * turn.
 */
#include "platform/posix/ThreadRunLoop.h"

namespace md {

ThreadRunLoop::ThreadRunLoop() : mainThread_(std::this_thread::get_id()) {}

void ThreadRunLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

RunLoop::TimerId ThreadRunLoop::schedule(double seconds, Task task, bool repeats) {
    std::lock_guard lock(mutex_);
    TimerId id = nextId_++;
    auto due = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(seconds));
    // The map is ordered by due time, so its first entry is the next to fire; timers with equal
    // times keep their order of insertion.
    timers_.emplace(due, Timer{id, seconds, repeats, std::move(task)});
    wake_.notify_all();
    return id;
}

// An unknown id is ignored. A one-shot timer that turn has already taken out can no longer be
// stopped.
void ThreadRunLoop::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.id == id) {
            timers_.erase(it);
            return;
        }
    }
}

bool ThreadRunLoop::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

bool ThreadRunLoop::turn(SteadyTime deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (quit_) return false;
        auto now = std::chrono::steady_clock::now();
        // A due timer goes before queued tasks, so that a steady stream of posted work (a fast
        // transfer's data) cannot hold timers off.
        if (!timers_.empty() && timers_.begin()->first <= now) {
            auto node = timers_.extract(timers_.begin());
            Timer timer = std::move(node.mapped());
            if (timer.repeats) {
                // Rearmed before its task runs and under the same id, so the task can cancel its
                // own timer. The interval counts from now, not from the missed due time: a 1 s
                // timer due at 10.0 but run at 10.3 is next due at 11.3.
                auto next = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(timer.interval));
                timers_.emplace(next, Timer{timer.id, timer.interval, true, timer.task});
            }
            // Tasks may call post, schedule or cancel, which would deadlock on this mutex if it
            // were still held.
            lock.unlock();
            timer.task();
            return true;
        }
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            return true;
        }
        if (now >= deadline) return true;
        auto wakeAt = deadline;
        if (!timers_.empty() && timers_.begin()->first < wakeAt) wakeAt = timers_.begin()->first;
        // Sleeps until the deadline or the next timer, whichever is nearer. A notification or a
        // spurious wakeup just leads to another look at the queues.
        wake_.wait_until(lock, wakeAt);
        if (std::chrono::steady_clock::now() >= deadline && tasks_.empty()) return true;
    }
}

void ThreadRunLoop::run() {
    while (turn(SteadyTime::max())) {
    }
    std::lock_guard lock(mutex_);
    // The request is used up, so the loop can be run again. A quit made before run ends that run
    // at once.
    quit_ = false;
}

bool ThreadRunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (!turn(deadline)) {
            std::lock_guard lock(mutex_);
            quit_ = false;
            break;
        }
    }
    return done();
}

void ThreadRunLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

}  // namespace md
