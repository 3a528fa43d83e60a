/*
 * Probes, muxes and remuxes media files through C functions looked up at run time in the engine
 * module. Each public call first goes through entries(), which picks the module path and has
 * loadModule() return that path's table of function pointers, loading it on first use. The tables
 * are shared by the whole process, so objects with the same path use the same one. The module's
 * functions report success as 1 and write failure text into a caller's buffer, which the methods
 * turn into a Probe or an error string, where an empty string means success.
 */
#include "conversion/FfmpegMediaTools.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "conversion/EngineModule.h"
#include "ffmpeg/mediatools.h"

namespace md {

struct FfmpegMediaTools::Entries {
    // probe, mux and remux are all set or all null once loading ends, so testing one is enough.
    // logTo and playable may be null in a module that otherwise works, and their callers check
    // them.
    decltype(&probe_media_file) probe = nullptr;
    decltype(&mux_media_files) mux = nullptr;
    decltype(&remux_media_files) remux = nullptr;
    decltype(&media_tools_log_to) logTo = nullptr;
    decltype(&probe_playable_video) playable = nullptr;
    std::string failure;
};

namespace {

constexpr int kErrorSize = 512;

// One load per module path for the whole process; never unloaded, as the converter's.
const FfmpegMediaTools::Entries* loadModule(const std::string& path) {
    // Held through the whole load, so a second thread asking for the same path waits for a
    // finished table. Afterwards the table is only read, which needs no lock.
    static std::mutex lock;
    // Allocated and never freed, so table pointers already handed out stay valid even while static
    // objects are destroyed at exit.
    static auto* loaded = new std::map<std::string, std::unique_ptr<FfmpegMediaTools::Entries>>;
    std::lock_guard guard(lock);
    auto& slot = (*loaded)[path];
    if (slot) return slot.get();
    // The slot is filled before the load is tried, so a failure is remembered too: later calls for
    // this path get the same message and dlopen is not tried again.
    slot = std::make_unique<FfmpegMediaTools::Entries>();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle) {
        slot->probe =
            reinterpret_cast<decltype(&probe_media_file)>(dlsym(handle, "probe_media_file"));
        slot->mux = reinterpret_cast<decltype(&mux_media_files)>(dlsym(handle, "mux_media_files"));
        slot->remux =
            reinterpret_cast<decltype(&remux_media_files)>(dlsym(handle, "remux_media_files"));
        slot->logTo =
            reinterpret_cast<decltype(&media_tools_log_to)>(dlsym(handle, "media_tools_log_to"));
        slot->playable = reinterpret_cast<decltype(&probe_playable_video)>(
            dlsym(handle, "probe_playable_video"));
    }
    if (!slot->probe || !slot->mux || !slot->remux) {
        const char* reason = dlerror();
        slot->failure = std::string("media tools not available: ") + (reason ? reason : path);
        slot->probe = nullptr;
        slot->mux = nullptr;
        slot->remux = nullptr;
        slot->playable = nullptr;
    }
    return slot.get();
}

// Copies only the measurements; ok and error stay the caller's to set.
void fill(MediaTools::Probe& result, const MediaFileProbe& probe) {
    result.durationMicroseconds = probe.duration_us;
    result.startMicroseconds = probe.start_us;
    result.videoMicroseconds = probe.video_duration_us;
    result.audioMicroseconds = probe.audio_duration_us;
    result.videoStreams = probe.video_streams;
    result.audioStreams = probe.audio_streams;
}

}  // namespace

FfmpegMediaTools::FfmpegMediaTools() = default;

FfmpegMediaTools::FfmpegMediaTools(std::string modulePath) : modulePath_(std::move(modulePath)) {}

const FfmpegMediaTools::Entries* FfmpegMediaTools::entries(std::string& failure) {
    const Entries* loaded = loadModule(modulePath_.empty() ? engineModulePath() : modulePath_);
    if (loaded->probe) return loaded;
    failure = loaded->failure;
    return nullptr;
}

MediaTools::Probe FfmpegMediaTools::probe(const std::string& path) {
    Probe result;
    const Entries* module = entries(result.error);
    if (!module) return result;
    MediaFileProbe probe{};
    char error[kErrorSize] = {};
    result.ok = module->probe(path.c_str(), &probe, error, kErrorSize) == 1;
    fill(result, probe);
    if (!result.ok) result.error = error;
    return result;
}

void FfmpegMediaTools::logTo(int fd) {
    std::string failure;
    const Entries* module = entries(failure);
    if (module && module->logTo) module->logTo(fd);
}

bool FfmpegMediaTools::isPlayableVideo(const std::string& path) {
    std::string failure;
    const Entries* module = entries(failure);
    return module && module->playable && module->playable(path.c_str(), nullptr, 0) == 1;
}

std::string FfmpegMediaTools::mux(const std::string& videoPath, const std::string& audioPath,
                                  const std::string& outputPath) {
    std::string failure;
    const Entries* module = entries(failure);
    if (!module) return failure;
    // Zeroed so that error[0] tells whether the module wrote a message; if not, the fixed text
    // keeps a failure from returning the empty string that means success.
    char error[kErrorSize] = {};
    if (module->mux(videoPath.c_str(), audioPath.c_str(), outputPath.c_str(), error, kErrorSize) ==
        1)
        return {};
    return error[0] ? std::string(error) : std::string("could not put picture and sound together");
}

std::string FfmpegMediaTools::remux(const std::vector<std::string>& inputs,
                                    const std::string& outputPath, Probe& written) {
    written = Probe{};
    std::string failure;
    const Entries* module = entries(failure);
    if (!module) return failure;
    // These pointers borrow from inputs, which must stay unchanged until remux returns.
    std::vector<const char*> paths;
    for (const std::string& input : inputs) paths.push_back(input.c_str());
    MediaFileProbe probe{};
    char error[kErrorSize] = {};
    if (module->remux(paths.data(), static_cast<int>(paths.size()), outputPath.c_str(), &probe,
                      error, kErrorSize) == 1) {
        written.ok = true;
        fill(written, probe);
        return {};
    }
    return error[0] ? std::string(error) : std::string("could not copy the parts into one file");
}

}  // namespace md
