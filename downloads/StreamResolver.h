#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "downloads/DownloadResolver.h"

namespace md {

class CurrentDirectory;
class RunLoop;

// Looks at every finished download before it completes and follows pointer files: a QuickTime
// media link, a small reference movie, a live-streaming playlist or a page of the video site.
// A pointer restarts the same job on the address it names; a playlist of several entries
// becomes a batch of downloads in a new folder of its own.
//
// Main thread only. The run loop and the current directory must outlive it.
class StreamResolver final : public DownloadResolver {
public:
    // Reference movies of this size or more are ordinary movies.
    static constexpr std::int64_t kReferenceMovieLimit = 20480;
    // A chain of pointers longer than this (one that points to itself, say) ends as a file.
    static constexpr int kMaxRestartsPerJob = 8;

    struct Host {
        // Starts the numbered batch of a playlist (the request flow's batch download).
        std::function<void(const std::vector<std::string>& urls,
                           const std::optional<std::string>& referer,
                           const std::optional<std::string>& cookie,
                           const std::optional<std::string>& name)>
            batchDownload;
        // The current folder changed: read it again and redraw the files pane.
        std::function<void()> currentFolderChanged;
        // The address of the page the current browser tab shows, if any.
        std::function<std::optional<std::string>()> currentPageAddress;
    };

    StreamResolver(RunLoop& loop, CurrentDirectory& currentDir, Host host);

    bool resolveDownload(FileDownload& job) override;

private:
    // Restarts the job on `address`; false (the job completes as it is) without an address or
    // once the job has been restarted too often.
    bool restart(FileDownload& job, std::optional<std::string> address);
    bool resolvePlaylist(FileDownload& job, const std::string& data);

    RunLoop& loop_;
    CurrentDirectory& currentDir_;
    Host host_;
};

}  // namespace md
