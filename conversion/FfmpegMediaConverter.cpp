#include "conversion/FfmpegMediaConverter.h"

#include "conversion/EngineModule.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace md {

// The engine's entry points in one loaded module. Everything but the stop request before the
// load is written once, inside loadOnce, and read only after `state` says how the load ended.
struct FfmpegMediaConverter::Module {
    enum class State { NotLoaded, Loaded, Failed };

    explicit Module(std::string path) : path(std::move(path)) {}

    void load();

    const std::string path;  // empty for the default places
    std::once_flag loadOnce;
    std::atomic<State> state{State::NotLoaded};
    decltype(&convert_media_file) convertMediaFile = nullptr;
    decltype(&request_conversion_stop) requestConversionStop = nullptr;
    decltype(&conversion_stop_requested) conversionStopRequested = nullptr;
    decltype(&conversion_last_message) conversionLastMessage = nullptr;
    decltype(&conversion_output_created) conversionOutputCreated = nullptr;
    decltype(&conversion_log_to) conversionLogTo = nullptr;
    std::string failure;  // the last message of every conversion when the load failed
    // Plays the engine's stop request until the engine is loaded: set by a stop request, cleared
    // when a conversion starts, as the engine itself does.
    std::atomic<bool> stopBeforeLoad{false};
    // Handed to the engine as each conversion starts.
    std::atomic<int> logFd{2};
};

namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

void FfmpegMediaConverter::Module::load() {
    std::call_once(loadOnce, [this] {
        std::string file = path.empty() ? engineModulePath() : path;
        // Never unloaded (no dlclose, and RTLD_NODELETE should anyone else close it): the engine
        // keeps process-wide state and an exit hook that restores the terminal. RTLD_LOCAL keeps
        // its FFmpeg symbols out of the way of anything loaded later.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        bool complete = handle && resolve(handle, "convert_media_file", convertMediaFile) &&
                        resolve(handle, "request_conversion_stop", requestConversionStop) &&
                        resolve(handle, "conversion_stop_requested", conversionStopRequested) &&
                        resolve(handle, "conversion_last_message", conversionLastMessage) &&
                        resolve(handle, "conversion_output_created", conversionOutputCreated) &&
                        resolve(handle, "conversion_log_to", conversionLogTo);
        if (complete) {
            state.store(State::Loaded, std::memory_order_release);
            return;
        }
        const char* reason = dlerror();
        failure = std::string("conversion engine not available: ") + (reason ? reason : file);
        state.store(State::Failed, std::memory_order_release);
    });
}

FfmpegMediaConverter::FfmpegMediaConverter() {
    // Never destroyed: a host may still call in while static objects are torn down at exit.
    static auto* shared = new Module("");
    module_ = shared;
}

FfmpegMediaConverter::FfmpegMediaConverter(std::string modulePath)
    : ownModule_(std::make_unique<Module>(std::move(modulePath))), module_(ownModule_.get()) {}

FfmpegMediaConverter::~FfmpegMediaConverter() = default;

int FfmpegMediaConverter::convert(const Request& request, ConversionProgressCallback progress,
                                  void* context) {
    module_->load();
    if (module_->state.load(std::memory_order_acquire) != Module::State::Loaded) {
        module_->stopBeforeLoad = false;
        // Said on standard error like the engine's own diagnostics.
        std::fprintf(stderr, "%s\n", module_->failure.c_str());
        return 0;
    }
    module_->conversionLogTo(module_->logFd.load());
    return module_->convertMediaFile(request.inputPath.c_str(), request.outputPath.c_str(),
                                     request.keepPictureSize ? 1 : 0, progress, context,
                                     request.volume, request.sameQuality ? 1 : 0,
                                     request.inputExtension.c_str(), request.outputFormat.c_str());
}

void FfmpegMediaConverter::logTo(int fd) { module_->logFd.store(fd); }

void FfmpegMediaConverter::requestStop() {
    // A request that races the load is one made before the conversion started, which the engine
    // drops at its start all the same.
    if (module_->state.load(std::memory_order_acquire) == Module::State::Loaded)
        module_->requestConversionStop();
    else
        module_->stopBeforeLoad = true;
}

bool FfmpegMediaConverter::stopRequested() const {
    if (module_->state.load(std::memory_order_acquire) == Module::State::Loaded)
        return module_->conversionStopRequested() != 0;
    return module_->stopBeforeLoad;
}

bool FfmpegMediaConverter::createdOutput() const {
    return module_->state.load(std::memory_order_acquire) == Module::State::Loaded &&
           module_->conversionOutputCreated() != 0;
}

std::string FfmpegMediaConverter::lastMessage() const {
    switch (module_->state.load(std::memory_order_acquire)) {
        case Module::State::Loaded: {
            const char* message = module_->conversionLastMessage();
            return message ? message : "";
        }
        case Module::State::Failed:
            return module_->failure;
        case Module::State::NotLoaded:
            break;
    }
    return "";
}

}  // namespace md
