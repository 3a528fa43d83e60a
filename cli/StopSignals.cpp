#include "cli/StopSignals.h"

#include <pthread.h>

#include <ctime>

namespace md::cli {

StopSignals::StopSignals(std::initializer_list<int> signals, std::function<void()> stop)
    : stop_(std::move(stop)) {
    sigemptyset(&set_);
    for (int s : signals) sigaddset(&set_, s);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    done_ = true;
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::watch() {
    // Waits in short slices so the destructor is never kept waiting for a signal.
    const timespec slice = {0, 100'000'000};
    while (!done_) {
        int signal = sigtimedwait(&set_, nullptr, &slice);
        if (signal > 0 && received_ == 0) received_ = signal;
        if (received_ != 0 && stop_) stop_();
    }
}

}  // namespace md::cli
