#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace md::test {

// Deterministic bytes of a served file: byte i of the whole file, whatever range is asked for.
inline std::string fileBytes(size_t offset, size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(((offset + i) * 7 + 3) % 256);
    return bytes;
}

// A gate server handlers wait at until the test opens it; bounded so that a failing test never
// hangs the server thread.
class Gate {
  public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The requests a server saw, safe to read from the test thread.
class RequestLog {
  public:
    void add(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    std::vector<httplib::Request> all() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    httplib::Request last() const {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? httplib::Request() : requests_.back();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<httplib::Request> requests_;
};

}  // namespace md::test
