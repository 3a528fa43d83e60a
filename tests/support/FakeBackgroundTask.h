#pragma once

#include <functional>
#include <limits>
#include <map>

#include "platform/BackgroundTask.h"

namespace md::test {

// Background time the test hands out: it sets the time left and lets it run out.
class FakeBackgroundTask final : public BackgroundTask {
  public:
    Id begin(std::function<void()> expiryHandler) override {
        ++begun;
        Id id = nextId_++;
        running_[id] = std::move(expiryHandler);
        return id;
    }
    void end(Id task) override {
        if (running_.erase(task)) ++ended;
    }
    double timeRemaining() const override { return remaining; }

    // The time runs out: every running task's handler runs (it is expected to end its task).
    void expire() {
        remaining = 0;
        auto running = running_;
        for (auto& [id, handler] : running)
            if (handler) handler();
    }
    size_t runningCount() const { return running_.size(); }

    double remaining = std::numeric_limits<double>::max();
    int begun = 0;
    int ended = 0;

  private:
    Id nextId_ = 1;
    std::map<Id, std::function<void()>> running_;
};

}  // namespace md::test
