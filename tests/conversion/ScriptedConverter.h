#pragma once

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conversion/MediaConverter.h"

namespace md::test {

// A converter that writes an output of a chosen size and reports chosen progress, for results the
// real engine cannot be made to give on demand (a music file of exactly 1024 bytes, a run that
// waits for the stop button).
class ScriptedConverter final : public MediaConverter {
  public:
    struct Report {
        float position;
        float duration;
    };

    int result = 1;
    size_t outputBytes = 4096;
    std::vector<Report> reports;
    // Keep running (after writing the output and the reports) until a stop is requested.
    bool runUntilStopped = false;
    std::string message;
    // Another writer takes the output's free name before the engine opens it: the engine fails
    // without creating anything.
    bool outputTakenMeanwhile = false;

    int convert(const Request& request, ConversionProgressCallback progress,
                void* context) override {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        stop_ = false;
        if (outputTakenMeanwhile) {
            std::ofstream(request.outputPath, std::ios::binary) << "theirs";
            return 0;
        }
        std::ofstream(request.outputPath, std::ios::binary) << std::string(outputBytes, 'x');
        // Only now: a test that waits for running() may look for the output at once.
        running_ = true;
        for (const Report& r : reports) progress(context, r.position, r.duration);
        // Bounded so a test that never stops cannot hang the suite.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runUntilStopped && !stop_ && std::chrono::steady_clock::now() < deadline) {
            // Keeps reporting where it is, as the engine does twice a second.
            if (reports.empty())
                progress(context, 0, 1);
            else
                progress(context, reports.back().position, reports.back().duration);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        running_ = false;
        return stop_ ? 0 : result;
    }
    void requestStop() override { stop_ = true; }
    bool stopRequested() const override { return stop_; }
    std::string lastMessage() const override { return message; }
    bool createdOutput() const override { return !outputTakenMeanwhile; }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool running() const { return running_; }

  private:
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

}  // namespace md::test
