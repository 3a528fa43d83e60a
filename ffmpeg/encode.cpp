// C entry points of the conversion engine. All state lives in one process-wide engine object;
// an atomic "busy" flag keeps conversions from overlapping without ever blocking a caller.
#include "ffmpeg/encode.h"

#include <atomic>

#include "ffmpeg/ConversionEngine.h"
#include "ffmpeg/EngineTesting.h"

namespace {

// Written by any thread (and from signal handlers: a lock-free atomic store is safe there),
// read by the conversion thread once per loop turn.
constinit std::atomic<int> stopFlag{0};
constinit std::atomic<bool> busy{false};
// Read by each conversion as it starts.
constinit std::atomic<int> logDestination{2};

md::ConversionEngine& engine() {
    // Never destroyed: a host may still call in while static objects are torn down at exit.
    static md::ConversionEngine* instance = new md::ConversionEngine(stopFlag);
    return *instance;
}

// Holds the engine for one caller; a second caller is turned away at once.
class EngineTurn {
  public:
    EngineTurn() {
        bool expected = false;
        held_ = busy.compare_exchange_strong(expected, true);
    }
    ~EngineTurn() {
        if (held_) busy.store(false);
    }
    bool held() const { return held_; }

  private:
    bool held_ = false;
};

}  // namespace

extern "C" int convert_media_file(const char* input_path, const char* output_path, int is_tablet,
                                  ConversionProgressCallback progress, void* context, int volume,
                                  int same_quality, const char* input_extension,
                                  const char* output_format) {
    EngineTurn turn;
    if (!turn.held()) return 0;
    stopFlag.store(0);
    engine().setLogDestination(logDestination.load());
    md::ConversionRequest request{input_path, output_path,  is_tablet,       progress,     context,
                                  volume,     same_quality, input_extension, output_format};
    return engine().convert(request);
}

extern "C" void request_conversion_stop(void) { stopFlag.store(1, std::memory_order_relaxed); }

extern "C" int conversion_stop_requested(void) { return stopFlag.load(std::memory_order_relaxed); }

extern "C" int finish_conversion(int value) {
    EngineTurn turn;
    if (!turn.held()) return value;
    return engine().finish(value);
}

extern "C" const char* conversion_last_message(void) { return engine().lastMessage(); }

extern "C" void conversion_log_to(int fd) { logDestination.store(fd < 0 ? -1 : fd); }

extern "C" int conversion_output_created(void) { return engine().outputCreated() ? 1 : 0; }

namespace md::engine_testing {

void setClock(int64_t (*now)()) { engine().setClock(now); }

void resetReportClock() { engine().resetReportClock(); }

void setLoopStartHook(void (*hook)()) { engine().setLoopStartHook(hook); }

}  // namespace md::engine_testing
