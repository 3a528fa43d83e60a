/*
 * Runs a queue on one thread: post() adds at the back under the mutex and wakes run(), which takes
 * from the front.
 */
#include "platform/SerialWorker.h"

namespace md {

SerialWorker::SerialWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

SerialWorker::~SerialWorker() {
    thread_.request_stop();
    wake_.notify_all();
}

void SerialWorker::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialWorker::post(std::function<void()> task) {
    post(Task([task = std::move(task)](std::stop_token) { task(); }));
}

void SerialWorker::run(std::stop_token stop) {
    while (true) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
            // Taken out under the lock but run after it is released, so a long task does not hold
            // up post(), and a task may itself post.
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task(stop);
    }
}

}  // namespace md
