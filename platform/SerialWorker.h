#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace md {

// One background thread that runs the tasks given to it one after another, in the order given:
// for blocking library calls (the keyring) and for work whose steps must not interleave
// (counting uses). Answers go back to the main thread through RunLoop::post.
//
// post() may be called from any thread. Destroying the worker drops the tasks not started yet,
// lets the running one end and joins the thread; a task may check `stop` to end early.
class SerialWorker {
  public:
    using Task = std::function<void(std::stop_token stop)>;

    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(Task task);
    void post(std::function<void()> task);

  private:
    void run(std::stop_token stop);

    std::mutex mutex_;  // guards tasks_
    std::condition_variable_any wake_;
    std::deque<Task> tasks_;
    std::jthread thread_;  // last: it starts once the rest exists and ends first
};

}  // namespace md
