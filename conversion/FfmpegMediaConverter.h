#pragma once

#include <memory>
#include <string>

#include "conversion/MediaConverter.h"

namespace md {

// The process-wide FFmpeg engine of ffmpeg/encode.h, built as the melodrift-engine module. The
// first convert() loads the module, and with it the FFmpeg libraries, for good; a program that
// never converts never pays for them. When the module cannot be loaded every conversion fails
// and lastMessage() says why. Threads as MediaConverter; requestStop() and stopRequested() never
// load anything and never block.
class FfmpegMediaConverter final : public MediaConverter {
  public:
    // The module in ../lib/ beside the running program, else the one this build made. All such
    // converters share one module and so one engine.
    FfmpegMediaConverter();
    // The module at `modulePath` (as dlopen takes it), for tests of a missing or broken one.
    explicit FfmpegMediaConverter(std::string modulePath);
    ~FfmpegMediaConverter() override;

    // Where the engine's diagnostics go from the next conversion on: a file descriptor the
    // caller keeps open while this converter converts (2, standard error, by default), or -1 for
    // nowhere. Shared by all converters, like the engine. Any thread.
    void logTo(int fd);

    int convert(const Request& request, ConversionProgressCallback progress,
                void* context) override;
    void requestStop() override;
    bool stopRequested() const override;
    std::string lastMessage() const override;
    bool createdOutput() const override;

  private:
    struct Module;

    std::unique_ptr<Module> ownModule_;  // only for a module of its own
    Module* module_;
};

}  // namespace md
