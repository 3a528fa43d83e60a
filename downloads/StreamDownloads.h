#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "downloads/DownloadBatch.h"
#include "downloads/HlsPlaylist.h"
#include "downloads/SegmentJoiner.h"
#include "platform/Liveness.h"

namespace md {

class CurrentDirectory;
class FileDownload;
class MediaTools;
class ResolutionChain;
class RunLoop;
class SettingsStore;
class UrlConnection;
class UrlLoader;

// Carries a streaming playlist through to one playable file. The segments still arrive as the
// numbered batch of downloads in a folder of their own; besides them this fetches what the
// segments need (the variant playlist, with one fallback; the sound of a separate rendition;
// keys; the init segment; byte ranges), and once every segment is in, joins them on a worker
// thread into a file next to that folder, checks it with the media engine, and removes the
// folder (unless the "keep stream segments" setting is on). Separate sound is joined too and
// put together with the picture in one MP4; joined TS is copied into an MP4 as well, and so are
// the parts of a stream that restarts its clock (discontinuities, a new init section), each part
// following the one before. What the segments are is read from the joined bytes, not their names.
//
// Main thread only, but for the joining, which runs on threads of its own and hands every
// change to the main thread. The ports must outlive it; destroying it stops the joins and waits
// for them.
class StreamDownloads {
  public:
    static constexpr const char* kUnreadableEncryption =
        "This stream is encrypted in a way Melodrift cannot read.";
    // A joined file whose length is off the playlist's by more than this share is not kept.
    static constexpr double kDurationTolerance = 0.02;
    // A result of separate picture and sound that starts later than this has a blank start.
    static constexpr double kLatestStartSeconds = 0.5;
    // Playlists, keys and init segments are small; anything larger is not one.
    static constexpr std::size_t kMaxSmallFetch = 16 << 20;
    // A byte-range segment is read whole into memory before it is written.
    static constexpr std::size_t kMaxRangeFetch = 256 << 20;
    // No segment is larger; one whose server gives no length is not larger than this many times
    // the largest segment that arrived before it either, so that an endless answer ends.
    static constexpr std::int64_t kMaxSegmentBytes = std::int64_t{4} << 30;
    static constexpr std::int64_t kSegmentGrowth = 64;

    // The join panel, drawn like the extraction panel.
    struct Panel {
        bool visible = false;
        std::string text;
        float progress = 0;
    };

    // How one stream ended.
    struct Outcome {
        std::string playlistUrl;
        bool joined = false;
        std::string path;     // the playable file, when joined
        std::string message;  // for the user: why it was not joined, or a note on a live stream
        std::vector<std::string> missing;  // names of the segments that did not arrive
        // Not joined although every segment arrived (the join did not play): the segment files,
        // which stay where they are as the result.
        std::vector<std::string> segments;
    };

    struct Ports {
        RunLoop& loop;
        UrlLoader& loader;
        CurrentDirectory& currentDir;
        SettingsStore& settings;
        MediaTools& tools;
        // The identity the segment and key requests present (empty: none), as the jobs do.
        std::string userAgent = {};
    };

    struct Host {
        // The request flow's batch download.
        std::function<void(DownloadBatch batch)> batchDownload;
        // The current folder changed or gained files: read it again, redraw the files pane.
        std::function<void()> currentFolderChanged;
        std::function<void(const Panel&)> panelChanged;
        std::function<void(const Outcome&)> streamEnded;
    };

    StreamDownloads(Ports ports, Host host);
    ~StreamDownloads();
    StreamDownloads(const StreamDownloads&) = delete;
    StreamDownloads& operator=(const StreamDownloads&) = delete;

    // A downloaded playlist: when it is a stream, takes it over (deletes the playlist file and
    // starts the stream) and returns true; the playlist's job then completes as usual. False
    // leaves everything as it was. `page` is the address of the page shown, for relative lines
    // of a playlist without an address of its own. Every address the stream fetches is claimed
    // for the job's `chain`: what the chain fetched before (the playlist itself) is not fetched
    // again.
    bool takeOver(FileDownload& job, const std::string& data,
                  const std::optional<std::string>& page,
                  const std::shared_ptr<ResolutionChain>& chain);
    // Some download changed state: streams waiting for their segments look again.
    void jobsChanged();
    // Streams still fetching, downloading or joining. False from the moment a stream tells its
    // end, so that whoever waits for the streams may stop when told.
    bool busy() const;
    // The job is the playlist of a running stream, or one of its segments: its own file is not
    // the result.
    bool isPartOfStream(const FileDownload& job) const;
    // A stream started from this address (the playlist job's first address) is running.
    bool handles(const std::string& playlistUrl) const;
    const Panel& panel() const { return panel_; }

  private:
    struct Track;
    struct Stream;
    // What a joining thread needs to know of its stream.
    struct Joining {
        bool finalResult = false;  // the file the user gets, not a step to it
        std::string parent;        // where the result goes
        std::string stem;          // its name without the extension
        std::string hint;          // the extension the segments' names suggest
        std::string folder;        // the segments' folder, for the joined parts
        double expected = 0;       // the playlist's length, in seconds
    };

    void fetch(const std::string& url, const Stream& stream, const std::string& referer,
               std::optional<HlsPlaylist::ByteRange> range, std::size_t limit,
               std::function<void(std::optional<std::string> body)> done);
    void fetchVariant(Stream& stream, bool fallback);
    void startTrack(Stream& stream, Track& track, const std::string& text);
    void fetchKeys(Stream& stream, Track& track, std::size_t next);
    void fetchInit(Stream& stream, Track& track, std::size_t next);
    void startSegments(Stream& stream, Track& track);
    void fetchRange(Stream& stream, Track& track, std::size_t next);
    void check(Stream& stream);
    void join(Stream& stream, Track& track);
    // On the joining thread: joins each part, then puts them into one file; the result's path
    // (and a note for the user) or why it failed.
    std::string joinParts(const std::vector<std::vector<SegmentJoiner::Part>>& groups,
                          const Joining& job, const std::atomic<bool>& stop,
                          const Liveness::Watch& alive, std::string& path, std::string& note);
    void joined(Stream& stream, Track& track, std::string result, std::string failure,
                std::string note);
    void mux(Stream& stream);
    void finish(Stream& stream, bool joined, std::string message,
                std::vector<std::string> missing = {}, std::vector<std::string> segments = {});
    void fail(Stream& stream, std::string message) { finish(stream, false, std::move(message)); }
    // Claims a track's address for the stream's chain; an address the track claimed already
    // (byte ranges of one file) is its own.
    bool claim(Stream& stream, Track& track, const std::string& address);
    // The segments of a track that did not join: the plain ones (the result); encrypted ones
    // are no media and go, unless the user keeps stream segments, when `message` says so.
    std::vector<std::string> segmentsLeft(Stream& stream, Track& track, std::string& message);
    std::string soundRendition(const Stream& stream, const std::string& variantUrl);
    Track* currentTrack(Stream& stream);
    void showPanel(bool visible, std::string text, float progress);
    void runOnWorker(std::function<void(const std::atomic<bool>& stop)> work);
    void post(std::uint64_t streamId, std::function<void(Stream&)> task);

    Ports ports_;
    Host host_;
    Panel panel_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::unique_ptr<Stream>> streams_;
    std::map<std::uint64_t, std::unique_ptr<UrlConnection>> fetches_;
    std::uint64_t nextFetch_ = 1;
    std::atomic<bool> stopWorkers_{false};
    // Each joining thread with the flag it sets as it ends.
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> workers_;
    // Last, so it ends first: work posted by transfers and joiners does nothing after that.
    Liveness alive_;
};

}  // namespace md
