#pragma once

#include <string>
#include <vector>

#include "conversion/MediaTools.h"

namespace md {

// The engine module's stream tools (ffmpeg/mediatools.h). The module is loaded on the first
// call, from the same place as FfmpegMediaConverter's, and stays loaded; when it cannot be
// loaded every call fails and says why. Any thread.
class FfmpegMediaTools final : public MediaTools {
  public:
    FfmpegMediaTools();
    // The module at `modulePath` (as dlopen takes it), for tests of a missing one.
    explicit FfmpegMediaTools(std::string modulePath);

    Probe probe(const std::string& path) override;
    std::string mux(const std::string& videoPath, const std::string& audioPath,
                    const std::string& outputPath) override;
    std::string remux(const std::vector<std::string>& inputs, const std::string& outputPath,
                      Probe& written) override;

    // Sends the libraries' warnings to `fd` (kept open by the caller; -1 for nowhere) instead of
    // standard error, for every call from now on (see media_tools_log_to).
    void logTo(int fd);

    // Whether the desktop's video player plays the file (see probe_playable_video); false when
    // the module cannot be loaded.
    bool isPlayableVideo(const std::string& path);

    // The module's entry points, loaded once per module path for the whole process.
    struct Entries;

  private:
    // The entry points, or null with `failure` set.
    const Entries* entries(std::string& failure);

    std::string modulePath_;
};

}  // namespace md
