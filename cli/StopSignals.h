#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <thread>

namespace md::cli {

// Ctrl-C and its kin for a command that must end its work cleanly rather than die: the signals
// are blocked in every thread (threads started later inherit the mask) and taken by a watcher
// thread, so no handler runs in the middle of a library. Make it before the command starts any
// thread of its own. Once a signal came, `stop` is called on the watcher thread every tenth of a
// second until the watcher ends: a request that lands while a job is still starting, before it
// could be stopped, would otherwise be lost. The command then exits with 128 + received().
class StopSignals {
  public:
    StopSignals(std::initializer_list<int> signals, std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal that came, or 0. Any thread.
    int received() const { return received_; }

  private:
    void watch();

    std::function<void()> stop_;
    sigset_t set_{};
    sigset_t previous_{};
    std::atomic<bool> done_{false};
    std::atomic<int> received_{0};
    std::thread watcher_;
};

}  // namespace md::cli
