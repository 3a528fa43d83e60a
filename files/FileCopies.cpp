/*
 * Runs one copy at a time on a worker thread and queues the rest. A job goes from copy to start,
 * the worker posts its progress and then its result to the main loop, and finished joins the
 * worker and starts the next job. The queue, the panel and running_ belong to the main thread and
 * need no lock; only stop_ is shared with the worker.
 */
#include "files/FileCopies.h"

#include "files/FileOperations.h"
#include "platform/RunLoop.h"

namespace md {

FileCopies::FileCopies(RunLoop& loop) : loop_(loop) {}

FileCopies::~FileCopies() {
    // Ended before the join, so tasks the worker has already posted do nothing when the loop
    // reaches them later.
    alive_.end();
    // The worker reads this at its next progress call and gives up; the join then waits for it,
    // since it still uses this object.
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void FileCopies::setPanelChangedHandler(std::function<void()> handler) {
    panelChanged_ = std::move(handler);
}

void FileCopies::copy(std::string from, std::string name, std::string folder, Done done) {
    Job job{std::move(from), std::move(name), std::move(folder), std::move(done)};
    if (running_)
        waiting_.push_back(std::move(job));
    else
        start(std::move(job));
}

// The previous worker must have been joined: assigning to a joinable std::thread terminates the
// program.
void FileCopies::start(Job job) {
    running_ = true;
    runningDone_ = std::move(job.done);
    panel_ = UnzipPanel{true, "Copying file " + job.name + ". Please wait.", 0.f};
    if (panelChanged_) panelChanged_();
    worker_ = std::thread([this, from = job.from, name = job.name, folder = job.folder] {
        int shown = 0;
        auto progress = [this, &shown](std::uint64_t copied, std::uint64_t total) {
            if (stop_) return false;
            // At most a hundred redraws a file, however large it is.
            const int percent = total > 0 ? static_cast<int>(copied * 100 / total) : 0;
            if (percent > shown) {
                shown = percent;
                onMain([this, percent] { progressed(percent); });
            }
            return true;
        };
        FileCopyResult result{from, FileOperations::copyInto(from, name, folder, progress)};
        onMain([this, result = std::move(result)] { finished(result); });
    });
}

void FileCopies::progressed(int percent) {
    if (!running_) return;
    panel_.unzipProgress = static_cast<float>(percent) / 100.f;
    if (panelChanged_) panelChanged_();
}

void FileCopies::finished(FileCopyResult result) {
    // The worker's last act was posting this, so the join returns at once.
    if (worker_.joinable()) worker_.join();
    running_ = false;
    // Taken out before start, which overwrites runningDone_ with the next job's callback.
    Done done = std::move(runningDone_);
    if (!waiting_.empty()) {
        Job next = std::move(waiting_.front());
        waiting_.pop_front();
        start(std::move(next));
    } else {
        panel_ = UnzipPanel{};
        if (panelChanged_) panelChanged_();
    }
    // Called last, when the state is settled, so the callback may call copy again.
    if (done) done(result);
}

void FileCopies::onMain(std::function<void()> task) {
    loop_.post([alive = alive_.watch(), task = std::move(task)] {
        if (alive) task();
    });
}

}  // namespace md
