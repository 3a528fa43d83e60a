#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "files/UnzipController.h"
#include "platform/Liveness.h"

namespace md {

class RunLoop;

// How one copy ended.
struct FileCopyResult {
    std::string from;
    std::optional<std::string> path;  // the copy, when it was made in full
};

// Copies files handed over by other programs into a folder on a worker thread, one after
// another, so a large file never holds the window and the next hand-over is answered at once.
// While a copy runs the front end draws `panel()` as it draws the extraction panel.
//
// Threads: everything here is called on the main thread; the worker only reads and writes the
// files and hands its progress to the main thread through RunLoop::post.
class FileCopies {
  public:
    using Done = std::function<void(const FileCopyResult&)>;

    explicit FileCopies(RunLoop& loop);
    // Stops the running copy (its partial file is removed) and drops the waiting ones.
    ~FileCopies();
    FileCopies(const FileCopies&) = delete;
    FileCopies& operator=(const FileCopies&) = delete;

    // The panel changed; redraw it.
    void setPanelChangedHandler(std::function<void()> handler);
    // Queues a copy of `from` into `folder` as `name` (numbered when the name is taken there);
    // `done` runs on the main thread when it ended, whether or not it succeeded.
    void copy(std::string from, std::string name, std::string folder, Done done);

    const UnzipPanel& panel() const { return panel_; }
    bool isCopying() const { return running_; }

  private:
    struct Job {
        std::string from;
        std::string name;
        std::string folder;
        Done done;
    };

    void start(Job job);
    void progressed(int percent);
    void finished(FileCopyResult result);
    void onMain(std::function<void()> task);

    RunLoop& loop_;
    std::function<void()> panelChanged_;
    UnzipPanel panel_;
    std::deque<Job> waiting_;
    Done runningDone_;
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::thread worker_;
    Liveness alive_;
};

}  // namespace md
