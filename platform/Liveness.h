#pragma once

#include <atomic>
#include <memory>

namespace md {

// Answers "is my target still there" for work that may run after its owner is gone: a task
// posted to the run loop, a timer, an answer from a sheet or another thread. The owner keeps a
// `Liveness` as a member (last, so it ends first when the owner is destroyed); each deferred
// piece of work carries a `Liveness::Watch` and does nothing once the owner has ended.
//
// Create and end on the owner's thread; a watch may be copied and asked on any thread.
class Liveness {
  public:
    class Watch {
      public:
        Watch() = default;
        bool alive() const {
            auto flag = flag_.lock();
            return flag && flag->load(std::memory_order_acquire);
        }
        explicit operator bool() const { return alive(); }

      private:
        friend class Liveness;
        explicit Watch(std::weak_ptr<const std::atomic<bool>> flag) : flag_(std::move(flag)) {}
        std::weak_ptr<const std::atomic<bool>> flag_;
    };

    Liveness() = default;
    ~Liveness() { end(); }
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    Watch watch() const { return Watch(flag_); }
    // Ends every watch now, before the owner is destroyed (e.g. first thing in its destructor,
    // so nothing posted runs while its members go away).
    void end() { flag_->store(false, std::memory_order_release); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace md
