#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/MediaStore.h"
#include "platform/RunLoop.h"

namespace md {

// The media store as a folder (the desktop's Videos folder). A video is taken when it is a
// regular file with a movie extension that `playable` accepts (the engine's probe). Saving copies
// on a worker thread of its own into a hidden temporary file in the folder, flushes it, links it
// under a free name ("clip.mp4", else "clip-1.mp4", …; nothing is ever replaced) and flushes the
// folder; only then is success reported. Main thread only, apart from the worker.
class VideosFolderStore final : public MediaStore {
  public:
    using Playable = std::function<bool(const std::string& path)>;

    VideosFolderStore(RunLoop& mainLoop, std::string folder, Playable playable);
    // Waits for the copy in progress; reports of saves not yet started are dropped.
    ~VideosFolderStore() override;

    bool isCompatible(const std::string& path) override;
    void saveVideo(const std::string& path, Done done) override;

    // The copy itself, on the calling thread: the name it was saved under, empty on failure.
    static std::string copyInto(const std::string& source, const std::string& folder);

  private:
    struct Job {
        std::string path;
        Done done;
    };
    void work();

    RunLoop& mainLoop_;
    const std::string folder_;
    Playable playable_;
    std::thread worker_;
    // Guards jobs_ and stopping_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
};

}  // namespace md
