#pragma once

#include <mutex>
#include <string>

namespace md {

// The folder the files pane shows, into which new downloads, extracted archives and conversion
// results go. Owned by the application delegate; read from worker threads, hence the lock.
class CurrentDirectory {
  public:
    explicit CurrentDirectory(std::string path) : path_(std::move(path)) {}

    std::string get() const {
        std::lock_guard lock(mutex_);
        return path_;
    }
    void set(std::string path) {
        std::lock_guard lock(mutex_);
        path_ = std::move(path);
    }

  private:
    mutable std::mutex mutex_;
    std::string path_;
};

}  // namespace md
