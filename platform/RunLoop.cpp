/*
 * Supplies the blocking form of post() and the ownership rules of ScopedTimer, where at most one
 * object holds a live id.
 */
#include "platform/RunLoop.h"

#include <future>
#include <utility>

namespace md {

// Waiting on the main thread would block the very loop that has to run the task, hence the direct
// call. The posted closure may capture locals by reference because this frame stays until the
// promise is set.
void RunLoop::postAndWait(Task task) {
    if (isMainThread()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        task();
        done.set_value();
    });
    finished.wait();
}

ScopedTimer::ScopedTimer(ScopedTimer&& other) noexcept
    : loop_(std::exchange(other.loop_, nullptr)), id_(std::exchange(other.id_, 0)) {}

ScopedTimer& ScopedTimer::operator=(ScopedTimer&& other) noexcept {
    if (this != &other) {
        // The timer held so far must be cancelled before its id is overwritten, or nothing could
        // cancel it.
        invalidate();
        loop_ = std::exchange(other.loop_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

ScopedTimer::~ScopedTimer() { invalidate(); }

void ScopedTimer::invalidate() {
    if (loop_ && id_) loop_->cancel(id_);
    id_ = 0;
}

}  // namespace md
