#pragma once

#include <functional>
#include <string>

namespace md {

// Where exported videos go: the desktop's Videos folder (the phone's photo library).
// Main thread only; `done` runs later on the main thread, never inside saveVideo().
class MediaStore {
  public:
    using Done = std::function<void(bool ok)>;

    virtual ~MediaStore() = default;
    // Whether the store takes the video at `path`. Never opens anything but a regular file.
    virtual bool isCompatible(const std::string& path) = 0;
    // Copies the video into the store in the background. `ok` is true only once the copy is
    // complete and on disk, so the caller may delete the source then; on failure the store holds
    // nothing of it.
    virtual void saveVideo(const std::string& path, Done done) = 0;
};

}  // namespace md
