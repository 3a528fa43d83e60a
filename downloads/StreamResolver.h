#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/DownloadBatch.h"

namespace md {

class CurrentDirectory;
class FileDownload;
class ResolutionChain;
class RunLoop;
class StreamDownloads;

// Looks at every finished download before it completes and follows pointer files: a QuickTime
// media link, a small reference movie, a live-streaming playlist or a page of the video site.
// A pointer restarts the same job on the address it names; a playlist of several entries
// becomes a batch of downloads in a new folder of its own, next to the playlist. Whatever one
// download leads to shares its resolution chain: no address is fetched twice, and the chain
// stays within its bound.
//
// Main thread only. The run loop and the current directory must outlive it; the request flow
// calls it with the jobs it owns.
class StreamResolver final {
  public:
    // Reference movies of this size or more are ordinary movies.
    static constexpr std::int64_t kReferenceMovieLimit = 20480;

    struct Host {
        // Starts the numbered batch of a playlist (the request flow's batch download).
        std::function<void(DownloadBatch batch)> batchDownload;
        // The current folder changed: read it again and redraw the files pane.
        std::function<void()> currentFolderChanged;
        // The address of the page the current browser tab shows, if any.
        std::function<std::optional<std::string>()> currentPageAddress;
        // A playlist named nothing new to fetch: the job completes with the playlist as its file.
        std::function<void(FileDownload& job)> playlistWithoutMedia;
    };

    StreamResolver(RunLoop& loop, CurrentDirectory& currentDir, Host host);

    // The resolution step of a finished job of `chain`, still running, its file closed. True
    // when the job was taken over: its file is deleted and it restarts from the run loop on the
    // address its pointer names. False: the job completes (also after starting a batch).
    bool resolveDownload(const std::shared_ptr<FileDownload>& job,
                         const std::shared_ptr<ResolutionChain>& chain);
    // Streaming playlists go to `streams` (not owned; null: the batch of segments is all).
    void setStreams(StreamDownloads* streams) { streams_ = streams; }

  private:
    // Claims `address` for the chain and restarts the job on it; false (the job completes as
    // it is) without an address, or when the chain fetched it already or is full.
    bool follow(const std::shared_ptr<FileDownload>& job, ResolutionChain& chain,
                std::optional<std::string> address);
    // Restarts the job, which fetched `from`, on an address its chain has claimed.
    void restart(const std::shared_ptr<FileDownload>& job, const std::string& from,
                 const std::string& address);
    bool resolvePlaylist(const std::shared_ptr<FileDownload>& job,
                         const std::shared_ptr<ResolutionChain>& chain, const std::string& data);

    RunLoop& loop_;
    CurrentDirectory& currentDir_;
    Host host_;
    StreamDownloads* streams_ = nullptr;
};

}  // namespace md
